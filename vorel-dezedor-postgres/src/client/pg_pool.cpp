#include <vorel/postgres/pg_pool.hpp>

#include <fmt/format.h>

#include <vorel/platform/log.hpp>
#include <vorel/postgres/pg_ca_file.hpp>
#include <vorel/postgres/pg_group.hpp>

namespace vorel::postgres {
namespace {

constexpr std::string_view supported_versions = "18 and 19";

}  // namespace

std::expected<std::shared_ptr<PgPool>, ir::ExecError> create_pg_pool(std::string_view url, PgTlsPolicy policy,
                                                                    const config::PoolSection& section) {
  const auto settings = sql::pool_settings(section);
  auto config = parse_pg_url(url, settings.connect_timeout);
  if (!config) return std::unexpected(config.error());
  const bool verifies = policy.tls == config::TlsSetting::verify_ca || policy.tls == config::TlsSetting::verify_full;
  if (verifies && policy.ca_file) {
    if (auto roots = check_ca_file(*policy.ca_file); !roots)
      return std::unexpected(ir::ExecError(ir::ExecError::Other{ir::SharedText(roots.error())}));
  }
  auto connector = std::make_shared<PgConnector>(std::move(*config), std::move(policy));
  return PgPool::create(settings, PgKind{std::move(connector)});
}

std::expected<PgPooled, ir::ExecError> pg_checkout(PgPool& pool, std::optional<Deadline> deadline) {
  auto pooled = pool.checkout(deadline);
  if (!pooled) return std::unexpected(sql::checkout_error_to_exec(pooled.error()));
  return std::move(*pooled);
}

std::expected<std::uint32_t, ir::ExecError> check_max_tracked_reads(std::uint32_t pool_max,
                                                                    std::optional<std::uint32_t> configured) {
  const std::uint32_t half = pool_max / 2;
  if (configured) {
    if (*configured >= 1 && *configured <= half) return *configured;
    return std::unexpected(ir::ExecError(ir::ExecError::Other{ir::SharedText(fmt::format(
        "options.max_tracked_reads must be positive and at most half of pool.max ({}), within the semaphore limit",
        pool_max))}));
  }
  if (half == 0) return 1;
  return std::min<std::uint32_t>(half, 8);
}

std::optional<std::string> server_version_warning(std::int64_t version) {
  if (version >= 180000) return std::nullopt;
  if (version <= 0)
    return fmt::format(
        "the PostgreSQL server's version (server_version_num) could not be read; the supported versions are {}, so "
        "it may work, but it is not tested",
        supported_versions);
  return fmt::format("PostgreSQL {}.{} is older than the supported versions ({}); it may work, but it is not tested",
                     version / 10000, version % 10000, supported_versions);
}

std::int64_t check_server_version(PgConn& conn, std::optional<Deadline> deadline) {
  std::int64_t version = 0;
  GroupStatement statement{"SELECT current_setting('server_version_num')::int4", {}, [&](const PgRow& row) {
                             version = row.int_value(0).value_or(0);
                             return std::expected<RowAnswer, ir::ExecError>(RowAnswer::stop);
                           }};
  std::uint64_t rows = 0;
  if (!run_statement_group(conn, {}, false, std::span(&statement, 1), rows, deadline)) version = 0;
  if (auto warning = server_version_warning(version)) {
    platform::log_event("vorel_dezedor::sql", platform::LogLevel::warn, *warning,
                        {platform::LogField{"server_version_num", version}});
  }
  return version;
}

}  // namespace vorel::postgres
