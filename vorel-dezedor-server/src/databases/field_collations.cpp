#include "databases/field_collations.hpp"

#include <algorithm>

namespace vorel::server {
namespace {

const tables::TableDescription* description_of(const tables::ServiceStorage& storage, std::string_view database,
                                               std::string_view set) {
  for (const tables::TableDescription& table : storage.tables) {
    if (table.database == database && table.entity_set == set) return &table;
  }
  return nullptr;
}

std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

std::optional<std::string> collation_of(const tables::TableDescription& table, const tables::DescribedProperty& property,
                                        const backend::IntrospectedCatalog& catalog) {
  if (const backend::IntrospectedTable* found = catalog.table(table.schema.value_or(std::string()), table.table);
      found != nullptr && property.column) {
    const backend::IntrospectedColumn* column =
        backend::find_introspected_column(catalog.case_insensitive, found->columns, *property.column);
    // A column that names its collation decides, even when the name is empty.
    if (column != nullptr && column->collation) return non_empty(column->collation);
  }
  return non_empty(catalog.default_collation);
}

}  // namespace

FieldCollations resolve_field_collations(const tables::ServiceStorage& storage, std::string_view database,
                                         std::span<const std::string> stored_sets, const backend::IntrospectedCatalog* catalog) {
  FieldCollations outcome;
  for (const auto& [set, field] : service_build::matching_pairs(storage.facets.uncollated, stored_sets)) {
    std::optional<std::string> collation;
    if (catalog != nullptr) {
      if (const tables::TableDescription* table = description_of(storage, database, set)) {
        const auto property = std::ranges::find(table->properties, field, &tables::DescribedProperty::name);
        if (property != table->properties.end()) collation = collation_of(*table, *property, *catalog);
      }
    }
    if (collation) {
      outcome.learned.push_back({.set = set, .field = field, .collation = std::move(*collation)});
    } else {
      outcome.uncovered.push_back(set + "." + field);
    }
  }
  return outcome;
}

}  // namespace vorel::server
