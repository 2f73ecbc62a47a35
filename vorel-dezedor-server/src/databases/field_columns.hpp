#pragma once
// Comparing what a database's services publish about each field with the database's live catalog.
#include <span>
#include <string>
#include <vector>

#include <vorel/backend/catalog_match.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/backend/table_layout.hpp>

namespace vorel::server {

/// Returns the catalog scope that covers exactly `tables`: their schemas (each once, in byte
/// order) and their (schema or the empty text, table) pairs.
[[nodiscard]] backend::IntrospectionScope catalog_scope(std::span<const backend::TableLayout> tables);

/// Returns one text per disagreement between `tables` and `catalog`, in table order and then field
/// order: a missing table, a missing column, or a column whose type the provider refuses. An empty
/// list means the database matches.
[[nodiscard]] std::vector<std::string> check_field_columns(std::span<const backend::TableLayout> tables,
                                                           const backend::IntrospectedCatalog& catalog,
                                                           const backend::BackendProvider& provider);

}  // namespace vorel::server
