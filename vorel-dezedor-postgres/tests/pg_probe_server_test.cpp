// A plan probed once against the live database, outside any pool the server keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

#include <vorel/backend/provider.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/postgres/pg_provider.hpp>

#include "plan_builder.hpp"
#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using backend::testing::PlanBuilder;
using backend::testing::ref;

// This process's schema, so that test processes running at once keep to their own tables.
const std::string schema = fmt::format("pgprobe_plan_{}", ::getpid());

std::string in_schema(std::string text) {
  for (auto at = text.find("@S"); at != std::string::npos; at = text.find("@S", at)) text.replace(at, 2, schema);
  return text;
}

TEST(PgProbe, TheFirstColumnOfTheFirstRowIsTheAnswer) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *testing::test_server();
  {
    PgConn side = testing::open_plain(server);
    testing::must_run(side, in_schema(R"(
DROP SCHEMA IF EXISTS @S CASCADE;
CREATE SCHEMA @S;
CREATE TABLE @S.tagged (tag text, n int8);
INSERT INTO @S.tagged VALUES ('v7', 7);
CREATE TABLE @S.empty (tag text);
CREATE TABLE @S.nulls (tag text);
INSERT INTO @S.nulls VALUES (NULL);
CREATE TABLE @S.numbers (n int8);
INSERT INTO @S.numbers VALUES (1);
)"));
  }
  ::setenv("VDE_PG_PROBE_URL", server.url().c_str(), 1);
  config::DatabaseSection section{.kind = "postgres", .url_env = std::string("VDE_PG_PROBE_URL"),
                                  .tls = config::TlsSetting::disable};
  section.schema = schema;
  struct Case {
    std::string table;
    backend::ProbeOutcome::Kind kind;
    std::optional<std::string> text;
    std::string_view message;  // a part of it, for a failure
  };
  const Case cases[] = {
      {"tagged", backend::ProbeOutcome::Kind::text, "v7", ""},
      {schema + ".tagged", backend::ProbeOutcome::Kind::text, "v7", ""},
      {"empty", backend::ProbeOutcome::Kind::text, std::nullopt, ""},  // no value
      {"nulls", backend::ProbeOutcome::Kind::text, std::string(), ""},
      {"numbers", backend::ProbeOutcome::Kind::failed, std::nullopt, "not text"},
      {"missing", backend::ProbeOutcome::Kind::failed, std::nullopt, "no table `missing`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    PlanBuilder plan;
    (void)plan.scan(ref(c.table, "probed"));
    const auto outcome = postgres_provider()->probe("probed", section, plan.plan);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
  }
  PgConn side = testing::open_plain(server);
  testing::must_run(side, in_schema("DROP SCHEMA @S CASCADE"));
}

}  // namespace
}  // namespace vorel::postgres
