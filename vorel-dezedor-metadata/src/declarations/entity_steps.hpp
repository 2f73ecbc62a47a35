#pragma once
// The per-field and per-source steps of the entity type builder.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/metadata/binding_criteria.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/property_builder.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// The names a source collects per field for its query facts; they reach the context only for
/// keyed sources, at the end.
struct LocalQueryLists {
  std::vector<ir::SharedText> not_filterable;
  std::vector<ir::SharedText> not_sortable;
};

/// Records the facts of one field right after its property is built, with its uniqueness checks.
void record_field_facts(BuildContext& context, const FieldInput& field, const BuiltProperty& built,
                        LocalQueryLists& lists);

/// Records the facts only a keyed source has: criteria-excluded fields, the write-without-read
/// flags and the query lists.
void record_keyed_facts(BuildContext& context, std::string_view source, const platform::Json* written,
                        std::span<const BindingProperty> columns, LocalQueryLists lists);

/// Appends the uniqueness checks of a field's isUnique validators, scoped or not.
void record_unique_checks(BuildContext& context, std::string_view source, std::string_view field,
                          const platform::Json& merged_field);

/// Returns whether some binding of the type allows the write without reading the row first.
[[nodiscard]] bool binding_allows_write_without_read(const platform::Json* bindings, bool has_key,
                                                     std::string_view operation_type);

/// Returns the entity type annotations of a definition: its title, then its client attributes.
[[nodiscard]] std::vector<CsdlAnnotation> entity_type_annotations(const platform::Json& definition,
                                                                  const ServiceSettings& settings);

/// Reports bindings whose criteria reach through relations and stores the source's bindings.
void record_source_bindings(BuildContext& context, std::string_view source, const platform::Json& merged,
                            const platform::Json* written, std::span<const BindingProperty> columns);

}  // namespace vorel::metadata
