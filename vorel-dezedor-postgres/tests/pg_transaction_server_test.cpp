#include <vorel/postgres/pg_transaction.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vorel/sql/finalize.hpp>


#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using namespace std::chrono_literals;
using testing::must_run;
using testing::query_value;
using testing::test_server;

class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    VDE_REQUIRE_PG_SERVER();
    auto pool = testing::open_plain_pool(*test_server(), 2);
    ASSERT_TRUE(pool) << pool.error().text();
    pool_ = *pool;
    side_.emplace(testing::open_plain(*test_server()));
    table_ = fmt::format("tx_t_{}", side_->backend_pid());
    must_run(*side_, fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY)", table_));
  }
  void TearDown() override {
    if (side_) must_run(*side_, fmt::format("DROP TABLE IF EXISTS {}", table_));
  }
  PgTransaction make(std::uint64_t timeout_ms = 10'000, std::optional<Deadline> deadline = std::nullopt) {
    auto conn = pg_checkout(*pool_);
    EXPECT_TRUE(conn);
    return PgTransaction(std::move(*conn), SessionIdentity{"bob", "[]", ""}, timeout_ms, deadline);
  }
  std::string insert() const { return fmt::format("INSERT INTO {} VALUES ($1)", table_); }
  std::string count_rows() { return query_value(*side_, fmt::format("SELECT count(*) FROM {}", table_)).value_or("?"); }

  std::shared_ptr<PgPool> pool_;
  std::optional<PgConn> side_;
  std::string table_;
};

TEST_F(Transaction, AStatementOutsideABegunTransactionCommitsOnItsOwn) {
  auto tx = make();
  auto affected = tx.execute(insert(), {{"1", oid::int8}});
  ASSERT_TRUE(affected) << affected.error().text();
  EXPECT_EQ(*affected, 1u);
  EXPECT_FALSE(tx.is_open());
  EXPECT_EQ(count_rows(), "1");
  EXPECT_TRUE(tx.connection().is_reusable());
}

TEST_F(Transaction, TheSettingsOfABegunTransactionTravelWithItsFirstStatement) {
  auto tx = make(1500);
  ASSERT_TRUE(tx.begin(IsolationLevel::serializable));
  std::vector<std::string> seen;
  QueryItem item{"SELECT current_setting('vorel.user') || ' ' || current_setting('statement_timeout') || ' ' || "
                 "current_setting('transaction_isolation')",
                 {},
                 [&](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
                   seen.emplace_back(row.text_value(0).value_or("?"));
                   return RowAnswer::proceed;
                 }};
  ASSERT_TRUE(tx.query(std::span(&item, 1)));
  ASSERT_TRUE(tx.query(std::span(&item, 1)));  // no second BEGIN: no 25001 mark
  EXPECT_EQ(seen, (std::vector<std::string>{"bob 1500ms serializable", "bob 1500ms serializable"}));
  ASSERT_TRUE(tx.commit());
  EXPECT_FALSE(tx.connection().flags().in_transaction.load());
  EXPECT_TRUE(tx.connection().is_reusable());
}

TEST_F(Transaction, ACommitAfterAFailedStatementNeverReportsSuccess) {
  auto tx = make();
  ASSERT_TRUE(tx.begin());
  ASSERT_TRUE(tx.execute(insert(), {{"1", oid::int8}}));
  auto duplicate = tx.execute(insert(), {{"1", oid::int8}});
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().db_failure()->kind, ir::DbErrorKind::unique_violation);
  auto committed = tx.commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().db_failure()->statement, ir::DbStatement::commit);
  EXPECT_EQ(count_rows(), "0");
  EXPECT_TRUE(tx.connection().is_reusable());
}

TEST_F(Transaction, BeginThenCommitSendsNothingAndDroppingAnOpenTransactionRollsItBack) {
  {
    auto tx = make();
    ASSERT_TRUE(tx.begin());
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(tx.connection().cached_statements(), 0u);  // the opening never went out
  }
  {
    auto tx = make();
    ASSERT_TRUE(tx.begin());
    ASSERT_TRUE(tx.execute(insert(), {{"7", oid::int8}}));
  }
  EXPECT_EQ(count_rows(), "0");
  // The rollback left the connection clean, so the pool kept it.
  EXPECT_EQ(pool_->stats(), (sql::PoolStats{0, 1, 0}));
}

TEST_F(Transaction, TheServerStopsAStatementAtTheStatementTimeout) {
  auto tx = make(200);
  const auto start = sql::PoolClock::now();
  auto slept = tx.execute("SELECT pg_sleep(20)", {});
  ASSERT_FALSE(slept);
  EXPECT_EQ(slept.error().text(), "statement timed out");
  EXPECT_LT(sql::PoolClock::now() - start, 5s);
  EXPECT_TRUE(tx.connection().is_reusable());  // the server cancelled it; nothing was given up
}

TEST_F(Transaction, TheRequestsDeadlineBoundsTheStatementTimeout) {
  auto tx = make(60'000, sql::PoolClock::now() + 300ms);
  const auto start = sql::PoolClock::now();
  auto slept = tx.execute("SELECT pg_sleep(20)", {});
  ASSERT_FALSE(slept);
  EXPECT_EQ(slept.error().kind(), ir::ExecError::Kind::timeout);
  EXPECT_LT(sql::PoolClock::now() - start, 5s);
}

TEST_F(Transaction, ACommitDeadlineAlreadyPassedSendsNothingAndGivesTheConnectionUp) {
  auto tx = make();
  ASSERT_TRUE(tx.begin());
  ASSERT_TRUE(tx.execute(insert(), {{"3", oid::int8}}));
  tx.set_commit_deadline(sql::PoolClock::now());
  auto committed = tx.commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind(), ir::ExecError::Kind::timeout);
  EXPECT_FALSE(tx.connection().is_open());
  EXPECT_TRUE(testing::wait_for_value(*side_, fmt::format("SELECT count(*) FROM {}", table_), "0"));
}

TEST_F(Transaction, ACommitDeadlineAheadCommits) {
  auto tx = make();
  ASSERT_TRUE(tx.begin());
  ASSERT_TRUE(tx.execute(insert(), {{"4", oid::int8}}));
  tx.set_commit_deadline(sql::PoolClock::now() + 10s);
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(count_rows(), "1");
}

TEST_F(Transaction, ABatchThatEndsTheTransactionCommitsOnlyWhenEveryRowWasTaken) {
  const std::string select = fmt::format("SELECT id FROM {}", table_);
  for (const bool handler_fails : {false, true}) {
    SCOPED_TRACE(handler_fails);
    auto tx = make();
    ASSERT_TRUE(tx.begin());
    ASSERT_TRUE(tx.execute(insert(), {{handler_fails ? "20" : "10", oid::int8}}));
    QueryItem item{select, {}, [&](const PgRow&) -> std::expected<RowAnswer, ir::ExecError> {
                     if (handler_fails) return std::unexpected(ir::ExecError(ir::ExecError::Evaluation{ir::SharedText("bad row")}));
                     return RowAnswer::proceed;
                   }};
    auto ran = tx.query_batch(std::span(&item, 1), true);
    EXPECT_EQ(ran.has_value(), !handler_fails);
    EXPECT_FALSE(tx.is_open());
    // The batch ended the transaction: commit and rollback send nothing and succeed.
    EXPECT_TRUE(tx.commit());
    EXPECT_TRUE(tx.rollback());
    EXPECT_TRUE(tx.connection().is_reusable());
  }
  EXPECT_EQ(query_value(*side_, fmt::format("SELECT string_agg(id::text, ',') FROM {}", table_)), "10");
}

TEST_F(Transaction, ATrackedReadIsHeldToItsRowAndByteBudgets) {
  auto tx = make();
  ASSERT_TRUE(tx.begin_read_only());
  tx.set_tracked(TrackedBudget{100, 1'000'000, sql::PoolClock::now() + std::chrono::seconds(20)});
  // A tracked read runs no writes, and refuses them before sending anything.
  auto write = tx.execute(insert(), {{"1", oid::int8}});
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "unsupported: change tracking requires a read-only fragment");
  EXPECT_EQ(tx.connection().cached_statements(), 0u);

  std::uint64_t handed = 0;
  auto counting = [&](const PgRow&) -> std::expected<RowAnswer, ir::ExecError> {
    ++handed;
    return RowAnswer::proceed;
  };
  QueryItem too_many{"SELECT g FROM generate_series(1, $1::int4) g", {{"101", oid::int4}}, counting, false, 1};
  auto refused = tx.query(std::span(&too_many, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "query too expensive: tracked result rows");
  EXPECT_EQ(handed, 0u);  // the statement itself never ran

  QueryItem exactly{"SELECT g FROM generate_series(1, $1::int4) g", {{"100", oid::int4}}, counting, false, 1};
  ASSERT_TRUE(tx.query(std::span(&exactly, 1)));
  EXPECT_EQ(handed, 100u);
  EXPECT_EQ(tx.tracked()->rows_left, 0u);

  // Three columns, one row whose JSON text {"a":1,"b":2,"c":3} is 19 bytes: 19 + 3 * 64 + 32.
  const std::uint64_t bytes_before = tx.tracked()->bytes_left;
  QueryItem none{"SELECT 1 AS a, 2 AS b, 3 AS c WHERE false", {}, counting, false, 3};
  ASSERT_TRUE(tx.query(std::span(&none, 1)));
  EXPECT_EQ(tx.tracked()->bytes_left, bytes_before);  // an empty result costs nothing
  tx.set_tracked(TrackedBudget{1, bytes_before, tx.tracked()->deadline});
  QueryItem one{"SELECT 1 AS a, 2 AS b, 3 AS c", {}, counting, false, 3};
  ASSERT_TRUE(tx.query(std::span(&one, 1)));
  EXPECT_EQ(bytes_before - tx.tracked()->bytes_left, 243u);
  tx.set_tracked(TrackedBudget{10, 242, tx.tracked()->deadline});
  auto too_wide = tx.query(std::span(&one, 1));
  ASSERT_FALSE(too_wide);
  EXPECT_EQ(too_wide.error().text(), "query too expensive: tracked result bytes");
  EXPECT_TRUE(tx.rollback());
}

TEST_F(Transaction, ARequestsTransactionCarriesItsIdentityAndItsDatabasesTimeout) {
  PgRequestIdentity request;
  request.statement_timeouts.emplace("orders", std::chrono::milliseconds(2500));
  request.default_statement_timeout = std::chrono::seconds(9);
  request.user = "carol";
  request.roles = {"b", "a\"x"};
  auto conn = pg_checkout(*pool_);
  ASSERT_TRUE(conn);
  auto tx = make_pg_transaction(std::move(*conn), "orders", request);
  std::string seen;
  QueryItem item{"SELECT current_setting('vorel.user') || '|' || current_setting('vorel.roles') || '|' || "
                 "current_setting('vorel.issuer') || '|' || current_setting('statement_timeout')",
                 {},
                 [&](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
                   seen = std::string(row.text_value(0).value_or("?"));
                   return RowAnswer::proceed;
                 }};
  ASSERT_TRUE(tx->query(std::span(&item, 1)));
  EXPECT_EQ(seen, "carol|[\"a\\\"x\",\"b\"]||2500ms");
}

TEST_F(Transaction, RunsStatementsRenderedInThePostgresDialect) {
  auto make_insert = [&](std::int64_t id) {
    sql::Statement statement = sql::Statement::from_string(fmt::format("INSERT INTO {} VALUES (", table_));
    statement.push_piece(ir::Value::int64(id));
    statement.push_str(")");
    return sql::finalize_statement(statement, sql::postgres_dialect()).value();
  };
  auto tx = make();
  ASSERT_TRUE(tx.begin());
  const auto first = make_insert(41);
  EXPECT_EQ(first.sql, fmt::format("INSERT INTO {} VALUES ($1)", table_));
  ASSERT_TRUE(tx.execute_bound(first));
  ASSERT_TRUE(tx.execute_bound(make_insert(42)));
  sql::Statement select = sql::Statement::from_string(fmt::format("SELECT id FROM {} WHERE id >= ", table_));
  select.push_piece(ir::Value::int64(42));
  const auto bound = sql::finalize_statement(select, sql::postgres_dialect()).value();
  std::vector<std::int64_t> seen;
  BoundQuery item{&bound, [&](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
                    seen.push_back(row.int_value(0).value_or(-1));
                    return RowAnswer::proceed;
                  },
                  1};
  ASSERT_TRUE(tx.query_bound(std::span(&item, 1), true));
  EXPECT_EQ(seen, std::vector<std::int64_t>{42});
  EXPECT_EQ(count_rows(), "2");
}

TEST_F(Transaction, ValuesAreConvertedBeforeAnythingIsSent) {
  auto tx = make();
  ASSERT_TRUE(tx.begin());
  const std::vector<ir::Value> values{ir::Value::int64(1), ir::Value(ir::Value::Storage(ir::RowValue{}))};
  auto refused = tx.execute_values(fmt::format("INSERT INTO {} VALUES ($1), ($2)", table_), values);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "unsupported: a nested row as a value");
  EXPECT_EQ(tx.connection().cached_statements(), 0u);
  const std::vector<ir::Value> fine{ir::Value::int64(5)};
  auto inserted = tx.execute_values(insert(), fine);
  ASSERT_TRUE(inserted) << inserted.error().text();
  EXPECT_EQ(*inserted, 1u);
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(count_rows(), "1");
}

}  // namespace
}  // namespace vorel::postgres
