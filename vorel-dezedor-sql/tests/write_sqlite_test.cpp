// The write paths run against a real SQLite database: the statements they build must run, and
// the rows they report must be the rows the database holds afterwards.
#include <vorel/sql/lower_write.hpp>

#include <gtest/gtest.h>

#include "lower_fixture.hpp"
#include "sqlite_connection.hpp"

namespace {

using vorel::ir::SharedText;
using vorel::ir::Value;
using namespace vorel::sql;
using vorel::sql::testing::Fixture;
using vorel::sql::testing::SqliteConnection;
using vorel::sql::testing::type;

std::shared_ptr<SqlTable> people_table() {
  auto t = std::make_shared<SqlTable>();
  t->schema = "main";
  t->name = "people";
  t->columns = {
      {type("int64"), SharedText("Id"), "id", std::nullopt, ColumnStorage::native()},
      {type("string"), SharedText("Name"), "name", std::nullopt, ColumnStorage::native()},
      {type("int64"), SharedText("Age"), "age", std::nullopt, ColumnStorage::native()},
      {type("boolean"), SharedText("Flag"), "flag", std::nullopt, ColumnStorage::bool_texts("Y", "N")},
  };
  t->key = {"Id"};
  t->written = {SharedText("Id")};
  t->reference = {SharedText("People"), SharedText("db")};
  return t;
}

struct SqliteWrites : ::testing::Test {
  void SetUp() override {
    db.exec("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, age INTEGER, flag TEXT)");
    db.exec("INSERT INTO people VALUES (1, 'ann', 40, 'Y'), (2, 'bob', 20, 'N'), (3, 'cy', 35, 'Y')");
  }
  WriteCell lit(Value v) { return WriteCell{Statement::from_param(v), v}; }
  SourceRows rows(std::initializer_list<std::pair<std::int64_t, const char*>> items) {
    SourceRows source{{SharedText("Id"), SharedText("Name")}, {}};
    for (auto [id, name] : items) source.rows.push_back({lit(Value::int64(id)), lit(Value::string(name))});
    return source;
  }
  SqliteConnection db;
  std::shared_ptr<SqlTable> table = people_table();
};

TEST_F(SqliteWrites, InsertsReturnTheStoredRowsAndChunkUnderTheBudget) {
  auto flagged = rows({{10, "dee"}});
  flagged.columns.push_back(SharedText("Flag"));
  flagged.rows[0].push_back(lit(Value::boolean(false)));
  auto inserted = run_insert_rows(db, *table, flagged);
  ASSERT_TRUE(inserted) << inserted.error().text();
  ASSERT_EQ(inserted->returned.size(), 1u);
  EXPECT_EQ(inserted->returned[0][3], Value::boolean(false));
  EXPECT_EQ(db.scalar("SELECT flag FROM people WHERE id = 10"), "N");

  SourceRows many{{SharedText("Id"), SharedText("Name")}, {}};
  for (std::int64_t i = 100; i < 20100; ++i) many.rows.push_back({lit(Value::int64(i)), lit(Value::string("x"))});
  db.statements = 0;
  auto bulk = run_insert_rows(db, *table, many);
  ASSERT_TRUE(bulk) << bulk.error().text();
  EXPECT_EQ(db.statements, 2);
  EXPECT_EQ(bulk->written.size(), 20000u);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM people"), "20004");
}

TEST_F(SqliteWrites, UpsertUpdatesMatchesInsertsTheRestAndRefusesDuplicates) {
  WrittenRows written;
  const std::vector<std::string> key = {"Id"};
  auto dup = run_upsert(db, *table, rows({{5, "e"}, {5, "f"}}), key, {}, written);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "conflict: two upsert rows share a key of People@db");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM people"), "3");

  auto out = run_upsert(db, *table, rows({{1, "anne"}, {4, "dan"}}), key, {}, written);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0][1], Value::string("anne"));
  EXPECT_EQ((*out)[1][1], Value::string("dan"));
  EXPECT_EQ(db.scalar("SELECT name FROM people WHERE id = 1"), "anne");
  EXPECT_EQ(db.scalar("SELECT name FROM people WHERE id = 4"), "dan");
  const auto* entry = written.find(table->reference);
  EXPECT_EQ(entry->updated, (std::vector<Row>{{Value::int64(1)}}));
  EXPECT_EQ(entry->inserted, (std::vector<Row>{{Value::int64(4)}}));

  // Far more rows than a pairwise probe could bind: each key is bound once.
  SourceRows many{{SharedText("Id"), SharedText("Name")}, {}};
  for (std::int64_t i = 1000; i < 1400; ++i) many.rows.push_back({lit(Value::int64(i)), lit(Value::string("m"))});
  auto bulk = run_upsert(db, *table, many, key, {}, written);
  ASSERT_TRUE(bulk) << bulk.error().text();
  EXPECT_EQ(db.scalar("SELECT count(*) FROM people WHERE name = 'm'"), "400");
}

TEST_F(SqliteWrites, UpsertReadsWrittenColumnsInTheirStoredForm) {
  // A written column kept as boolean texts is read as its text and finished into the boolean.
  table->written = {SharedText("Id"), SharedText("Flag")};
  WrittenRows written;
  const std::vector<std::string> key = {"Id"};
  auto out = run_upsert(db, *table, rows({{1, "annie"}}), key, {}, written);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(written.find(table->reference)->updated, (std::vector<Row>{{Value::int64(1), Value::boolean(true)}}));
}

struct PlanWrites : SqliteWrites {
  Fixture f;
  vorel::ir::PlanColumns row_types;
  TableResolver resolve = [this](const vorel::ir::SourceRef&) -> std::shared_ptr<const SqlTable> { return table; };
  LowerCtx ctx() {
    f.target.dialect = &sqlite_dialect();
    return LowerCtx(f.target, f.plan, row_types, f.tables, f.facts);
  }
};

TEST_F(PlanWrites, DeleteByFilterRemovesWhatItReportsAndHonoursTheCap) {
  auto del = f.add(vorel::ir::DeleteNode{std::nullopt, {SharedText("People"), SharedText("db")},
                                         vorel::ir::WhereSelector{f.expr("(gt $Age 30)")}});
  auto c = ctx();
  auto capped = run_write_node(c, db, del, {}, resolve, WriteLimits{.max_affected = 1}, nullptr);
  ASSERT_FALSE(capped);
  EXPECT_TRUE(capped.error().text().starts_with("query too expensive: a write that reaches more than 1 rows"))
      << capped.error().text();
  EXPECT_EQ(db.scalar("SELECT count(*) FROM people"), "3") << "nothing deleted past the cap";

  auto done = run_write_node(c, db, del, {}, resolve, {}, nullptr);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(done->written.find(table->reference)->deleted, (std::vector<Row>{{Value::int64(1)}, {Value::int64(3)}}));
  EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM people"), "2");
}

TEST_F(PlanWrites, UpdateByKeyWritesAndReturnsTheRow) {
  vorel::ir::UpdateNode update;
  update.target = {SharedText("People"), SharedText("db")};
  update.selector = vorel::ir::ByKeySelector{{vorel::ir::KeyExpr{std::nullopt, SharedText("Id"), f.expr("2")}}};
  update.set = {{SharedText("Name"), f.expr("'zed'")}, {SharedText("Flag"), f.expr("true")}};
  update.increments = {{SharedText("Age"), 5}};
  update.returning = vorel::ir::Returning::full;
  auto node = f.add(std::move(update));
  auto c = ctx();
  auto done = run_write_node(c, db, node, {}, resolve, {}, nullptr);
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_EQ(done->rows.size(), 1u);
  EXPECT_EQ(done->rows[0], (Row{Value::int64(2), Value::string("zed"), Value::int64(25), Value::boolean(true)}));
  EXPECT_EQ(db.scalar("SELECT name || ',' || age || ',' || flag FROM people WHERE id = 2"), "zed,25,Y");
  EXPECT_EQ(done->written.find(table->reference)->updated, (std::vector<Row>{{Value::int64(2)}}));
}

TEST_F(PlanWrites, AStoredBooleanTextOfNeitherKindIsRefused) {
  db.exec("UPDATE people SET flag = 'maybe' WHERE id = 3");
  vorel::ir::UpdateNode update;
  update.target = {SharedText("People"), SharedText("db")};
  update.selector = vorel::ir::ByKeySelector{{vorel::ir::KeyExpr{std::nullopt, SharedText("Id"), f.expr("3")}}};
  update.set = {{SharedText("Name"), f.expr("'q'")}};
  update.returning = vorel::ir::Returning::full;
  auto node = f.add(std::move(update));
  auto c = ctx();
  auto done = run_write_node(c, db, node, {}, resolve, {}, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(),
            "evaluation error: column `Flag`: value maybe is neither `Y` nor `N`, the texts of this boolean; correct "
            "the data, or declare the property Edm.String");
}

}  // namespace
