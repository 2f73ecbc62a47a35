#pragma once
// Comparing what a database's services publish about each field with the database's live catalog.
#include <map>
#include <span>
#include <string>
#include <vector>

#include <vorel/backend/catalog_match.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/backend/table_layout.hpp>

namespace vorel::server {

/// The entity sets that read each table, used to name fields in mismatch texts.
using SetsByTable = std::map<backend::TableKey, std::vector<std::string>>;

/// Returns the catalog scope that covers exactly `tables`: their schemas (each once, in byte
/// order) and their (schema or the empty text, table) pairs.
[[nodiscard]] backend::IntrospectionScope catalog_scope(std::span<const backend::TableLayout> tables);

/// Returns one text per disagreement between `tables` and `catalog`, in table order, then field
/// order, a field's facet text before its default text: a missing table or column, a column type
/// the provider refuses, a collation, fractional-second precision or decimal shape other than
/// `$metadata` publishes, and a DEFAULT other than the field declares. Each text says what to
/// change. An empty list means the database matches.
[[nodiscard]] std::vector<std::string> check_field_columns(std::span<const backend::TableLayout> tables,
                                                           const backend::IntrospectedCatalog& catalog,
                                                           const backend::BackendProvider& provider,
                                                           const SetsByTable& sets_by_table);

}  // namespace vorel::server
