#pragma once
// The catalog join: the CSDL schema assembled for a service becomes the entity sets of its
// service catalog, joined with what the build knows of each set's storage. It reads no
// database; whatever it cannot carry becomes a model diagnostic.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/model_diagnostic.hpp>

namespace vorel::metadata {

/// Which writes a virtual source's script declares.
struct VirtualSourceWrites {
  bool add = false;
  bool update = false;
  bool remove = false;
};

/// (set name, property name).
using SetProperty = std::pair<std::string, std::string>;

/// What the model build knows of each set's storage, by set name.
struct CatalogJoinFacts {
  std::string namespace_name;
  ir::SharedText default_database;
  std::map<std::string, ir::SharedText, std::less<>> set_databases;
  std::map<std::string, ir::SharedText, std::less<>> virtual_sources;  // replaces the set's database
  std::map<std::string, VirtualSourceWrites, std::less<>> virtual_source_writes;
  std::set<std::string, std::less<>> etag_opt_out;
  std::set<std::string, std::less<>> native_etag_sets;
  std::set<std::string, std::less<>> updates_without_read;
  std::set<std::string, std::less<>> deletes_without_read;
  std::set<std::string, std::less<>> caller_keys;
  std::set<std::string, std::less<>> write_check_sets;
  std::set<SetProperty> string_list_columns;
  std::set<SetProperty> unreadable_columns;  // left out without a diagnostic when not carried
  std::set<SetProperty> unconstrained_decimals;
  std::map<SetProperty, std::string> column_collations;
  std::set<std::string, std::less<>> collation_first_flag_sets;
  std::set<std::string, std::less<>> collation_second_flag_sets;
  /// The relationship records: the properties each set may leave out on create.
  std::map<std::string, std::vector<ir::SharedText>, std::less<>> optional_on_create;
};

/// Joins the schema with the facts into an unresolved catalog: entity sets in entity-type order,
/// then keyless sets in function order, then unions in name order. Appends NotReadable,
/// NavigationKey and HierarchyRootValue diagnostics; never fails.
[[nodiscard]] catalog::ServiceCatalog read_catalog(const CsdlSchema& schema, const CatalogJoinFacts& facts,
                                                   const UnionMemberMap& unions, DiagnosticList& diagnostics);

/// Returns the Edm type of a primitive name the catalog reads ("Edm.Int16" and "Edm.Single" are
/// not among them).
[[nodiscard]] std::optional<catalog::EdmType> edm_type_of_name(std::string_view name);

/// Returns the Edm type of a property type name: a primitive, or a type definition of the
/// schema's namespace that stores an encoded key.
[[nodiscard]] std::optional<catalog::EdmType> resolve_property_type(const CsdlSchema& schema, std::string_view name);

}  // namespace vorel::metadata
