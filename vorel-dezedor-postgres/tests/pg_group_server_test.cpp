#include <vorel/postgres/pg_group.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>
#include <vorel/postgres/pg_settings.hpp>

#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using namespace std::chrono_literals;
using testing::must_run;
using testing::query_value;
using testing::test_server;

Deadline soon() { return sql::PoolClock::now() + 20s; }

RowHandler collect(std::vector<std::int64_t>& out) {
  return [&out](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
    out.push_back(row.int_value(0).value_or(-1));
    return RowAnswer::proceed;
  };
}

std::vector<PrefixStatement> opening() {
  auto prefix = begin_with_settings("BEGIN", SessionIdentity{"alice", "[\"r\"]", "iss"}, RequestDiagnostics{}, 10000);
  EXPECT_TRUE(prefix);
  return *prefix;
}

class StatementGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    VDE_REQUIRE_PG_SERVER();
    conn_.emplace(testing::open_plain(*test_server()));
    table_ = fmt::format("group_t_{}", conn_->backend_pid());
    must_run(*conn_, fmt::format("DROP TABLE IF EXISTS {0}; CREATE TABLE {0} (id int8 PRIMARY KEY)", table_));
  }
  void TearDown() override {
    if (conn_ && conn_->is_reusable()) must_run(*conn_, fmt::format("DROP TABLE IF EXISTS {}", table_));
  }
  std::string count_rows() { return query_value(*conn_, fmt::format("SELECT count(*) FROM {}", table_)).value_or("?"); }

  std::optional<PgConn> conn_;
  std::string table_;
};

TEST_F(StatementGroup, RunsPrefixStatementsAndCommitInOnePipelineAndReusesPreparedStatements) {
  const std::string insert = fmt::format("INSERT INTO {} (id) VALUES ($1), ($2)", table_);
  const std::string select = fmt::format("SELECT id FROM {} ORDER BY id", table_);
  std::vector<std::int64_t> seen;
  std::optional<std::string> user, timeout;
  auto settings_reader = [&](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
    user = std::string(row.text_value(0).value_or("?"));
    timeout = std::string(row.text_value(1).value_or("?"));
    return RowAnswer::proceed;
  };
  for (int round = 0; round < 2; ++round) {
    seen.clear();
    must_run(*conn_, fmt::format("DELETE FROM {}", table_));
    std::vector<GroupStatement> group{
        {insert, {{"1", oid::int8}, {"2", oid::int8}}, {}, std::nullopt},
        {select, {}, collect(seen), std::nullopt},
        {"SELECT current_setting('vorel.user'), current_setting('statement_timeout')", {}, settings_reader,
         std::nullopt},
    };
    std::uint64_t rows = 0;
    auto ran = run_statement_group(*conn_, opening(), true, group, rows, soon());
    ASSERT_TRUE(ran) << group_error_to_exec(ran.error()).text();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(group[0].rows_affected, 2u);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(timeout, "10s");
    // The settings SELECT and the three statements stay prepared on the connection.
    EXPECT_EQ(conn_->cached_statements(), 4u);
    EXPECT_FALSE(conn_->flags().broken.load());
    EXPECT_TRUE(conn_->is_reusable());
  }
  EXPECT_EQ(query_value(*conn_, "SELECT count(*) FROM pg_prepared_statements"), "5");  // and this one
  // The settings were local to the committed transaction.
  EXPECT_EQ(query_value(*conn_, "SELECT current_setting('vorel.user', true)"), "");
  EXPECT_EQ(count_rows(), "2");
}

TEST_F(StatementGroup, AFailingMemberRollsTheWholeGroupBackAndLeavesTheConnectionUsable) {
  const std::string insert = fmt::format("INSERT INTO {} (id) VALUES ($1)", table_);
  std::vector<std::int64_t> never;
  std::vector<GroupStatement> group{
      {insert, {{"1", oid::int8}}, {}, std::nullopt},
      {insert, {{"1", oid::int8}}, {}, std::nullopt},
      {insert, {{"2", oid::int8}}, collect(never), std::nullopt},
  };
  std::uint64_t rows = 0;
  auto ran = run_statement_group(*conn_, opening(), true, group, rows, soon());
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, GroupError::Kind::statement_failed);
  const auto error = group_error_to_exec(ran.error());
  ASSERT_NE(error.db_failure(), nullptr);
  EXPECT_EQ(error.db_failure()->kind, ir::DbErrorKind::unique_violation);
  EXPECT_EQ(error.db_failure()->table->view(), table_);
  EXPECT_EQ(group[0].rows_affected, 1u);
  EXPECT_EQ(group[2].rows_affected, std::nullopt);
  EXPECT_EQ(conn_->cached_statements(), 0u);  // emptied after a failed statement
  EXPECT_FALSE(conn_->flags().broken.load());
  EXPECT_TRUE(conn_->is_reusable());
  EXPECT_EQ(count_rows(), "0");
  // The next group prepares afresh and works.
  std::vector<GroupStatement> again{{insert, {{"3", oid::int8}}, {}, std::nullopt}};
  ASSERT_TRUE(run_statement_group(*conn_, opening(), true, again, rows, soon()));
  EXPECT_EQ(count_rows(), "1");
  // The server holds exactly the statements the cache names: the failed group's are gone.
  const auto held = query_value(*conn_, "SELECT count(*) FROM pg_prepared_statements");
  ASSERT_TRUE(held);
  EXPECT_EQ(std::stoul(*held), conn_->cached_statements());
}

TEST_F(StatementGroup, AHandlerFailureAfterTheWritesCommitsNothing) {
  // The statement's write succeeds on the server; its rows then fail to decode here. The COMMIT
  // must not be in the pipeline, or the write would be kept while the request reports a failure.
  const std::string insert = fmt::format("INSERT INTO {} (id) VALUES ($1), ($2) RETURNING id", table_);
  const ir::ExecError refusal = ir::ExecError::Evaluation{ir::SharedText("column `c1`: out of range")};
  int calls = 0;
  std::vector<GroupStatement> group{
      {insert, {{"1", oid::int8}, {"2", oid::int8}},
       [&](const PgRow&) -> std::expected<RowAnswer, ir::ExecError> {
         ++calls;
         return std::unexpected(refusal);
       },
       std::nullopt},
  };
  std::uint64_t rows = 0;
  auto ran = run_statement_group(*conn_, opening(), true, group, rows, soon());
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, GroupError::Kind::handler_failed);
  EXPECT_EQ(group_error_to_exec(ran.error()).text(), refusal.text());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rows, 1u);
  EXPECT_TRUE(conn_->is_reusable());
  EXPECT_EQ(count_rows(), "0");
}

TEST_F(StatementGroup, AStoppingHandlerSkipsTheRestOfItsRowsOnly) {
  std::vector<std::int64_t> later;
  int first_calls = 0;
  std::vector<GroupStatement> group{
      {"SELECT g FROM generate_series(1, 5) g", {},
       [&](const PgRow&) -> std::expected<RowAnswer, ir::ExecError> {
         ++first_calls;
         return RowAnswer::stop;
       },
       std::nullopt},
      {"SELECT 7::int8", {}, collect(later), std::nullopt},
  };
  std::uint64_t rows = 0;
  ASSERT_TRUE(run_statement_group(*conn_, {}, false, group, rows, soon()));
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(later, std::vector<std::int64_t>{7});
  EXPECT_EQ(rows, 2u);
}

TEST_F(StatementGroup, RefusesAParameterWithANulCharacterBeforeSendingAnything) {
  const std::string insert = fmt::format("INSERT INTO {} (id) VALUES ($1)", table_);
  std::vector<GroupStatement> group{
      {insert, {{"5", oid::int8}}, {}, std::nullopt},
      {"SELECT $1::text", {{std::string("a\0b", 3), oid::text}}, {}, std::nullopt},
  };
  std::uint64_t rows = 0;
  auto ran = run_statement_group(*conn_, opening(), true, group, rows, soon());
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, GroupError::Kind::statement_failed);
  EXPECT_EQ(group_error_to_exec(ran.error()).text(),
            "backend error: parameter $1 holds a NUL character, which the server cannot store in text");
  EXPECT_TRUE(conn_->is_reusable());
  EXPECT_EQ(conn_->cached_statements(), 0u);
  EXPECT_EQ(count_rows(), "0");
}

TEST_F(StatementGroup, TheCacheNeverNamesMoreThanItsLimitAndTheServerHoldsNoMore) {
  std::uint64_t rows = 0;
  for (int i = 0; i < 140; ++i) {
    const std::string text = fmt::format("SELECT {}::int8 + $1", i);
    std::vector<GroupStatement> group{{text, {{"1", oid::int8}}, {}, std::nullopt}};
    ASSERT_TRUE(run_statement_group(*conn_, {}, false, group, rows, soon()));
    ASSERT_LE(conn_->cached_statements(), statement_cache_limit);
  }
  const auto held = query_value(*conn_, "SELECT count(*) FROM pg_prepared_statements");
  ASSERT_TRUE(held);
  EXPECT_LE(std::stoi(*held), static_cast<int>(statement_cache_limit) + 1);
  EXPECT_EQ(std::stoul(*held), conn_->cached_statements());
}

TEST_F(StatementGroup, AStalePreparedStatementIsRunOnceMoreInAGroupThatOwnsItsTransaction) {
  const std::string select = fmt::format("SELECT * FROM {}", table_);
  must_run(*conn_, fmt::format("INSERT INTO {} VALUES (1)", table_));
  std::vector<std::int64_t> seen;
  std::vector<GroupStatement> group{{select, {}, collect(seen), std::nullopt}};
  ASSERT_TRUE(run_group_retrying(*conn_, opening(), true, true, group, soon()));
  // The cached plan's result type changes under it: the server refuses it with 0A000.
  must_run(*conn_, fmt::format("ALTER TABLE {} ADD COLUMN extra int", table_));
  seen.clear();
  auto again = run_group_retrying(*conn_, opening(), true, true, group, soon());
  ASSERT_TRUE(again) << group_error_to_exec(again.error()).text();
  EXPECT_EQ(seen, std::vector<std::int64_t>{1});
  // Without a transaction of its own the failure is returned.
  must_run(*conn_, fmt::format("ALTER TABLE {} ADD COLUMN extra2 int", table_));
  auto kept = run_group_retrying(*conn_, {}, false, false, group, soon());
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().client_error->sqlstate, "0A000");
}

TEST_F(StatementGroup, ASecondBeginMarksTheConnectionAsNotReusable) {
  std::uint64_t rows = 0;
  std::vector<PrefixStatement> begin{{"BEGIN", {}}};
  ASSERT_TRUE(run_statement_group(*conn_, begin, false, {}, rows, soon()));
  EXPECT_FALSE(conn_->flags().in_transaction.load());
  ASSERT_TRUE(run_statement_group(*conn_, begin, false, {}, rows, soon()));  // draws the 25001 warning
  EXPECT_TRUE(conn_->flags().in_transaction.load());
  must_run(*conn_, "ROLLBACK");
  EXPECT_FALSE(conn_->is_reusable());  // the mark stays for good
}

TEST_F(StatementGroup, ADeadlineCancelsTheServersWorkAndGivesTheConnectionUp) {
  auto watcher = testing::open_plain(*test_server());
  const int pid = conn_->backend_pid();
  std::vector<GroupStatement> group{{"SELECT pg_sleep(60)", {}, {}, std::nullopt}};
  std::uint64_t rows = 0;
  const auto start = sql::PoolClock::now();
  auto ran = run_statement_group(*conn_, {}, false, group, rows, start + 300ms);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, GroupError::Kind::deadline_expired);
  EXPECT_EQ(group_error_to_exec(ran.error()).text(), "statement timed out");
  EXPECT_LT(sql::PoolClock::now() - start, 10s);
  EXPECT_TRUE(conn_->flags().broken.load());
  EXPECT_FALSE(conn_->is_open());
  // The server stopped the sleep: the backend is gone or no longer running it.
  EXPECT_TRUE(testing::wait_for_value(
      watcher, fmt::format("SELECT count(*) FROM pg_stat_activity WHERE pid = {} AND state = 'active'", pid), "0"));
  conn_.reset();
}

TEST_F(StatementGroup, AConnectionKilledMidStatementIsReportedAsLost) {
  auto killer = testing::open_plain(*test_server());
  const int pid = conn_->backend_pid();
  std::thread kill([&] {
    ASSERT_TRUE(testing::wait_for_value(
        killer,
        fmt::format("SELECT count(*) FROM pg_stat_activity WHERE pid = {} AND query LIKE 'SELECT pg_sleep%'", pid),
        "1"));
    EXPECT_EQ(query_value(killer, fmt::format("SELECT pg_terminate_backend({})::int4", pid)), "1");
  });
  std::vector<GroupStatement> group{{"SELECT pg_sleep(30)", {}, {}, std::nullopt}};
  std::uint64_t rows = 0;
  auto ran = run_statement_group(*conn_, opening(), true, group, rows, soon());
  kill.join();
  ASSERT_FALSE(ran);
  const auto error = group_error_to_exec(ran.error());
  EXPECT_EQ(error.kind(), ir::ExecError::Kind::connection_lost) << error.text();
  EXPECT_FALSE(conn_->is_reusable());
  conn_.reset();
}

}  // namespace
}  // namespace vorel::postgres
