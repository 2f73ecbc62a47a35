#pragma once
// Internals shared by the connection, command and statement-group code: the connection's state
// and the poll() loop that waits for the client against a deadline.
#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <vorel/postgres/pg_conn.hpp>

namespace vorel::postgres {

struct PgConn::Cache {
  std::unordered_map<std::string, std::string> names;  // statement key -> prepared statement name
  bool reset_pending = false;  // the server's prepared statements must be dropped before the next use
  std::uint64_t next_name = 0;
};

struct PgConn::State {
  PGconn* conn = nullptr;
  ConnFlags flags;
  Cache cache;
  ~State();
};

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultFree>;

enum class WaitOutcome : std::uint8_t { ready, deadline, failed };

/// Waits until the socket is ready for `events`; false when the deadline passed first.
[[nodiscard]] bool wait_socket(int fd, short events, std::optional<Deadline> deadline, short& revents);

/// Sends what the client has queued and waits until a result can be taken without blocking.
[[nodiscard]] WaitOutcome await_result(PGconn* conn, std::optional<Deadline> deadline);

/// The client's current error message, on one line.
[[nodiscard]] std::string connection_error_text(const PGconn* conn);

/// The failure a result reports, with the server's fields when it is a server report.
[[nodiscard]] PgError error_from_result(const PGconn* conn, const PGresult* result);

/// A failure of the connection itself (the server went away, the socket broke).
[[nodiscard]] PgError lost_connection_error(const PGconn* conn);

}  // namespace vorel::postgres
