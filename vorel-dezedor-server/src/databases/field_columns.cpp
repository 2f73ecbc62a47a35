#include "databases/field_columns.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vorel::server {
namespace {

std::string table_label(const backend::TableLayout& table) {
  return table.schema ? fmt::format("{}.{}", *table.schema, table.name) : table.name;
}

}  // namespace

backend::IntrospectionScope catalog_scope(std::span<const backend::TableLayout> tables) {
  backend::IntrospectionScope scope;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const backend::TableLayout& table : tables) {
    if (table.schema && std::ranges::find(scope.schemas, *table.schema) == scope.schemas.end()) {
      scope.schemas.push_back(*table.schema);
    }
    pairs.emplace_back(table.schema.value_or(std::string()), table.name);
  }
  std::ranges::sort(scope.schemas);
  scope.tables = std::move(pairs);
  return scope;
}

std::vector<std::string> check_field_columns(std::span<const backend::TableLayout> tables,
                                             const backend::IntrospectedCatalog& catalog,
                                             const backend::BackendProvider& provider) {
  std::vector<std::string> mismatches;
  for (const backend::TableLayout& table : tables) {
    const std::string label = table_label(table);
    const backend::IntrospectedTable* found = catalog.table(table.schema.value_or(std::string()), table.name);
    if (found == nullptr) {
      mismatches.push_back(fmt::format("table `{}` does not exist", label));
      continue;
    }
    for (const backend::ColumnLayout& column : table.columns) {
      const backend::IntrospectedColumn* present =
          backend::find_introspected_column(catalog.case_insensitive, found->columns, column.name);
      if (present == nullptr) {
        mismatches.push_back(fmt::format("table `{}` has no column `{}`", label, column.name));
        continue;
      }
      if (auto refused = provider.check_column_type(column, *present)) {
        mismatches.push_back(fmt::format("table `{}`, column `{}`: {}", label, column.name, *refused));
      }
    }
  }
  return mismatches;
}

}  // namespace vorel::server
