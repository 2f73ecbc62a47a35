#pragma once
// The PostgreSQL server the tests run against, found through the variables that
// scripts/pg-test-server.sh prints. Without them the tests skip, except in CI, where they fail.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <vorel/postgres/pg_conn.hpp>
#include <vorel/postgres/pg_group.hpp>
#include <vorel/postgres/pg_pool.hpp>

namespace vorel::postgres::testing {

struct PgTestServer {
  std::string host, port, user, password, dbname, ca_file;

  /// The connect settings, optionally with other key/value pairs replacing the server's.
  [[nodiscard]] PgConnectConfig config(std::vector<std::pair<std::string, std::string>> overrides = {}) const;
  [[nodiscard]] std::string url() const;
};

/// The server, or null when the environment names none.
[[nodiscard]] const PgTestServer* test_server();
[[nodiscard]] bool running_in_ci();

/// Opens a set-up connection without TLS, failing the test when it cannot.
[[nodiscard]] PgConn open_plain(const PgTestServer& server);

/// A pool of at most `max` connections to the server without TLS.
[[nodiscard]] std::expected<std::shared_ptr<PgPool>, ir::ExecError> open_plain_pool(const PgTestServer& server,
                                                                                    std::uint32_t max);

/// Runs one statement without parameters on `conn` and returns its first column of its first row
/// as text (integers are rendered in decimal); none when the statement fails or returns no row.
[[nodiscard]] std::optional<std::string> query_value(PgConn& conn, std::string_view text);

/// Runs one command of our own; fails the test on error.
void must_run(PgConn& conn, std::string_view text);

/// Waits, with a round trip to the server per try, until `text` returns `expected` on `conn`.
[[nodiscard]] bool wait_for_value(PgConn& conn, std::string_view text, std::string_view expected,
                                  std::chrono::seconds limit = std::chrono::seconds(15));

}  // namespace vorel::postgres::testing

#define VDE_REQUIRE_PG_SERVER()                                                                      \
  do {                                                                                               \
    if (::vorel::postgres::testing::test_server() == nullptr) {                                      \
      if (::vorel::postgres::testing::running_in_ci()) FAIL() << "no PostgreSQL test server in CI";  \
      GTEST_SKIP() << "PGHOST/PGPORT/PGUSER/PGPASSWORD/PGDATABASE not set: no PostgreSQL test server"; \
    }                                                                                                \
  } while (false)
