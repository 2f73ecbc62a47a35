#pragma once
// Reading a SQLite database's catalog, and checking its columns against the properties they serve.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/backend/catalog_match.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::sqlite {

class SqliteConnection;

/// The tables and views of the database (SQLite's own tables left out) with their columns as
/// declared, defaults as SQLite reports them, collations of text columns and key columns in key
/// order. Table names compare without regard to ASCII case, and only scope pairs without a
/// schema select tables. The failure is SQLite's text.
[[nodiscard]] std::expected<backend::IntrospectedCatalog, std::string> read_sqlite_catalog(
    SqliteConnection& connection, const backend::IntrospectionScope& scope);

/// Why the column's declared type cannot hold the property's stored form, or why its collation
/// breaks the property's ordering; nothing when it fits.
[[nodiscard]] std::optional<std::string> check_sqlite_column_type(const backend::ColumnLayout& declared,
                                                                  const backend::IntrospectedColumn& column);

/// A decimal's or a duration's default from its stored integer text; nothing for anything else.
[[nodiscard]] std::optional<ir::Value> parse_sqlite_column_default(std::string_view text, const ir::ScalarType& type);

}  // namespace vorel::sqlite
