#include <vorel/postgres/pg_query.hpp>

#include <gtest/gtest.h>


#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using namespace std::chrono_literals;

Deadline soon() { return sql::PoolClock::now() + 20s; }

TEST(PgQueryOneUntil, ReturnsTheOneRowAndRefusesAnyOtherCount) {
  VDE_REQUIRE_PG_SERVER();
  auto conn = testing::open_plain(*testing::test_server());
  auto row = pg_query_one_until(conn, "SELECT $1::text, NULL::int8", {{"abc", oid::text}}, soon());
  ASSERT_TRUE(row) << query_failure_text(row.error());
  ASSERT_EQ(row->values.size(), 2u);
  EXPECT_EQ(row->values[0], "abc");
  EXPECT_EQ(row->values[1], std::nullopt);
  EXPECT_EQ(row->types, (std::vector<std::uint32_t>{oid::text, oid::int8}));
  for (const std::string_view text : {"SELECT 1 WHERE false", "SELECT g FROM generate_series(1, 2) g"}) {
    auto refused = pg_query_one_until(conn, text, {}, soon());
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(query_failure_text(refused.error()), "query returned an unexpected number of rows");
  }
  auto server_error = pg_query_one_until(conn, "SELECT 1/0", {}, soon());
  ASSERT_FALSE(server_error);
  EXPECT_EQ(server_error.error().error->sqlstate, "22012");
  // A NUL in the text fails before anything is sent; the connection stays usable.
  auto nul = pg_query_until(conn, std::string_view("SELECT 1\0", 9), {}, soon());
  ASSERT_FALSE(nul);
  EXPECT_TRUE(conn.is_reusable());
  EXPECT_EQ(pg_query_until(conn, "SELECT 1", {}, soon())->size(), 1u);
}

TEST(PgQueryOneUntil, APassedDeadlineGivesTheConnectionUp) {
  VDE_REQUIRE_PG_SERVER();
  auto conn = testing::open_plain(*testing::test_server());
  auto late = pg_query_one_until(conn, "SELECT pg_sleep(30)", {}, sql::PoolClock::now() + 200ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(query_failure_text(late.error()), "PostgreSQL query deadline expired");
  EXPECT_TRUE(conn.flags().broken.load());
  EXPECT_FALSE(conn.is_reusable());
}

TEST(PgBatchUntil, RunsEveryStatementOfTheTextAndStopsAtTheFirstFailure) {
  VDE_REQUIRE_PG_SERVER();
  auto conn = testing::open_plain(*testing::test_server());
  ASSERT_TRUE(pg_batch_until(conn, "SET TimeZone = 'Europe/Paris'; SET DateStyle = 'SQL, DMY'", soon()));
  EXPECT_EQ(testing::query_value(conn, "SHOW TimeZone"), "Europe/Paris");
  EXPECT_EQ(testing::query_value(conn, "SHOW DateStyle"), "SQL, DMY");
  auto failed = pg_batch_until(conn, "SET TimeZone = 'UTC'; SELECT 1/0; SET DateStyle = 'ISO, YMD'", soon());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().error->sqlstate, "22012");
  EXPECT_EQ(testing::query_value(conn, "SHOW TimeZone"), "Europe/Paris");  // one transaction, rolled back
  EXPECT_EQ(testing::query_value(conn, "SHOW DateStyle"), "SQL, DMY");
  EXPECT_TRUE(conn.is_reusable());
}

TEST(PgBatchUntil, APassedDeadlineGivesTheConnectionUpWithItsText) {
  VDE_REQUIRE_PG_SERVER();
  auto conn = testing::open_plain(*testing::test_server());
  auto late = pg_batch_until(conn, "SELECT pg_sleep(30)", sql::PoolClock::now() + 200ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(command_failure_text(late.error()), "PostgreSQL command deadline expired");
  EXPECT_FALSE(conn.is_open());
  EXPECT_TRUE(conn.flags().broken.load());
}

}  // namespace
}  // namespace vorel::postgres
