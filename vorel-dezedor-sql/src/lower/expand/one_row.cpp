#include "lower/expand/one_row.hpp"

#include <algorithm>

namespace vorel::sql {

bool covers_primary_key(const TableInfo& table, const ir::Navigation& navigation) {
  return std::all_of(table.primary_key.begin(), table.primary_key.end(), [&](const std::string& key) {
    return std::any_of(navigation.keys.begin(), navigation.keys.end(),
                       [&](const ir::KeyPair& pair) { return pair.inner.view() == key; });
  });
}

std::optional<std::string> table_alias(const Statement& from) {
  const auto pieces = from.pieces();
  if (pieces.size() != 1) return std::nullopt;
  const auto* text = std::get_if<std::string>(&pieces.front());
  if (!text || text->find('(') != std::string::npos || text->find(" JOIN ") != std::string::npos) return std::nullopt;
  const auto at = text->rfind(" AS ");
  if (at == std::string::npos || at == 0 || at + 4 >= text->size()) return std::nullopt;
  return text->substr(at + 4);
}

const TableColumn* first_key_column(const TableInfo& table) {
  if (table.primary_key.empty()) return nullptr;
  for (const auto& column : table.columns) {
    if (column.label == table.primary_key.front()) return column.extra ? nullptr : &column;
  }
  return nullptr;
}

std::optional<Statement> left_join_one_row(const LowerCtx& ctx, const TableInfo& table, Select& parent,
                                           const Select& inner) {
  const auto alias = table_alias(inner.from);
  const auto* key = first_key_column(table);
  if (!alias || !key) return std::nullopt;
  parent.from.push_str(" LEFT JOIN ");
  parent.from.append(inner.from);
  parent.from.push_str(" ON ");
  if (inner.where.empty()) parent.from.push_str("TRUE");
  for (std::size_t i = 0; i < inner.where.size(); ++i) {
    if (i) parent.from.push_str(" AND ");
    parent.from.append(inner.where[i]);
  }
  return Statement::from_string("CASE WHEN " + *alias + "." + ctx.dialect().quote_ident(key->name) +
                                " IS NULL THEN NULL ELSE ");
}

}  // namespace vorel::sql
