#include "server_fixture.hpp"

#include <cstdlib>
#include <fmt/format.h>

namespace vorel::postgres::testing {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

bool running_in_ci() { return env("CI") == std::optional<std::string>("true"); }

const PgTestServer* test_server() {
  static const std::optional<PgTestServer> server = []() -> std::optional<PgTestServer> {
    auto host = env("PGHOST"), port = env("PGPORT"), user = env("PGUSER"), password = env("PGPASSWORD"),
         dbname = env("PGDATABASE");
    if (!host || !port || !user || !password || !dbname) return std::nullopt;
    return PgTestServer{*host, *port, *user, *password, *dbname, env("VDE_PG_SSLROOTCERT").value_or("")};
  }();
  return server ? &*server : nullptr;
}

PgConnectConfig PgTestServer::config(std::vector<std::pair<std::string, std::string>> overrides) const {
  PgConnectConfig config;
  config.connect_timeout = std::chrono::seconds(5);
  config.params = {{"host", host}, {"port", port}, {"user", user}, {"password", password}, {"dbname", dbname}};
  for (auto& [key, value] : overrides) {
    bool replaced = false;
    for (auto& param : config.params)
      if (param.first == key) {
        param.second = value;
        replaced = true;
      }
    if (!replaced) config.params.emplace_back(std::move(key), std::move(value));
  }
  return config;
}

std::string PgTestServer::url() const {
  return fmt::format("postgresql://{}:{}@{}:{}/{}", user, password, host, port, dbname);
}

PgConn open_plain(const PgTestServer& server) {
  PgConnector connector(server.config(), PgTlsPolicy{config::TlsSetting::disable, false, std::nullopt});
  auto conn = open_pg_conn(connector, std::nullopt);
  if (!conn) {
    ADD_FAILURE() << conn.error().text();
    std::abort();
  }
  return std::move(*conn);
}

std::optional<std::string> query_value(PgConn& conn, std::string_view text) {
  std::optional<std::string> value;
  GroupStatement statement{text, {}, [&](const PgRow& row) {
                             if (auto number = row.int_value(0)) value = std::to_string(*number);
                             else if (auto str = row.text_value(0)) value = std::string(*str);
                             else if (row.type(0) == 16 && !row.is_null(0)) value = row.bytes(0) == "\x01" ? "t" : "f";
                             else value = "<other>";
                             return std::expected<RowAnswer, ir::ExecError>(RowAnswer::stop);
                           }};
  std::uint64_t rows = 0;
  if (!run_statement_group(conn, {}, false, std::span(&statement, 1), rows,
                           sql::PoolClock::now() + std::chrono::seconds(20)))
    return std::nullopt;
  return value;
}

void must_run(PgConn& conn, std::string_view text) {
  auto ran = pg_batch_until(conn, text, sql::PoolClock::now() + std::chrono::seconds(20));
  ASSERT_TRUE(ran) << text << ": " << command_failure_text(ran.error());
}

bool wait_for_value(PgConn& conn, std::string_view text, std::string_view expected, std::chrono::seconds limit) {
  const auto end = sql::PoolClock::now() + limit;
  while (sql::PoolClock::now() < end) {
    if (query_value(conn, text) == std::optional<std::string>(std::string(expected))) return true;
  }
  return false;
}

std::expected<std::shared_ptr<PgPool>, ir::ExecError> open_plain_pool(const PgTestServer& server, std::uint32_t max) {
  config::PoolSection section;
  section.max = max;
  return create_pg_pool(server.url(), PgTlsPolicy{config::TlsSetting::disable, false, std::nullopt}, section);
}

}  // namespace vorel::postgres::testing
