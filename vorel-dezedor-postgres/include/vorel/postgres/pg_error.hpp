#pragma once
// Failures of the PostgreSQL client and their mapping onto the engine's shared error.
#include <optional>
#include <string>
#include <string_view>

#include <vorel/ir/exec_error.hpp>

namespace vorel::postgres {

/// One failure of the client: a server report (with its SQLSTATE and fields) or a failure of the
/// client itself (lost connection, a value it cannot send).
struct PgError {
  std::string text;                      // the display text
  std::optional<std::string> sqlstate;   // present for a server report
  std::string message;                   // the report's primary message (else the display text)
  std::optional<std::string> constraint;
  std::optional<std::string> schema;
  std::optional<std::string> table;
  bool connection_lost = false;          // the connection broke or was closed
};

/// Maps a SQLSTATE: integrity codes, serialization failures and deadlocks, permissions, data and
/// cardinality classes to their database error classes; 57014 to the timeout; class 08 and
/// 57P01-57P03 to a lost connection with the server's message; anything else to the other class.
[[nodiscard]] ir::ExecError classify_sqlstate(std::string_view sqlstate, std::string_view message,
                                              std::optional<std::string_view> constraint);

/// Maps a client failure: server reports by their SQLSTATE (keeping schema and table), a broken
/// connection as connection lost, anything else as the other database class with the client's text.
[[nodiscard]] ir::ExecError classify_pg_error(const PgError& error);

/// A client failure of the backend-error kind carrying the client's display text.
[[nodiscard]] ir::ExecError pg_client_error_to_exec(std::string_view text);

}  // namespace vorel::postgres
