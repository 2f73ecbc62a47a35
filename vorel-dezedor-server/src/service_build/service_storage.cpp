#include "service_build/service_storage.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include <vorel/backend/provider.hpp>
#include <vorel/catalog/set_settings.hpp>

#include "service_build/declared_facets.hpp"
#include "service_build/table_expectations.hpp"
#include "service_build/prepared_service.hpp"

namespace vorel::server::service_build {
namespace {

// A service without a database of its own checks its text fields under this collation.
constexpr std::string_view collation_without_database = "utf8mb4_bin";

const StorageDatabase* find_database(std::span<const StorageDatabase> databases, std::string_view name) {
  const auto found = std::ranges::find(databases, name, &StorageDatabase::name);
  return found == databases.end() ? nullptr : &*found;
}

std::expected<service_build::ColumnFacets, std::string> declared_facets(const PreparedService& prepared,
                                                                std::span<const StorageDatabase> databases) {
  std::map<std::string, service_build::FacetDatabase> by_name;
  for (const StorageDatabase& database : databases) {
    by_name.emplace(database.name, service_build::FacetDatabase{.name = database.name,
                                                        .collation = database.collation,
                                                        .profile = database.profile});
  }
  const StorageDatabase* own = prepared.database ? find_database(databases, *prepared.database) : nullptr;
  std::string service_collation = own ? own->profile.default_collation : std::string(collation_without_database);
  const service_build::FacetDatabaseOf database_of =
      [&](const definitions::DataSourceDefinition& definition) -> const service_build::FacetDatabase* {
    const auto stored = prepared.datasource_databases.find(definition.id);
    if (stored == prepared.datasource_databases.end()) return nullptr;
    const auto found = by_name.find(stored->second);
    return found == by_name.end() ? nullptr : &found->second;
  };
  return service_build::collect_declared_facets(prepared.loaded.definitions, std::move(service_collation), database_of);
}

const metadata::CsdlEntityType* entity_type_of(const metadata::CsdlSchema& schema, std::string_view qualified) {
  for (const metadata::CsdlEntityType& type : schema.entity_types) {
    if (qualified == type.name) return &type;
    if (qualified.size() == schema.namespace_name.size() + 1 + type.name.size() &&
        qualified.starts_with(schema.namespace_name) && qualified[schema.namespace_name.size()] == '.' &&
        qualified.ends_with(type.name)) {
      return &type;
    }
  }
  return nullptr;
}

// The maximum lengths the model publishes, by (set, property).
std::map<tables::SetProperty, std::uint32_t> published_max_lengths(const metadata::CsdlSchema& schema) {
  std::map<tables::SetProperty, std::uint32_t> lengths;
  if (!schema.entity_container) return lengths;
  for (const metadata::CsdlEntitySet& set : schema.entity_container->entity_sets) {
    const metadata::CsdlEntityType* type = entity_type_of(schema, set.entity_type);
    if (!type) continue;
    for (const metadata::CsdlProperty& property : type->properties) {
      if (property.max_length && *property.max_length <= std::numeric_limits<std::uint32_t>::max()) {
        lengths.emplace(tables::SetProperty(set.name, property.name), static_cast<std::uint32_t>(*property.max_length));
      }
    }
  }
  return lengths;
}

tables::ColumnFacetMaps facet_maps(service_build::ColumnFacets facets, const metadata::CsdlSchema& schema) {
  tables::ColumnFacetMaps maps{.collations = std::move(facets.collations),
                               .max_lengths = published_max_lengths(schema),
                               .uncollated = std::move(facets.uncollated)};
  for (const auto& [key, facet] : facets.facets) {
    if (facet.precision) maps.precisions.emplace(key, *facet.precision);
  }
  for (const auto& [key, decimal] : facets.declared_decimals) maps.precisions.insert_or_assign(key, decimal.first);
  return maps;
}

// A synthesized tag, a tag expression and a column the database computes have no column the
// server creates or seeds.
std::optional<std::string> own_column(const service_build::ColumnExpectation& column) {
  if (column.origin != service_build::ColumnOrigin::column || column.column.name.view().starts_with('$')) return std::nullopt;
  return column.expected_name;
}

tables::TableDescription describe_table(const service_build::TableExpectation& expectation, const catalog::EntitySet& set,
                                        const std::map<std::string, std::string>& generated_keys) {
  const std::string set_name(expectation.set.view());
  const auto generated = generated_keys.find(set_name);
  tables::TableDescription table{.entity_set = set_name,
                                 .database = std::string(expectation.database.view()),
                                 .table = expectation.table};
  if (!expectation.schema.empty()) table.schema = expectation.schema;
  for (const service_build::ColumnExpectation& column : expectation.columns) {
    const std::string name(column.column.name.view());
    if (column.origin == service_build::ColumnOrigin::etag_expression) table.row_tag = column.expected_name;
    table.properties.push_back({.name = name,
                                .column = own_column(column),
                                .nullable = column.column.nullable,
                                .default_value = catalog::find_column_default(set.column_defaults, name),
                                .generated = generated != generated_keys.end() && generated->second == name});
  }
  for (const ir::SharedText& key : expectation.keys) table.key.emplace_back(key.view());
  return table;
}

const tables::TableDescription* description_of(std::span<const tables::TableDescription> tables,
                                               std::string_view set) {
  const auto found = std::ranges::find(tables, set, &tables::TableDescription::entity_set);
  return found == tables.end() ? nullptr : &*found;
}

std::optional<std::string> column_of(const tables::TableDescription& table, std::string_view property) {
  const auto found = std::ranges::find(table.properties, property, &tables::DescribedProperty::name);
  return found == table.properties.end() ? std::nullopt : found->column;
}

// A single-valued navigation over one key column points at a table of the same database: its
// key column refers to the target's column.
void add_foreign_keys(std::span<tables::TableDescription> tables, const std::vector<catalog::EntitySet>& sets) {
  for (tables::TableDescription& table : tables) {
    const catalog::EntitySet* set = catalog::find_entity_set_by_name(sets, table.entity_set);
    if (!set) continue;
    for (const catalog::CatalogNavigation& navigation : set->navigations) {
      if (navigation.many || navigation.link || navigation.key_pairs.size() != 1) continue;
      const tables::TableDescription* target = description_of(tables, navigation.target.view());
      if (!target) continue;
      const auto column = column_of(table, navigation.key_pairs.front().first.view());
      const auto target_column = column_of(*target, navigation.key_pairs.front().second.view());
      if (!column || !target_column) continue;
      table.foreign_keys.push_back({.column = *column,
                                    .target = backend::TableKey{.schema = target->schema, .name = target->table},
                                    .target_column = *target_column});
    }
  }
}

}  // namespace

std::set<std::string> native_row_version_sources(const std::map<std::string, std::string>& datasource_databases,
                                                 std::span<const StorageDatabase> databases) {
  std::set<std::string> sources;
  for (const auto& [source, database_name] : datasource_databases) {
    const StorageDatabase* database = find_database(databases, database_name);
    if (database && database->provider && database->provider->facts().row_version_expression) sources.insert(source);
  }
  return sources;
}

std::expected<tables::ServiceStorage, std::string> resolve_service_storage(const PreparedService& prepared,
                                                                           const metadata::ServiceModel& model,
                                                                           std::span<const StorageDatabase> databases) {
  auto facets = declared_facets(prepared, databases);
  if (!facets) return std::unexpected(std::move(facets.error()));

  const std::vector<catalog::EntitySet>& sets = model.catalog.sets();
  tables::ServiceStorage storage{.sets = std::make_shared<const std::vector<catalog::EntitySet>>(sets),
                                 .facets = facet_maps(std::move(*facets), model.document.schema)};
  for (const StorageDatabase& database : databases) {
    if (!service_build::any_set_in_database(sets, database.name)) continue;
    const service_build::SchemaContext context = service_build::make_schema_context(database.name, *database.provider, database.schema);
    std::optional<std::string> row_version;
    if (auto expression = database.provider->facts().row_version_expression) row_version = std::string(*expression);
    auto expectations = service_build::build_table_expectations(prepared.loaded.definitions, model.catalog,
                                                        ir::SharedText(database.name), context, row_version);
    if (!expectations) return std::unexpected(std::move(expectations.error()));
    if (auto missing = service_build::set_without_expectation(sets, database.name, expectations->tables)) {
      return std::unexpected(std::move(*missing));
    }
    std::vector<tables::TableDescription> tables;
    for (const service_build::TableExpectation& expectation : expectations->tables) {
      const catalog::EntitySet* set = catalog::find_entity_set_by_name(sets, expectation.set.view());
      if (!set) continue;
      tables.push_back(describe_table(expectation, *set, expectations->generated_keys));
    }
    add_foreign_keys(tables, sets);
    std::ranges::move(tables, std::back_inserter(storage.tables));
    storage.server_assigned_keys.merge(expectations->generated_keys);
  }
  return storage;
}

}  // namespace vorel::server::service_build
