#pragma once
// One statement on a connection under a deadline, for the backend's own reads (the server's
// version, catalog queries): the statement goes out unprepared in one round trip, and its rows
// come back owned.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/postgres/pg_conn.hpp>
#include <vorel/postgres/pg_group.hpp>

namespace vorel::postgres {

/// One result row, owned: each column's binary value (none for null) and type.
struct OwnedRow {
  std::vector<std::optional<std::string>> values;
  std::vector<std::uint32_t> types;
};

/// A failure of a query under a deadline: the client's error, or none when the deadline passed
/// first (the server was then asked to cancel and the connection was given up).
struct QueryFailure {
  std::optional<PgError> error;
};

/// Runs the statement and returns all its rows.
[[nodiscard]] std::expected<std::vector<OwnedRow>, QueryFailure> pg_query_until(PgConn& conn, std::string_view text,
                                                                               const std::vector<TextParam>& params,
                                                                               Deadline deadline);

/// Runs a statement that must return exactly one row; any other count fails with "query returned
/// an unexpected number of rows".
[[nodiscard]] std::expected<OwnedRow, QueryFailure> pg_query_one_until(PgConn& conn, std::string_view text,
                                                                      const std::vector<TextParam>& params,
                                                                      Deadline deadline);

/// The client's text, or "PostgreSQL query deadline expired" when the deadline passed.
[[nodiscard]] std::string query_failure_text(const QueryFailure& failure);

}  // namespace vorel::postgres
