#include "service_build/table_expectations.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "service_build/server_assigned_key.hpp"

namespace vorel::server::service_build {
namespace {

using catalog::EdmKind;

bool is_stored(const catalog::EntitySet& set) { return !set.union_members.has_value(); }

const definitions::DataSourceDefinition* find_definition(std::span<const definitions::DataSourceDefinition> definitions,
                                                   std::string_view id) {
  const auto found = std::ranges::find(definitions, id, &definitions::DataSourceDefinition::id);
  return found == definitions.end() ? nullptr : &*found;
}

const platform::Json* non_empty_text(const platform::Json& object, std::string_view member) {
  const platform::Json* value = object.find(member);
  const std::string* text = value ? value->if_string() : nullptr;
  return text && !text->empty() ? value : nullptr;
}

std::optional<std::string> etag_expression(const catalog::EntitySet& set, const std::optional<std::string>& row_version) {
  switch (set.etag.kind) {
    case catalog::EtagMode::Kind::sql:
      return std::string(set.etag.expression.view());
    case catalog::EtagMode::Kind::native:
      return row_version;
    default:
      return std::nullopt;
  }
}

// A definition's fields by name, the first of a name counting, so that naming every column of a
// set stays linear in the number of fields.
using FieldsByName = std::unordered_map<std::string_view, const definitions::TypedField*>;

FieldsByName fields_by_name(const definitions::DataSourceDefinition& definition) {
  FieldsByName fields;
  fields.reserve(definition.fields.size());
  for (const definitions::TypedField& field : definition.fields) fields.try_emplace(field.name, &field);
  return fields;
}

std::string column_name(const FieldsByName& fields, std::string_view column) {
  const auto field = fields.find(column);
  if (field != fields.end()) {
    if (const platform::Json* native = non_empty_text(field->second->object, "nativeName")) return *native->if_string();
  }
  return std::string(column);
}

bool integer_key_type(const catalog::EdmType& type) {
  switch (type.kind) {
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64:
      return true;
    case EdmKind::encoded:
      return type.codec && type.codec->stored() == catalog::StoredType::int64;
    default:
      return false;
  }
}

std::optional<std::string> generated_key(const catalog::EntitySet& set, const definitions::DataSourceDefinition& definition) {
  if (set.keys.size() != 1) return std::nullopt;
  const std::string_view key = set.keys.front().view();
  if (!is_server_assigned_key_field(definition.fields, key)) return std::nullopt;
  const catalog::CatalogProperty* property = catalog::find_property_by_name(set.properties, key);
  if (!property || !integer_key_type(property->type)) return std::nullopt;
  return std::string(key);
}

}  // namespace

SchemaContext make_schema_context(std::string database, const backend::BackendProvider& backend,
                                  std::optional<std::string> entry_schema) {
  return SchemaContext{.database = std::move(database),
                       .has_schemas = backend.facts().default_schema.has_schemas(),
                       .schema = std::move(entry_schema)};
}

std::expected<std::string, std::string> resolve_schema(const SchemaContext& context,
                                                       const definitions::DataSourceDefinition& definition) {
  const platform::Json* member = definition.object.find("schema");
  const std::string* given = member ? member->if_string() : nullptr;
  if (!context.has_schemas) {
    if (given) {
      return std::unexpected(fmt::format("DataSource `{}`: `schema` is set, but database `{}` has no schemas",
                                         definition.id, context.database));
    }
    return std::string();
  }
  if (given) {
    if (given->empty()) return std::unexpected(fmt::format("DataSource `{}`: `schema` must not be empty", definition.id));
    return *given;
  }
  return context.schema.value_or(std::string());
}

std::expected<TableExpectations, std::string> build_table_expectations(
    std::span<const definitions::DataSourceDefinition> definitions, const catalog::ServiceCatalog& catalog,
    const ir::SharedText& database, const SchemaContext& context, const std::optional<std::string>& row_version) {
  TableExpectations result;
  for (const catalog::EntitySet& set : catalog.sets()) {
    if (!is_stored(set) || !(set.database == database)) continue;
    const definitions::DataSourceDefinition* definition = find_definition(definitions, set.name.view());
    auto shape = catalog.find_set({.set = set.name.view(), .database = database.view()});
    if (!definition || !shape) continue;

    const std::optional<std::string> expression = etag_expression(set, row_version);
    TableExpectation table{.keys = set.keys, .set = set.name, .database = set.database};
    const FieldsByName fields = fields_by_name(*definition);
    for (catalog::DeclaredColumn& column : shape->columns) {
      ColumnExpectation expected{.column = std::move(column)};
      const std::string_view name = expected.column.name.view();
      if (name == "$etag" && expression) {
        expected.expected_name = *expression;
        expected.origin = ColumnOrigin::etag_expression;
      } else {
        expected.expected_name = column_name(fields, name);
        if (catalog::find_arc_str(set.derived_properties, name) && catalog::find_arc_str(set.computed_properties, name)) {
          expected.origin = ColumnOrigin::database_computed;
        }
      }
      table.columns.push_back(std::move(expected));
    }
    auto schema = resolve_schema(context, *definition);
    if (!schema) return std::unexpected(std::move(schema.error()));
    table.schema = std::move(*schema);
    const platform::Json* table_name = non_empty_text(definition->object, "tableName");
    table.table = table_name ? *table_name->if_string() : definition->id;
    result.tables.push_back(std::move(table));

    if (auto key = generated_key(set, *definition)) result.generated_keys[std::string(set.name.view())] = std::move(*key);
  }
  return result;
}

std::vector<ReferenceTarget> collect_reference_targets(const std::vector<catalog::EntitySet>& sets,
                                                       std::span<const TableExpectation> tables,
                                                       const ir::SharedText& database) {
  std::vector<ReferenceTarget> targets;
  for (const catalog::EntitySet& set : sets) {
    if (!is_stored(set) || !(set.database == database)) continue;
    for (const catalog::CatalogNavigation& navigation : set.navigations) {
      if (!navigation.constrained || navigation.key_pairs.empty()) continue;
      const TableExpectation* target = find_table_expectation(tables, navigation.target.view());
      if (!target) continue;
      const std::string_view property = navigation.key_pairs.front().second.view();
      const auto column = std::ranges::find_if(
          target->columns, [&](const ColumnExpectation& c) { return c.column.name == property; });
      if (column == target->columns.end()) continue;
      targets.push_back({.label = fmt::format("{}/{}", set.name.view(), navigation.name.view()),
                         .schema = target->schema,
                         .table = target->table,
                         .column = column->expected_name});
    }
  }
  return targets;
}

bool any_set_in_database(const std::vector<catalog::EntitySet>& sets, std::string_view database) {
  return std::ranges::any_of(sets, [&](const catalog::EntitySet& set) { return is_stored(set) && set.database == database; });
}

std::vector<const catalog::EntitySet*> sets_in_database(const std::vector<catalog::EntitySet>& sets,
                                                        std::string_view database) {
  std::vector<const catalog::EntitySet*> found;
  for (const catalog::EntitySet& set : sets) {
    if (is_stored(set) && set.database == database) found.push_back(&set);
  }
  return found;
}

const TableExpectation* find_table_expectation(std::span<const TableExpectation> tables, std::string_view set) {
  const auto found = std::ranges::find_if(tables, [&](const TableExpectation& table) { return table.set == set; });
  return found == tables.end() ? nullptr : &*found;
}

std::optional<std::string> set_without_expectation(const std::vector<catalog::EntitySet>& sets,
                                                   std::string_view database,
                                                   std::span<const TableExpectation> tables) {
  for (const catalog::EntitySet* set : sets_in_database(sets, database)) {
    if (!find_table_expectation(tables, set->name.view())) {
      return fmt::format("entity set `{}` has no definition", set->name.view());
    }
  }
  return std::nullopt;
}

std::size_t count_sets_in_database(const std::map<std::string, std::string>& set_databases, std::string_view database) {
  return static_cast<std::size_t>(std::ranges::count_if(
      set_databases, [&](const auto& entry) { return entry.second == database; }));
}

}  // namespace vorel::server::service_build
