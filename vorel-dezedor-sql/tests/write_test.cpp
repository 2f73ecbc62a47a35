#include <vorel/sql/write.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_connection.hpp"

namespace {

using vorel::ir::ExecError;
using vorel::ir::IrType;
using vorel::ir::ScalarKind;
using vorel::ir::ScalarType;
using vorel::ir::SharedText;
using vorel::ir::Value;
using namespace vorel::sql;
using vorel::sql::testing::RecordingConnection;

IrType scalar(ScalarKind kind) { return IrType::of(ScalarType::of(kind)); }

SqlTable items() {
  SqlTable t;
  t.schema = "s";
  t.name = "items";
  t.columns = {
      {scalar(ScalarKind::int64), SharedText("id"), "id", std::nullopt, ColumnStorage::native()},
      {scalar(ScalarKind::string), SharedText("name"), "name", std::nullopt, ColumnStorage::native()},
      {scalar(ScalarKind::duration), SharedText("span"), "span", std::nullopt, ColumnStorage::native()},
  };
  t.key = {"id"};
  t.written = {SharedText("id")};
  t.reference = {SharedText("items"), SharedText("db")};
  return t;
}

WriteCell lit(Value v) { return WriteCell{Statement::from_param(v), v}; }
WriteCell expr(std::string_view sql) { return WriteCell{Statement::from_str(sql), std::nullopt}; }
std::vector<SharedText> names(std::initializer_list<const char*> list) {
  std::vector<SharedText> out;
  for (const char* n : list) out.emplace_back(n);
  return out;
}

struct InsertCase {
  std::string label;
  const Dialect* dialect;
  std::vector<SharedText> columns;
  std::vector<std::vector<WriteCell>> rows;
  std::optional<Statement> gate;
  std::string head;
  std::string source;
  std::size_t params;
};

TEST(InsertStatement, Forms) {
  const auto* pg = &postgres_dialect();
  const auto* lite = &sqlite_dialect();
  const auto* maria = &mariadb_dialect();
  const std::string head = "INSERT INTO \"s\".\"items\" (\"id\", \"name\")";
  const std::vector<InsertCase> cases = {
      {"one row never takes arrays", pg, names({"id", "name"}), {{lit(Value::int64(1)), lit(Value::string("a"))}},
       std::nullopt, head, " VALUES (?, ?)", 2},
      {"constants become one array a column",
       pg,
       names({"id", "name"}),
       {{lit(Value::int64(1)), lit(Value::string("a"))}, {lit(Value::int64(2)), lit(Value::string("b"))}},
       std::nullopt,
       head,
       " SELECT u.a1, u.a2 FROM unnest(?, ?) AS u(a1, a2)",
       2},
      {"other dialects list the rows",
       lite,
       names({"id", "name"}),
       {{lit(Value::int64(1)), lit(Value::string("a"))}, {lit(Value::int64(2)), lit(Value::string("b"))}},
       std::nullopt,
       head,
       " VALUES (?, ?), (?, ?)",
       4},
      {"a computed cell beside a constant falls back",
       pg,
       names({"id", "name"}),
       {{lit(Value::int64(1)), expr("upper('a')")}, {lit(Value::int64(2)), lit(Value::string("b"))}},
       std::nullopt,
       head,
       " VALUES (?, upper('a')), (?, ?)",
       3},
      {"a shared expression stands once",
       pg,
       names({"name", "id"}),
       {{expr("now_text()"), lit(Value::int64(1))}, {expr("now_text()"), lit(Value::int64(2))}},
       std::nullopt,
       "INSERT INTO \"s\".\"items\" (\"name\", \"id\")",
       " SELECT now_text(), u.a1 FROM unnest(?) AS u(a1)",
       1},
      {"a duration column is no array kind",
       pg,
       names({"id", "span"}),
       {{lit(Value::int64(1)), lit(Value(Value::Storage(vorel::ir::Duration{1, 0})))},
        {lit(Value::int64(2)), lit(Value(Value::Storage(vorel::ir::Duration{2, 0})))}},
       std::nullopt,
       "INSERT INTO \"s\".\"items\" (\"id\", \"span\")",
       " VALUES (?, ?), (?, ?)",
       4},
      {"a gated list",
       lite,
       names({"id", "name"}),
       {{lit(Value::int64(1)), lit(Value::string("a"))}, {lit(Value::int64(2)), lit(Value::string("b"))}},
       Statement::from_str("g"),
       head,
       " SELECT * FROM (VALUES (?, ?), (?, ?)) AS v WHERE g",
       4},
      {"no column on PostgreSQL", pg, {}, {{}, {}}, std::nullopt, "INSERT INTO \"s\".\"items\"", " DEFAULT VALUES", 0},
      {"no column on MariaDB", maria, {}, {{}, {}}, std::nullopt, "INSERT INTO `s`.`items` ()", " VALUES (), ()", 0},
  };
  auto table = items();
  for (const auto& c : cases) {
    auto parts = insert_statement(*c.dialect, table, c.columns, c.rows, c.gate ? &*c.gate : nullptr);
    ASSERT_TRUE(parts) << c.label << ": " << parts.error().text();
    EXPECT_EQ(parts->head.debug_text(), c.head) << c.label;
    EXPECT_EQ(parts->source.debug_text(), c.source) << c.label;
    EXPECT_EQ(parts->head.param_count() + parts->source.param_count(), c.params) << c.label;
  }
}

TEST(InsertStatement, Refusals) {
  auto table = items();
  auto gate = Statement::from_str("g");
  std::vector<std::vector<WriteCell>> one_empty_row(1);
  auto gated = insert_statement(postgres_dialect(), table, {}, one_empty_row, &gate);
  ASSERT_FALSE(gated);
  EXPECT_EQ(gated.error().text(), "backend error: an insert of no column cannot be gated");
  auto cols = names({"nope"});
  std::vector<std::vector<WriteCell>> rows = {{lit(Value::int64(1))}};
  auto missing = insert_statement(postgres_dialect(), table, cols, rows, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "internal error: items: no column nope");
}

SourceRows numbered_rows(std::size_t n) {
  SourceRows source{names({"id", "name"}), {}};
  for (std::size_t i = 0; i < n; ++i)
    source.rows.push_back({lit(Value::int64(static_cast<std::int64_t>(i))), lit(Value::string("x"))});
  return source;
}

TEST(RunInsertRows, ChunksStayInsideTheParameterBudget) {
  auto table = items();
  RecordingConnection lite(sqlite_dialect());  // 30000 parameters a statement
  lite.answer_rows({{Value::int64(7), Value::string("x"), Value()}});
  lite.answer_rows({{Value::int64(8), Value::string("y"), Value()}});
  auto done = run_insert_rows(lite, table, numbered_rows(20000));
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_EQ(lite.log.size(), 2u);
  EXPECT_EQ(lite.log[0].params.size(), 30000u);
  EXPECT_EQ(lite.log[1].params.size(), 10000u);
  EXPECT_TRUE(lite.log[0].sql.ends_with(" RETURNING \"id\", \"name\", \"span\"")) << lite.log[0].sql.substr(lite.log[0].sql.size() - 60);
  EXPECT_EQ(lite.column_counts[0], 3u);
  ASSERT_EQ(done->written.size(), 2u);
  EXPECT_EQ(done->written[0], (Row{Value::int64(7)}));
  EXPECT_EQ(done->written[1], (Row{Value::int64(8)}));

  RecordingConnection pg(postgres_dialect());
  ASSERT_TRUE(run_insert_rows(pg, table, numbered_rows(20000)));
  ASSERT_EQ(pg.log.size(), 1u);
  EXPECT_EQ(pg.log[0].params.size(), 2u);

  RecordingConnection none(sqlite_dialect());
  ASSERT_TRUE(run_insert_rows(none, table, numbered_rows(0)));
  EXPECT_TRUE(none.log.empty());
}

TEST(RunInsertRows, InsertOfNoColumnRunsOneRowAStatementExceptOnMariaDb) {
  auto table = items();
  SourceRows source{{}, {{}, {}, {}}};
  RecordingConnection pg(postgres_dialect());
  ASSERT_TRUE(run_insert_rows(pg, table, source));
  EXPECT_EQ(pg.log.size(), 3u);
  RecordingConnection maria(mariadb_dialect());
  ASSERT_TRUE(run_insert_rows(maria, table, source));
  ASSERT_EQ(maria.log.size(), 1u);
  EXPECT_TRUE(maria.log[0].sql.starts_with("INSERT INTO `s`.`items` () VALUES (), (), () RETURNING")) << maria.log[0].sql;
}

TEST(RunInsertRows, ErrorsNameThePropertyInsteadOfTheAlias) {
  auto table = items();
  RecordingConnection pg(postgres_dialect());
  pg.answer(ExecError::Evaluation{SharedText("column `c2`: value x is not readable text; declare the property Edm.Binary")});
  auto done = run_insert_rows(pg, table, numbered_rows(1));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(),
            "evaluation error: column `name`: value x is not readable text; declare the property Edm.Binary");
}

TEST(CheckInsertSize, TheLimitItselfPasses) {
  EXPECT_TRUE(check_insert_size(10, 10));
  auto over = check_insert_size(11, 10);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(),
            "query too expensive: an insert of 11 rows is more than 10; split it or raise `limits.max_insert_rows`");
}

TEST(RenameWriteColumn, Cases) {
  auto table = items();
  auto outputs = output_columns(postgres_dialect(), table, std::nullopt);
  ASSERT_TRUE(outputs);
  struct Case {
    ExecError in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {ExecError::Evaluation{SharedText("column `c1`: bad")}, "evaluation error: column `id`: bad"},
      {ExecError::Other{SharedText("column `c3` is wrong")}, "backend error: column `span` is wrong"},
      {ExecError::Evaluation{SharedText("column `c+2`: bad")}, "evaluation error: column `c+2`: bad"},
      {ExecError::Evaluation{SharedText("column `c4`: bad")}, "evaluation error: column `c4`: bad"},
      {ExecError::Evaluation{SharedText("column `c0`: bad")}, "evaluation error: column `c0`: bad"},
      {ExecError::Evaluation{SharedText("column `c-1`: bad")}, "evaluation error: column `c-1`: bad"},
      {ExecError::Conflict{SharedText("column `c1`")}, "conflict: column `c1`"},
  };
  for (const auto& c : cases) EXPECT_EQ(rename_write_column(c.in, *outputs).text(), c.out);
}

LoweredWrite by_id(std::int64_t id, bool update) {
  LoweredWrite w;
  w.key_predicate = Statement::from_str("(\"s\".\"items\".\"id\" = ");
  w.key_predicate.push_piece(Value::int64(id));
  w.key_predicate.push_str(")");
  w.returned.push_back({Statement::from_str("\"s\".\"items\".\"id\""), scalar(ScalarKind::int64)});
  if (update) {
    w.returned.push_back({Statement::from_str("\"s\".\"items\".\"id\""), scalar(ScalarKind::int64)});
    w.set_list = Statement::from_str("UPDATE \"s\".\"items\" SET \"name\" = ");
    w.set_list->push_piece(Value::string("new"));
    w.assigned = {SharedText("name")};
  }
  return w;
}

TEST(RunDelete, KnownRowSkipsTheLockingRead) {
  auto table = items();
  for (std::uint64_t affected : {1u, 0u}) {
    RecordingConnection pg(postgres_dialect());
    pg.answer(affected);
    WrittenRows written;
    ASSERT_TRUE(run_delete(pg, table, by_id(5, false), Row{Value::int64(5)}, {}, written));
    ASSERT_EQ(pg.log.size(), 1u);
    EXPECT_EQ(pg.log[0].sql, "DELETE FROM \"s\".\"items\" WHERE (\"s\".\"items\".\"id\" = $1)");
    EXPECT_EQ(written.find(table.reference)->deleted.size(), affected);
  }
}

TEST(RunDelete, ReadsAndLocksFirstOtherwise) {
  auto table = items();
  RecordingConnection pg(postgres_dialect());
  pg.answer_rows({{Value::int64(5)}});
  pg.answer(std::uint64_t{1});
  WrittenRows written;
  ASSERT_TRUE(run_delete(pg, table, by_id(5, false), std::nullopt, {}, written));
  ASSERT_EQ(pg.log.size(), 2u);
  EXPECT_EQ(pg.log[0].sql,
            "SELECT CAST(\"s\".\"items\".\"id\" AS text) FROM \"s\".\"items\" WHERE (\"s\".\"items\".\"id\" = $1) FOR UPDATE");
  EXPECT_TRUE(pg.log[1].sql.starts_with("DELETE FROM"));
  EXPECT_EQ(written.find(table.reference)->deleted, (std::vector<Row>{{Value::int64(5)}}));

  RecordingConnection lite(sqlite_dialect());  // no row locks: a plain read
  ASSERT_TRUE(run_delete(lite, table, by_id(5, false), std::nullopt, {}, written));
  EXPECT_EQ(lite.log[0].sql, "SELECT \"s\".\"items\".\"id\" FROM \"s\".\"items\" WHERE \"s\".\"items\".\"id\" = ?1");
  EXPECT_EQ(lite.log.size(), 1u) << "nothing found, nothing deleted";
}

TEST(RunDelete, FailedChecksDeleteNothing) {
  auto table = items();
  auto with_precondition = by_id(5, false);
  with_precondition.has_precondition = true;
  with_precondition.precondition_index = 1;
  with_precondition.returned.push_back({Statement::from_str("((x) IS TRUE)"), scalar(ScalarKind::boolean)});
  auto by_filter = by_id(5, false);
  by_filter.key_selector = false;
  struct Case {
    std::string label;
    LoweredWrite lowered;
    std::vector<Row> rows;
    WriteLimits limits;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"precondition false", with_precondition, {{Value::int64(5), Value::boolean(false)}}, {},
       "precondition failed on items@db"},
      {"precondition null", with_precondition, {{Value::int64(5), Value()}}, {}, "precondition failed on items@db"},
      {"key selector reaching two rows", by_id(5, false), {{Value::int64(5)}, {Value::int64(5)}}, {},
       "conflict: a key selector matched 2 rows of items@db"},
      {"filter past the cap", by_filter, {{Value::int64(1)}, {Value::int64(2)}, {Value::int64(3)}}, {10000, 2},
       "query too expensive: a write that reaches more than 2 rows of items@db; narrow its filter or raise "
       "`limits.residual_rows`"},
  };
  for (const auto& c : cases) {
    RecordingConnection pg(postgres_dialect());
    pg.answer_rows(c.rows);
    WrittenRows written;
    auto done = run_delete(pg, table, c.lowered, std::nullopt, c.limits, written);
    ASSERT_FALSE(done) << c.label;
    EXPECT_TRUE(done.error().text().starts_with(c.error)) << c.label << ": " << done.error().text();
    EXPECT_EQ(pg.log.size(), 1u) << c.label << ": no DELETE after a failed check";
  }
}

TEST(RunUpdate, RecordsChangesAndReadsOutputBack) {
  auto table = items();
  // MariaDB has no RETURNING on UPDATE: the output is read back by key.
  RecordingConnection maria(mariadb_dialect());
  maria.answer_rows({{Value::int64(5), Value::int64(5)}});
  maria.answer(std::uint64_t{1});
  maria.answer_rows({{Value::int64(5), Value::string("new"), Value()}});
  WrittenRows written;
  auto out = run_update(maria, table, by_id(5, true), std::nullopt, true, {}, written);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(maria.log.size(), 3u);
  EXPECT_TRUE(maria.log[0].sql.ends_with(" FOR UPDATE"));
  EXPECT_EQ(maria.log[1].sql, "UPDATE \"s\".\"items\" SET \"name\" = ? WHERE (\"s\".\"items\".\"id\" = ?)");
  EXPECT_EQ(maria.log[2].sql, "SELECT `id`, `name`, `span` FROM `s`.`items` WHERE `s`.`items`.`id` = ?");
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0][1], Value::string("new"));
  const auto* entry = written.find(table.reference);
  EXPECT_EQ(entry->updated, (std::vector<Row>{{Value::int64(5)}}));
  EXPECT_TRUE(entry->changes.empty()) << "the key did not change";

  // A key that changes is recorded as a before/after pair; PostgreSQL returns the rows itself.
  RecordingConnection pg(postgres_dialect());
  pg.answer_rows({{Value::int64(5), Value::int64(6)}});
  pg.answer_rows({{Value::int64(6), Value::string("new"), Value()}});
  WrittenRows rekeyed;
  auto lowered = by_id(5, true);
  lowered.assigned.push_back(SharedText("id"));
  out = run_update(pg, table, lowered, Row{Value::int64(5)}, true, {}, rekeyed);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(pg.log.size(), 2u) << "assigning a written column always reads first";
  EXPECT_TRUE(pg.log[1].sql.ends_with(" RETURNING \"id\", \"name\", \"span\""));
  ASSERT_EQ(rekeyed.find(table.reference)->changes.size(), 1u);
  EXPECT_EQ(rekeyed.find(table.reference)->changes[0].second, (Row{Value::int64(6)}));
  ASSERT_EQ(out->size(), 1u);
}

TEST(RunUpdate, KnownRowWritesWithoutReading) {
  auto table = items();
  RecordingConnection lite(sqlite_dialect());
  lite.answer(std::uint64_t{1});
  WrittenRows written;
  auto out = run_update(lite, table, by_id(5, true), Row{Value::int64(5)}, false, {}, written);
  ASSERT_TRUE(out);
  ASSERT_EQ(lite.log.size(), 1u);
  EXPECT_FALSE(lite.log[0].query);
  EXPECT_EQ(written.find(table.reference)->updated, (std::vector<Row>{{Value::int64(5)}}));
}

TEST(ReadBackByKey, BatchesKeysUnderTheBudget) {
  auto table = items();
  std::vector<Row> keys;
  for (std::int64_t i = 0; i < 30001; ++i) keys.push_back({Value::int64(i)});
  RecordingConnection lite(sqlite_dialect());  // 30000 parameters, one a key
  lite.answer_rows({{Value::int64(30000), Value::string("last"), Value()}});
  auto out = read_back_by_key(lite, table, keys);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(lite.log.size(), 2u);
  EXPECT_EQ(lite.log[0].params.size(), 30000u);
  EXPECT_EQ(lite.log[1].params.size(), 1u);
  ASSERT_EQ(out->size(), 1u) << "only the key that was found gives a row";
  EXPECT_EQ((*out)[0][1], Value::string("last"));
}

SourceRows upsert_rows(std::initializer_list<std::int64_t> ids) {
  SourceRows source{names({"id", "name"}), {}};
  for (auto id : ids) source.rows.push_back({lit(Value::int64(id)), lit(Value::string("n"))});
  return source;
}

TEST(RunUpsert, DuplicateProbeBindsEachKeyOnce) {
  auto table = items();
  const std::vector<std::string> key = {"id"};
  RecordingConnection lite(sqlite_dialect());
  lite.answer_rows({{Value::int64(1)}});
  WrittenRows written;
  auto out = run_upsert(lite, table, upsert_rows({1, 2, 1}), key, {}, written);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "conflict: two upsert rows share a key of items@db");
  ASSERT_EQ(lite.log.size(), 1u) << "nothing read or written after the probe";
  EXPECT_EQ(lite.log[0].sql,
            "SELECT CASE WHEN EXISTS (SELECT 1 FROM (SELECT ?1 AS k1 UNION ALL SELECT ?2 UNION ALL SELECT ?3) AS v "
            "GROUP BY k1 HAVING COUNT(*) > 1) THEN 1 ELSE 0 END");
  EXPECT_EQ(lite.log[0].params.size(), 3u);

  // A thousand rows bind a thousand parameters, far from the budget.
  SourceRows many{names({"id", "name"}), {}};
  for (std::int64_t i = 0; i < 1000; ++i) many.rows.push_back({lit(Value::int64(i)), lit(Value::string("n"))});
  RecordingConnection big(mariadb_dialect());
  big.answer_rows({{Value::int64(0)}});
  ASSERT_TRUE(run_upsert(big, table, many, key, {}, written));
  EXPECT_EQ(big.log[0].params.size(), 1000u);
  EXPECT_TRUE(big.log[0].sql.ends_with(" FROM DUAL"));
}

TEST(RunUpsert, UpdatesAMatchAndInsertsTheRest) {
  auto table = items();
  const std::vector<std::string> key = {"id"};
  RecordingConnection lite(sqlite_dialect());
  lite.answer_rows({{Value::int64(0)}});                              // probe: no duplicates
  lite.answer_rows({{Value::int64(1)}});                              // row 1 exists
  lite.answer(std::uint64_t{1});                                      // its UPDATE
  lite.answer_rows({{Value::int64(1), Value::string("n"), Value()}});  // read back
  lite.answer_rows({});                                               // row 2 does not exist
  lite.answer_rows({{Value::int64(2), Value::string("n"), Value()}});  // its INSERT ... RETURNING
  WrittenRows written;
  auto out = run_upsert(lite, table, upsert_rows({1, 2}), key, {}, written);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(lite.log.size(), 6u);
  EXPECT_EQ(lite.log[2].sql, "UPDATE \"s\".\"items\" SET \"id\" = ?1, \"name\" = ?2 WHERE ((\"s\".\"items\".\"id\" = ?3))");
  EXPECT_TRUE(lite.log[5].sql.starts_with("INSERT INTO \"s\".\"items\" (\"id\", \"name\") VALUES (?1, ?2) RETURNING"));
  ASSERT_EQ(out->size(), 2u);
  const auto* entry = written.find(table.reference);
  EXPECT_EQ(entry->updated, (std::vector<Row>{{Value::int64(1)}}));
  EXPECT_EQ(entry->inserted, (std::vector<Row>{{Value::int64(2)}}));

  RecordingConnection single(sqlite_dialect());
  ASSERT_TRUE(run_upsert(single, table, upsert_rows({3}), key, {}, written));
  EXPECT_FALSE(single.log[0].sql.starts_with("SELECT CASE")) << "a single row needs no probe";

  RecordingConnection two(sqlite_dialect());
  two.answer_rows({{Value::int64(3)}, {Value::int64(3)}});
  auto conflict = run_upsert(two, table, upsert_rows({3}), key, {}, written);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().text(), "conflict: an upsert key matched 2 rows of items@db");

  const std::vector<std::string> bad_key = {"span"};
  auto missing = run_upsert(two, table, upsert_rows({3}), bad_key, {}, written);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "internal error: upsert key span not in the source");
}

TEST(KeyRowFromConstants, WhichRecordsVouch) {
  auto table = items();
  const std::vector<SelectorItem> selector = {{SharedText("id"), Value::int64(5)}};
  const std::vector<SharedText> assigns_name = {SharedText("name")};
  struct Case {
    std::string label;
    LockedRow record;
    bool update;
    bool vouches;
  };
  auto record = [&](LockedRow::Kind kind, std::int64_t id, std::vector<std::string> columns = {}) {
    return LockedRow{kind, std::move(columns), Row{Value::int64(id)}, table.reference};
  };
  LockedRow other_table = record(LockedRow::Kind::whole, 5);
  other_table.table.database = SharedText("other");
  const std::vector<Case> cases = {
      {"whole row", record(LockedRow::Kind::whole, 5), false, true},
      {"another key", record(LockedRow::Kind::whole, 6), false, false},
      {"another database", other_table, false, false},
      {"empty record", record(LockedRow::Kind::empty, 5), true, false},
      {"columns record on a delete", record(LockedRow::Kind::columns, 5, {"name"}), false, false},
      {"columns record covering the update", record(LockedRow::Kind::columns, 5, {"name"}), true, true},
      {"columns record missing an assigned column", record(LockedRow::Kind::columns, 5, {"span"}), true, false},
  };
  for (const auto& c : cases) {
    std::vector<LockedRow> locked = {c.record};
    auto row = key_row_from_constants(table, selector, locked, c.update, assigns_name);
    EXPECT_EQ(row.has_value(), c.vouches) << c.label;
  }
  const std::vector<SelectorItem> unbound = {{SharedText("id"), std::nullopt}};
  std::vector<LockedRow> locked = {record(LockedRow::Kind::whole, 5)};
  EXPECT_FALSE(key_row_from_constants(table, unbound, locked, false, {}));
}

}  // namespace
