#pragma once
// What every service publishes beyond its entity types: the filter functions, Prefer tokens,
// request-context values, user source and aggregations it understands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {

/// One request-context value a service declares.
struct ContextValueSetting {
  std::string name;
  ir::ScalarType type;
  bool required = false;
  bool authorised = false;  // the value has an authorising rule
};

/// The settings the service extensions publish.
struct ServiceExtensionSettings {
  std::vector<ContextValueSetting> context_values;  // in the order the settings hold them
  std::optional<std::string> user_source;           // the user source's entity set
};

/// Adds the service extensions to the document: the bound operations of the catalog's sets (all
/// but the own vocabulary's; the key change only where updates are not forbidden) with the
/// complex types of their shapes, then, when the document has an entity container, the filter
/// functions, Prefer tokens, request context, user source and `Aggregation.ApplySupported`.
void publish_service_extensions(CsdlDocument& document, const catalog::ServiceCatalog& catalog,
                                const ServiceExtensionSettings& settings);

/// Returns the filter functions a service offers, sorted by bytes and without repeats.
[[nodiscard]] std::vector<std::string> offered_filter_functions();

/// Removes each text equal to the one just before it.
void dedup_strings(std::vector<std::string>& texts);

/// Returns the texts as String annotation values, in order.
[[nodiscard]] std::vector<AnnotationValue> string_collection_values(const std::vector<std::string>& texts);

}  // namespace vorel::metadata
