#include <vorel/postgres/pg_settings.hpp>

#include <gtest/gtest.h>

#include <vorel/platform/request_context.hpp>
#include <vorel/postgres/pg_pool.hpp>
#include <vorel/postgres/pg_transaction.hpp>

namespace vorel::postgres {
namespace {

TEST(BeginWithSettings, BindsEveryValueAsAParameterAfterTheOpening) {
  SessionIdentity identity{"O'Brien\\x", "[\"a\",\"b\"]", "https://issuer"};
  RequestDiagnostics diagnostics{"op", "", "00-trace-01", ""};
  auto prefix = begin_with_settings("BEGIN ISOLATION LEVEL SERIALIZABLE", identity, diagnostics, 30000);
  ASSERT_TRUE(prefix);
  ASSERT_EQ(prefix->size(), 2u);
  EXPECT_EQ((*prefix)[0].text, "BEGIN ISOLATION LEVEL SERIALIZABLE");
  EXPECT_TRUE((*prefix)[0].params.empty());
  const auto& select = (*prefix)[1];
  EXPECT_EQ(select.text,
            "SELECT set_config($1, $2, true), set_config($3, $4, true), set_config($5, $6, true), set_config($7, $8, "
            "true), set_config($9, $10, true), set_config($11, $12, true), set_config($13, $14, true), "
            "set_config($15, $16, true)");
  const std::vector<std::string> expected{"vorel.user",         "O'Brien\\x",  "vorel.roles",      "[\"a\",\"b\"]",
                                          "vorel.issuer",       "https://issuer", "statement_timeout", "30000",
                                          "vorel.operation_id", "op",          "vorel.cause_id",   "",
                                          "vorel.traceparent",  "00-trace-01", "vorel.tracestate", ""};
  ASSERT_EQ(select.params.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(select.params[i].text, expected[i]);
    EXPECT_EQ(select.params[i].type, oid::text);
  }
}

TEST(BeginWithSettings, RefusesANulCharacterInAnySetting) {
  SessionIdentity identity;
  identity.issuer = std::string("a\0b", 3);
  auto prefix = begin_with_settings("BEGIN", identity, RequestDiagnostics{}, 1000);
  ASSERT_FALSE(prefix);
  EXPECT_EQ(prefix.error().text(), "backend error: a NUL character in a session setting");
  RequestDiagnostics diagnostics;
  diagnostics.tracestate = std::string("x\0", 2);
  EXPECT_FALSE(begin_with_settings("BEGIN", SessionIdentity{}, diagnostics, 1000));
}

TEST(RequestDiagnostics, ReadsTheThreadsIdsAsHyphenatedUuids) {
  platform::set_thread_diagnostic(platform::DiagnosticContext{"0123456789abcdef0123456789abcdef", std::nullopt});
  const auto diagnostics = RequestDiagnostics::current("tp", "ts");
  platform::set_thread_diagnostic(std::nullopt);
  EXPECT_EQ(diagnostics.operation_id, "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(diagnostics.cause_id, "");
  EXPECT_EQ(diagnostics.traceparent, "tp");
  EXPECT_EQ(RequestDiagnostics::current().operation_id, "");
}

TEST(WithCustomPlans, JoinsTheSettingToThePrefixOrSendsItAlone) {
  EXPECT_TRUE(with_custom_plans({}, false).empty());
  const auto alone = with_custom_plans({}, true);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].text, "SELECT set_config($1, $2, true)");
  EXPECT_EQ(alone[0].params[0].text, "plan_cache_mode");
  EXPECT_EQ(alone[0].params[1].text, "force_custom_plan");

  auto prefix = begin_with_settings("BEGIN", SessionIdentity{}, RequestDiagnostics{}, 5);
  ASSERT_TRUE(prefix);
  const auto joined = with_custom_plans(*prefix, true);
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_TRUE(joined[1].text.ends_with(", set_config($17, $18, true)"));
  EXPECT_EQ(joined[1].params.size(), 18u);
  EXPECT_EQ(joined[1].params[17].text, "force_custom_plan");
}

TEST(RolesJson, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(roles_json({}), "[]");
  EXPECT_EQ(roles_json({"a", "b"}), "[\"a\",\"b\"]");
  EXPECT_EQ(roles_json({std::string("q\"b\\t\t\x01\xc3\xa9\x7f")}), "[\"q\\\"b\\\\t\\t\\u0001\xc3\xa9\x7f\"]");
}

TEST(CheckMaxTrackedReads, AcceptsUpToHalfThePoolAndDefaultsToHalfClamped) {
  struct Case {
    std::uint32_t max;
    std::optional<std::uint32_t> configured;
    std::optional<std::uint32_t> result;  // none: refused
  };
  const Case cases[] = {
      {1, std::nullopt, 1}, {1, 1u, std::nullopt}, {3, std::nullopt, 1}, {10, std::nullopt, 5},
      {15, std::nullopt, 7}, {16, std::nullopt, 8}, {40, std::nullopt, 8}, {10, 5u, 5u},
      {10, 6u, std::nullopt}, {10, 0u, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto limit = check_max_tracked_reads(c.max, c.configured);
    if (c.result) {
      ASSERT_TRUE(limit) << c.max;
      EXPECT_EQ(*limit, *c.result);
    } else {
      ASSERT_FALSE(limit) << c.max;
      EXPECT_EQ(limit.error().text(),
                "backend error: options.max_tracked_reads must be positive and at most half of pool.max (" +
                    std::to_string(c.max) + "), within the semaphore limit");
    }
  }
}

TEST(ServerVersionWarning, WarnsBelowTheSupportedVersionsAndForAnUnreadableOne) {
  EXPECT_EQ(server_version_warning(180000), std::nullopt);
  EXPECT_EQ(server_version_warning(190002), std::nullopt);
  EXPECT_EQ(server_version_warning(170004),
            "PostgreSQL 17.4 is older than the supported versions (18 and 19); it may work, but it is not tested");
  EXPECT_EQ(server_version_warning(0),
            "the PostgreSQL server's version (server_version_num) could not be read; the supported versions are 18 "
            "and 19, so it may work, but it is not tested");
}

TEST(IsolationLevelSql, NamesTheLevelsTheServerHasAndRefusesTheOthers) {
  EXPECT_EQ(isolation_level_sql(IsolationLevel::read_committed).value(), "READ COMMITTED");
  EXPECT_EQ(isolation_level_sql(IsolationLevel::repeatable_read).value(), "REPEATABLE READ");
  EXPECT_EQ(isolation_level_sql(IsolationLevel::serializable).value(), "SERIALIZABLE");
  EXPECT_EQ(isolation_level_sql(IsolationLevel::read_uncommitted).error().text(),
            "unsupported: isolation level ReadUncommitted");
  EXPECT_EQ(isolation_level_sql(IsolationLevel::snapshot).error().text(), "unsupported: isolation level Snapshot");
  EXPECT_FALSE(isolation_level_sql(IsolationLevel::none));
}

TEST(StatementTimeoutFor, TakesTheDatabasesEntryElseTheDefaultInWholeMilliseconds) {
  using namespace std::chrono_literals;
  PgRequestIdentity request;
  request.statement_timeouts.emplace("sales", 1999900ns);
  request.statement_timeouts.emplace("zero", 0ns);
  request.default_statement_timeout = 30s;
  EXPECT_EQ(statement_timeout_ms_for("sales", request), 1u);
  EXPECT_EQ(statement_timeout_ms_for("zero", request), 0u);
  EXPECT_EQ(statement_timeout_ms_for("other", request), 30000u);
  EXPECT_EQ(statement_timeout_ms_for("Sales", request), 30000u);  // names compare byte for byte
}

}  // namespace
}  // namespace vorel::postgres
