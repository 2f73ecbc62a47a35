// The `postgres` backend against the test server: opening under each TLS mode, `setup: recreate`
// with its seeds, reseed, ping and the catalog read.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include <vorel/backend/provider.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/platform/log_capture.hpp>
#include <vorel/postgres/pg_provider.hpp>

#include "pg_database.hpp"
#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using catalog::EdmKind;
using catalog::EdmType;
using testing::test_server;

constexpr std::string_view url_variable = "VDE_PG_BACKEND_TEST_URL";

config::DatabaseSection section_for(const testing::PgTestServer& server, config::TlsSetting tls) {
  ::setenv(std::string(url_variable).c_str(), server.url().c_str(), 1);
  config::DatabaseSection section{.kind = "postgres", .url_env = std::string(url_variable), .tls = tls};
  if (tls == config::TlsSetting::verify_ca) section.ca_file = server.ca_file;
  section.pool.max = 4;
  return section;
}

std::vector<backend::TableLayout> tables() {
  return {backend::TableLayout{
              .name = "pgb_customers",
              .columns = {{.property = "Id", .name = "Id", .type = EdmType::of(EdmKind::int64), .nullable = false,
                           .generated = true},
                          {.property = "Name", .name = "Name", .type = EdmType::of(EdmKind::string), .max_length = 40},
                          {.property = "Score", .name = "Score", .type = EdmType::decimal(10, 2)}},
              .primary_key = {"Id"},
              .schema = "pgb"},
          backend::TableLayout{
              .name = "pgb_orders",
              .columns = {{.property = "Id", .name = "Id", .type = EdmType::of(EdmKind::int32), .nullable = false},
                          {.property = "CustomerId", .name = "CustomerId", .type = EdmType::of(EdmKind::int64)},
                          {.property = "At", .name = "At", .type = EdmType::of(EdmKind::date_time_offset)}},
              .primary_key = {"Id"},
              .foreign_keys = {{.column = "CustomerId", .target = {.schema = "pgb", .name = "pgb_customers"},
                                .target_column = "Id"}},
              .schema = "pgb"}};
}

backend::TableSeed seeds() {
  backend::TableSeed out;
  // A backslash and a quote in a seed text arrive unchanged whatever the server's string settings.
  out[{.schema = "pgb", .name = "pgb_customers"}] = {
      {ir::Value::int64(1), ir::Value::string("O'Brien \\n"), ir::Value::null()},
      {ir::Value::int64(2), ir::Value::string("Ada"), ir::Value::decimal(*ir::decimal_from_str("12.50"))}};
  for (std::int64_t id = 1; id <= 250; ++id) {
    out[{.schema = "pgb", .name = "pgb_orders"}].push_back(
        {ir::Value::int64(id), ir::Value::int64(1 + id % 2),
         ir::Value(ir::Value::Storage(ir::DateTimeOffset{.date = {19783}, .time = {43200, 500000000}}))});
  }
  return out;
}

struct Opened {
  std::shared_ptr<backend::OpenedDatabase> database;
  std::string error;
};

Opened open(const config::DatabaseSection& section, const std::vector<backend::TableLayout>& layouts,
            const backend::TableSeed* seed_rows, bool reseed = false) {
  auto opened = postgres_provider()->open(
      backend::OpenRequest{.database = "pgmain", .section = &section, .tables = layouts, .seeds = seed_rows, .reseed = reseed});
  if (!opened) return {nullptr, opened.error()};
  return {*opened, {}};
}

TEST(PgDatabaseServer, EachTlsModeOpensAndWarnsAsItsOutcomeDeserves) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *test_server();
  if (server.ca_file.empty()) GTEST_SKIP() << "the test server runs without TLS";
  struct Case {
    config::TlsSetting tls;
    std::string_view warning;  // empty: none
    bool unverified;
  };
  const Case cases[] = {
      {config::TlsSetting::disable,
       "the connection is not encrypted; set `tls: verify-full` (or `verify-ca`) to encrypt and verify it", true},
      {config::TlsSetting::require,
       "the connection is encrypted but the server's certificate is not verified; set `tls: verify-full` (or "
       "`verify-ca`, with `ca_file`)",
       true},
      {config::TlsSetting::verify_ca, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tls));
    platform::LogCapture capture("vorel_dezedor_postgres=warn");
    const config::DatabaseSection section = section_for(server, c.tls);
    Opened opened = open(section, {}, nullptr);
    ASSERT_TRUE(opened.database) << opened.error;
    EXPECT_EQ(opened.database->connection_unverified(), c.unverified);
    EXPECT_EQ(opened.database->ping(), std::nullopt);
    const auto events = capture.events();
    if (c.warning.empty()) {
      EXPECT_TRUE(events.empty()) << events.front().message;
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].message, c.warning);
      ASSERT_NE(events[0].field("host"), nullptr);
      EXPECT_EQ(std::get<std::string>(*events[0].field("host")), server.host);
      EXPECT_EQ(std::get<std::string>(*events[0].field("database")), "pgmain");
    }
    const backend::PoolStatus status = opened.database->pool_status();
    EXPECT_EQ(status.max, 4u);
    EXPECT_EQ(status.idle, 1u);
    opened.database->close(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
}

std::optional<std::string> value_of(const testing::PgTestServer& server, std::string_view text) {
  PgConn conn = testing::open_plain(server);
  return testing::query_value(conn, text);
}

TEST(PgDatabaseServer, RecreateCreatesTheTablesAndSeedsThemAsBoundValues) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *test_server();
  config::DatabaseSection section = section_for(server, config::TlsSetting::disable);
  section.setup = config::Setup::recreate;
  const auto layouts = tables();
  const auto rows = seeds();
  Opened opened = open(section, layouts, &rows, /*reseed=*/true);
  ASSERT_TRUE(opened.database) << opened.error;
  EXPECT_EQ(opened.database->seed_counts().at({.schema = "pgb", .name = "pgb_orders"}), 250u);

  EXPECT_EQ(value_of(server, "SELECT count(*) FROM pgb.pgb_orders"), "250");
  EXPECT_EQ(value_of(server, R"(SELECT "Name" FROM pgb.pgb_customers WHERE "Id" = 1)"), "O'Brien \\n");
  EXPECT_EQ(value_of(server, R"(SELECT "Score"::text FROM pgb.pgb_customers WHERE "Id" = 2)"), "12.50");
  EXPECT_EQ(value_of(server, R"(SELECT ("Score" IS NULL)::text FROM pgb.pgb_customers WHERE "Id" = 1)"), "true");
  EXPECT_EQ(value_of(server, R"(SELECT to_char("At" AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US') FROM pgb.pgb_orders WHERE "Id" = 7)"),
            "2024-03-01 12:00:00.500000");
  // The identity continues after the seeded keys.
  EXPECT_EQ(value_of(server, R"(INSERT INTO pgb.pgb_customers ("Name") VALUES ('new') RETURNING "Id"::text)"), "3");

  // Reseed puts the seeded state back.
  EXPECT_EQ(opened.database->reseed().kind, backend::ReseedOutcome::Kind::done);
  EXPECT_EQ(value_of(server, "SELECT count(*) FROM pgb.pgb_customers"), "2");

  // The catalog reads back what was created.
  const backend::IntrospectionScope scope{.schemas = {"pgb"}};
  auto read = postgres_provider()->introspect("pgmain", section, scope);
  ASSERT_EQ(read.kind, backend::BackendProvider::Introspection::Kind::catalog) << read.message;
  const backend::IntrospectedTable* customers = read.catalog.table("pgb", "pgb_customers");
  ASSERT_NE(customers, nullptr);
  EXPECT_EQ(customers->primary_key, std::vector<std::string>{"Id"});
  ASSERT_EQ(customers->columns.size(), 3u);
  EXPECT_TRUE(customers->columns[0].auto_generated);
  EXPECT_FALSE(customers->columns[0].nullable);
  EXPECT_EQ(customers->columns[1].data_type, "character varying(40)");
  EXPECT_EQ(customers->columns[1].base_type, "character varying");
  EXPECT_EQ(customers->columns[1].max_length, 40u);
  EXPECT_TRUE(customers->columns[1].collation.has_value());
  EXPECT_EQ(customers->columns[2].numeric_precision, 10u);
  EXPECT_EQ(customers->columns[2].numeric_scale, 2u);
  const backend::IntrospectedTable* orders = read.catalog.table("pgb", "pgb_orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->columns[2].datetime_precision, 6u);
  // Every created column passes the type rule for the type it was created from.
  for (const backend::TableLayout& layout : layouts) {
    const backend::IntrospectedTable* table = read.catalog.table("pgb", layout.name);
    ASSERT_NE(table, nullptr);
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
      EXPECT_EQ(postgres_provider()->check_column_type(layout.columns[i], table->columns[i]), std::nullopt)
          << layout.name << "." << layout.columns[i].name;
    }
  }
  // A scope naming other tables admits nothing of this schema.
  const backend::IntrospectionScope narrow{.schemas = {"pgb"}, .tables = std::vector<std::pair<std::string, std::string>>{{"pgb", "PGB_ORDERS"}}};
  auto none = postgres_provider()->introspect("pgmain", section, narrow);
  ASSERT_EQ(none.kind, backend::BackendProvider::Introspection::Kind::catalog) << none.message;
  EXPECT_TRUE(none.catalog.tables.empty());
  opened.database->close(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

TEST(PgDatabaseServer, AFailingSetupStatementIsNamedInTheMessage) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *test_server();
  config::DatabaseSection section = section_for(server, config::TlsSetting::disable);
  section.setup = config::Setup::recreate;
  // A string default that cannot be read as an integer makes CREATE TABLE fail.
  std::vector<backend::TableLayout> layouts = {backend::TableLayout{
      .name = "pgb_broken",
      .columns = {{.property = "N", .name = "N", .type = EdmType::of(EdmKind::int32), .default_value = ir::Value::string("x")}}}};
  Opened opened = open(section, layouts, nullptr);
  ASSERT_FALSE(opened.database);
  EXPECT_TRUE(opened.error.starts_with("Postgres: ")) << opened.error;
  EXPECT_NE(opened.error.find("\n  in: CREATE TABLE \"pgb_broken\""), std::string::npos) << opened.error;
}

TEST(PgDatabaseServer, AServerOlderThanTheSupportedVersionsIsWarnedAboutNotRefused) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *test_server();
  const auto version = value_of(server, "SELECT current_setting('server_version_num')");
  ASSERT_TRUE(version);
  const std::int64_t number = std::stoll(*version);
  platform::LogCapture capture("vorel_dezedor::sql=warn");
  Opened opened = open(section_for(server, config::TlsSetting::disable), {}, nullptr);
  ASSERT_TRUE(opened.database) << opened.error;
  const auto events = capture.events();
  if (number >= 180000) {
    EXPECT_TRUE(events.empty());
  } else {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message,
              fmt::format("PostgreSQL {}.{} is older than the supported versions (18 and 19); it may work, but it is "
                          "not tested",
                          number / 10000, number % 10000));
    EXPECT_EQ(std::get<std::int64_t>(*events[0].field("server_version_num")), number);
  }
}

TEST(PgDatabaseServer, AConnectionTheServerEndedIsReplacedAfterThePingThatMetIt) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *test_server();
  config::DatabaseSection section = section_for(server, config::TlsSetting::disable);
  ::setenv(std::string(url_variable).c_str(), (server.url() + "?application_name=pgb_killed").c_str(), 1);
  Opened opened = open(section, {}, nullptr);
  ASSERT_TRUE(opened.database) << opened.error;
  ASSERT_EQ(opened.database->ping(), std::nullopt);
  PgConn admin = testing::open_plain(server);
  EXPECT_EQ(testing::query_value(
                admin, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = 'pgb_killed'"),
            "1");
  ASSERT_TRUE(testing::wait_for_value(
      admin, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pgb_killed'", "0"));
  // The idle connection is dead: the pool notices it at checkout or the ping fails once; either
  // way the database answers again without being reopened.
  std::optional<std::string> first = opened.database->ping();
  if (first) {
    {
      EXPECT_TRUE(first->starts_with("Postgres: ")) << *first;
  }
  }
  EXPECT_EQ(opened.database->ping(), std::nullopt);
  EXPECT_EQ(testing::query_value(admin, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pgb_killed'"),
            "1");
  opened.database->close(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

TEST(PgDatabaseServer, ThePoolSizeSetsTheFirstConnectionsAndTheTrackedReadBudget) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *test_server();
  struct Case {
    std::optional<std::uint32_t> max, min_idle, max_tracked_reads;
    std::uint32_t idle, budget;
  };
  const Case cases[] = {
      {1, std::nullopt, std::nullopt, 1, 1},
      {2, 5, std::nullopt, 2, 1},
      {10, std::nullopt, std::nullopt, 1, 5},
      {20, 3, std::nullopt, 3, 8},
      {12, std::nullopt, 6, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max.value_or(0));
    config::DatabaseSection section = section_for(server, config::TlsSetting::disable);
    section.pool.max = c.max;
    section.pool.min_idle = c.min_idle;
    if (c.max_tracked_reads) section.options = platform::Json(platform::JsonObject{{"max_tracked_reads", platform::Json(*c.max_tracked_reads)}});
    Opened opened = open(section, {}, nullptr);
    ASSERT_TRUE(opened.database) << opened.error;
    EXPECT_EQ(opened.database->pool_status().idle, c.idle);
    EXPECT_EQ(dynamic_cast<PgDatabase&>(*opened.database).tracked_read_budget(), c.budget);
    opened.database->close(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
}

TEST(PgDatabaseServer, ReadOnlyDatabasesRefuseWritesInEverySession) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *test_server();
  config::DatabaseSection section = section_for(server, config::TlsSetting::disable);
  section.read_only = true;
  section.setup = config::Setup::recreate;
  Opened opened = open(section, tables(), nullptr);
  ASSERT_FALSE(opened.database);
  EXPECT_NE(opened.error.find("read-only transaction"), std::string::npos) << opened.error;
}

}  // namespace
}  // namespace vorel::postgres
