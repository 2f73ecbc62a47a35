#include "pg_io.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace vorel::postgres {
namespace {

std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (auto& c : text)
    if (c == '\n') c = ' ';
  return text;
}

}  // namespace

bool wait_socket(int fd, short events, std::optional<Deadline> deadline, short& revents) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline) {
      const auto left = *deadline - sql::PoolClock::now();
      if (left <= sql::PoolClock::duration::zero()) return false;
      timeout_ms = static_cast<int>(std::min<std::int64_t>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count(), 60'000));
    }
    pollfd entry{fd, events, 0};
    const int rc = ::poll(&entry, 1, timeout_ms);
    if (rc > 0) {
      revents = entry.revents;
      return true;
    }
    if (rc < 0 && errno != EINTR) {
      revents = POLLERR;
      return true;
    }
  }
}

PgConn::State::~State() {
  if (conn) PQfinish(conn);
}

WaitOutcome await_result(PGconn* conn, std::optional<Deadline> deadline) {
  for (;;) {
    const int flushed = PQflush(conn);
    if (flushed < 0) return WaitOutcome::failed;
    if (flushed == 0 && !PQisBusy(conn)) return WaitOutcome::ready;
    const int fd = PQsocket(conn);
    if (fd < 0) return WaitOutcome::failed;
    short revents = 0;
    const short events = static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0));
    if (!wait_socket(fd, events, deadline, revents)) return WaitOutcome::deadline;
    if (revents & (POLLIN | POLLERR | POLLHUP)) {
      if (!PQconsumeInput(conn)) return WaitOutcome::failed;
    }
  }
}

std::string connection_error_text(const PGconn* conn) {
  const char* message = conn ? PQerrorMessage(conn) : nullptr;
  std::string text = one_line(message ? message : "");
  return text.empty() ? std::string("connection closed") : text;
}

PgError error_from_result(const PGconn* conn, const PGresult* result) {
  PgError error;
  if (result == nullptr) return lost_connection_error(conn);
  error.text = one_line(PQresultErrorMessage(result));
  if (error.text.empty()) error.text = connection_error_text(conn);
  const auto field = [&](int code) -> std::optional<std::string> {
    const char* value = PQresultErrorField(result, code);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  error.sqlstate = field(PG_DIAG_SQLSTATE);
  error.message = field(PG_DIAG_MESSAGE_PRIMARY).value_or(error.text);
  error.constraint = field(PG_DIAG_CONSTRAINT_NAME);
  error.schema = field(PG_DIAG_SCHEMA_NAME);
  error.table = field(PG_DIAG_TABLE_NAME);
  // The client reports a lost connection as a result without a SQLSTATE.
  if (!error.sqlstate && conn && PQstatus(conn) == CONNECTION_BAD) error.connection_lost = true;
  return error;
}

PgError lost_connection_error(const PGconn* conn) {
  PgError error;
  error.text = connection_error_text(conn);
  error.message = error.text;
  error.connection_lost = true;
  return error;
}

}  // namespace vorel::postgres
