#pragma once
// A to-one navigation whose join pairs cover the target's primary key reaches at most one row: it
// is read by a LEFT JOIN of the parent's select instead of a sub-select per parent row.
#include <optional>
#include <string>

#include <vorel/sql/lower.hpp>

namespace vorel::sql {

/// Whether every primary-key column of the table is a target-side column of the navigation.
[[nodiscard]] bool covers_primary_key(const TableInfo& table, const ir::Navigation& navigation);
/// The alias of a FROM text "table AS alias" (split at the last " AS "); nothing for a FROM that
/// is not one text piece, or holds "(" or " JOIN ".
[[nodiscard]] std::optional<std::string> table_alias(const Statement& from);
/// The stored column of the table's first primary-key column; nothing for a computed one.
[[nodiscard]] const TableColumn* first_key_column(const TableInfo& table);
/// Appends " LEFT JOIN " inner-from " ON " the inner conditions (or "TRUE") to the parent's FROM
/// and returns "CASE WHEN alias.key IS NULL THEN NULL ELSE ", the head of the navigation's cell;
/// nothing, and the parent untouched, when the inner FROM is not one aliased table or its key
/// column is computed.
[[nodiscard]] std::optional<Statement> left_join_one_row(const LowerCtx& ctx, const TableInfo& table, Select& parent,
                                                         const Select& inner);

}  // namespace vorel::sql
