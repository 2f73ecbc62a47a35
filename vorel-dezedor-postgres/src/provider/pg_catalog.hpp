#pragma once
// Reading a PostgreSQL catalog for the start-up checks, and judging whether a column stores a
// field's type exactly.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/backend/catalog_match.hpp>
#include <vorel/backend/table_layout.hpp>
#include <vorel/config/database_section.hpp>

namespace vorel::postgres {

/// Reads the relations, columns and primary keys of the scope's schemas over a connection of its
/// own, closed when the read ends; a failing statement gives "Postgres: {}".
[[nodiscard]] std::expected<backend::IntrospectedCatalog, std::string> read_pg_catalog(
    std::string_view url, const config::DatabaseSection& section, const backend::IntrospectionScope& scope);

/// Nothing when the column stores the field's type exactly, else the sentence naming the column's
/// type and what to use instead.
[[nodiscard]] std::optional<std::string> pg_column_type_verdict(const backend::ColumnLayout& declared,
                                                                const backend::IntrospectedColumn& column);

}  // namespace vorel::postgres
