#include <vorel/backend/catalog_match.hpp>

#include <algorithm>

namespace vorel::backend {
namespace {

char fold(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool ascii_equal_folded(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

bool IntrospectionScope::includes(std::string_view schema, std::string_view table) const {
  if (std::ranges::find(schemas, schema) == schemas.end()) return false;
  if (!tables) return true;
  return std::ranges::any_of(*tables, [&](const auto& pair) { return pair.first == schema && pair.second == table; });
}

const IntrospectedTable* IntrospectedCatalog::table(std::string_view schema, std::string_view name) const {
  if (!case_insensitive) {
    const auto found = tables.find({std::string(schema), std::string(name)});
    return found == tables.end() ? nullptr : &found->second;
  }
  for (const auto& [key, table] : tables) {
    if (ascii_equal_folded(key.first, schema) && ascii_equal_folded(key.second, name)) return &table;
  }
  return nullptr;
}

const IntrospectedColumn* find_introspected_column(bool case_insensitive, std::span<const IntrospectedColumn> columns,
                                                   std::string_view name) {
  for (const IntrospectedColumn& column : columns) {
    if (case_insensitive ? ascii_equal_folded(column.name, name) : column.name == name) return &column;
  }
  return nullptr;
}

const TableDecl* find_table_decl(std::span<const TableDecl> tables, const TableKey& key) {
  return find_table_layout(tables, key.schema, key.name);
}

std::vector<std::string> distinct_schemas(std::span<const TableDecl> tables) {
  std::vector<std::string> schemas;
  for (const TableDecl& table : tables) {
    if (table.schema) schemas.push_back(*table.schema);
  }
  std::ranges::stable_sort(schemas);
  const auto [first, last] = std::ranges::unique(schemas);
  schemas.erase(first, last);
  return schemas;
}

}  // namespace vorel::backend
