#pragma once
// The stored values of a database checked against the properties they serve when it opens, so
// data the server could not decode is refused at start rather than in the middle of a request.
#include <expected>
#include <span>
#include <string>

#include <vorel/backend/table_layout.hpp>

namespace vorel::sqlite {

class SqliteConnection;

/// Reads up to 128 stored values of every typed column (one value for decimals, which must be
/// stored as INTEGER) and decodes them as their property's type. The failure names the table and
/// the property: "SQLite t.p: ...".
[[nodiscard]] std::expected<void, std::string> check_stored_values(SqliteConnection& connection,
                                                                   std::span<const backend::TableLayout> tables);

}  // namespace vorel::sqlite
