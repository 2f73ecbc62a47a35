// The catalog questions a session asks about a table's indexes, and how long the answers are kept.
#include "pg_probes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <unistd.h>

#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using ir::SharedText;
using testing::test_server;

sql::SqlTable table_of(std::string schema, std::string name, std::vector<std::string> columns) {
  sql::SqlTable table;
  table.schema = std::move(schema);
  table.name = std::move(name);
  for (const std::string& column : columns) {
    table.columns.push_back(sql::SqlColumn{.type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)),
                                           .name = SharedText("P" + column),
                                           .stored_name = column});
  }
  return table;
}

std::vector<std::vector<std::string>> names(const std::vector<IndexKeyList>& lists) {
  std::vector<std::vector<std::string>> out;
  for (const IndexKeyList& list : lists) {
    out.emplace_back();
    for (const SharedText& name : list) out.back().emplace_back(name.view());
  }
  return out;
}

TEST(PgIndexKeyLists, EachIndexKeepsItsLeadingPublishedColumns) {
  const sql::SqlTable table = table_of("s", "t", {"a", "b", "c"});
  struct Case {
    std::string_view name;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {"two published columns in index order", {{"b", "a"}}, {{"Pb", "Pa"}}},
      {"an unpublished second column ends the list", {{"a", "x", "b"}}, {{"Pa"}}},
      {"an unpublished first column gives nothing", {{"x", "a"}}, {}},
      {"two indexes on the same columns stay two", {{"c"}, {"c"}}, {{"Pc"}, {"Pc"}}},
      {"an empty row gives nothing", {{}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(pg_index_key_lists(c.rows, table)), c.expected);
  }
}

// This process's schema, so that test processes running at once keep to their own tables.
const std::string schema = fmt::format("pgprobe_{}", ::getpid());

std::string in_schema(std::string text) {
  for (auto at = text.find("@S"); at != std::string::npos; at = text.find("@S", at)) text.replace(at, 2, schema);
  return text;
}

class PgProbes : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!testing::test_server()) return;
    PgConn side = testing::open_plain(*testing::test_server());
    testing::must_run(side, in_schema("DROP SCHEMA IF EXISTS @S CASCADE"));
  }
  void SetUp() override {
    VDE_REQUIRE_PG_SERVER();
    auto pool = testing::open_plain_pool(*test_server(), 2);
    ASSERT_TRUE(pool) << pool.error().text();
    pool_ = *pool;
    PgConn side = testing::open_plain(*test_server());
    testing::must_run(side, in_schema(R"(
DROP SCHEMA IF EXISTS @S CASCADE;
CREATE SCHEMA @S;
CREATE TABLE @S.t (a int8 PRIMARY KEY, b int8, c int8, d int8, e text);
CREATE INDEX t_cb ON @S.t (c, b) INCLUDE (d);
CREATE INDEX t_partial ON @S.t (d) WHERE d > 0;
CREATE INDEX t_expression ON @S.t ((b + 1));
CREATE INDEX t_gin ON @S.t USING gin (to_tsvector('simple', e));
CREATE UNIQUE INDEX t_unique_b ON @S.t (b);
CREATE UNIQUE INDEX t_unique_partial ON @S.t (c) WHERE c > 0;
)"));
  }
  std::shared_ptr<PgPool> pool_;
};

TEST_F(PgProbes, LookupIndexesAndUniqueColumnsComeFromPlainIndexesOnly) {
  PgProbeCaches caches;
  const sql::SqlTable table = table_of(schema, "t", {"a", "b", "c", "d", "e"});
  auto lists = names(caches.index_key_lists(*pool_, table));
  std::ranges::sort(lists);
  // The key (c, b) of t_cb without its included column; no partial, expression or GIN index.
  EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{"Pa"}, {"Pb"}, {"Pc", "Pb"}}));
  ASSERT_TRUE(caches.probe_unique_columns(*pool_, table));
  auto unique = caches.unique_columns(schema + ".t");
  ASSERT_TRUE(unique);
  std::ranges::sort(*unique);
  EXPECT_EQ(*unique, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(caches.index_expiry(schema + ".t"));
  EXPECT_GT(*caches.index_expiry(schema + ".t"), ProbeClock::now() + std::chrono::seconds(290));
  EXPECT_EQ(caches.unique_expiry(schema + ".other"), std::nullopt);
}

TEST_F(PgProbes, FreshAnswersAreKeptAndStaleOnesAskedAgain) {
  const sql::SqlTable table = table_of(schema, "t", {"a"});
  PgProbeCaches kept;
  (void)kept.index_key_lists(*pool_, table);
  (void)kept.index_key_lists(*pool_, table);
  EXPECT_TRUE(kept.probe_unique_columns(*pool_, table));
  EXPECT_TRUE(kept.probe_unique_columns(*pool_, table));
  EXPECT_EQ(kept.queries(), 2u);  // one per kind of question

  PgProbeCaches stale(std::chrono::seconds(0));
  (void)stale.index_key_lists(*pool_, table);
  (void)stale.index_key_lists(*pool_, table);
  EXPECT_EQ(stale.queries(), 2u);
}

TEST_F(PgProbes, AFailedQuestionKeepsNothing) {
  PgProbeCaches caches;
  const sql::SqlTable table = table_of(schema, "t", {"a"});
  pool_->close(sql::PoolClock::now());
  EXPECT_TRUE(caches.index_key_lists(*pool_, table).empty());
  EXPECT_FALSE(caches.probe_unique_columns(*pool_, table));
  EXPECT_EQ(caches.index_expiry(schema + ".t"), std::nullopt);
  EXPECT_EQ(caches.unique_expiry(schema + ".t"), std::nullopt);
}

}  // namespace
}  // namespace vorel::postgres
