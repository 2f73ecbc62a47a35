#pragma once
// The PostgreSQL kind of the blocking pool, its checkout with failures as the shared error, the
// tracked-read limit, and the server version check.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/config/database_section.hpp>
#include <vorel/postgres/pg_conn.hpp>
#include <vorel/sql/pool/connection_pool.hpp>

namespace vorel::postgres {

struct PgKind {
  using Connection = PgConn;
  std::shared_ptr<PgConnector> connector;

  [[nodiscard]] std::expected<PgConn, ir::ExecError> open(std::optional<Deadline> deadline) const {
    return open_pg_conn(*connector, deadline);
  }
  [[nodiscard]] bool is_reusable(PgConn& conn) const { return conn.is_reusable(); }
};

using PgPool = sql::ConnectionPool<PgKind>;
using PgPooled = PgPool::Pooled;

/// Parses the URL, checks the `ca_file` of a verifying TLS mode, builds the connector under the
/// TLS policy and opens the pool with the settings of the `pool` section.
[[nodiscard]] std::expected<std::shared_ptr<PgPool>, ir::ExecError> create_pg_pool(std::string_view url,
                                                                                  PgTlsPolicy policy,
                                                                                  const config::PoolSection& section);

/// A checkout with its failures as the shared error: the connect error, the pool-exhausted error
/// carrying the pool's size, or "the connection pool is closed".
[[nodiscard]] std::expected<PgPooled, ir::ExecError> pg_checkout(PgPool& pool,
                                                                 std::optional<Deadline> deadline = std::nullopt);

/// The limit of concurrent tracked reads: a configured value between 1 and half of `pool_max`,
/// else half of `pool_max` clamped to 1..8.
[[nodiscard]] std::expected<std::uint32_t, ir::ExecError> check_max_tracked_reads(
    std::uint32_t pool_max, std::optional<std::uint32_t> configured);

/// The warning for a server version outside the supported ones (18 and 19): none from 180000 on,
/// one for an unreadable version (0), one naming an older version.
[[nodiscard]] std::optional<std::string> server_version_warning(std::int64_t server_version_num);

/// Reads server_version_num on a checked-out connection and logs the warning, if any, at target
/// `vorel_dezedor::sql`; returns the number read (0 when it could not be read).
std::int64_t check_server_version(PgConn& conn, std::optional<Deadline> deadline);

}  // namespace vorel::postgres
