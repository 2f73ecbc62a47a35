#pragma once
// The connection URL of a PostgreSQL database, turned into the client's connect settings.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/sql/pool/pool_settings.hpp>

namespace vorel::postgres {

/// The parsed connect settings: the client's keyword/value pairs (secrets included: never logged)
/// and the per-attempt connect timeout.
struct PgConnectConfig {
  std::vector<std::pair<std::string, std::string>> params;
  sql::PoolClock::duration connect_timeout{};
};

/// Parses a connection URL (or a key=value connection string). TLS is set only through the
/// database's `tls` and `ca_file`, so `sslmode=` and `sslrootcert=` in a URL's query are refused;
/// an option this build's client does not know is refused with a text naming it; any other parse
/// failure carries the client's text.
[[nodiscard]] std::expected<PgConnectConfig, ir::ExecError> parse_pg_url(std::string_view url,
                                                                         sql::PoolClock::duration connect_timeout);

}  // namespace vorel::postgres
