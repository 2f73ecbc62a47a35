// Running lowered reads against a scripted connection: which statements run in which order, where
// the count comes from, the walk checks, row shaping and the renaming of generated aliases.
#include <gtest/gtest.h>

#include <vorel/ir/ir_text.hpp>
#include <vorel/sql/row_shape.hpp>
#include <vorel/sql/run_read.hpp>

#include "recording_connection.hpp"

namespace vorel::sql::testing {
namespace {

using Row = std::vector<ir::Value>;
using Rows = std::vector<Row>;

ir::IrType int64_type() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)); }
ir::IrType string_type() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)); }

ColumnShape value_shape(std::string name, std::size_t position, ir::IrType type = int64_type()) {
  return {ValueShape{std::move(type), std::move(name), position}};
}

// A read of "rows" with two outputs, Id (c1) and Name (c2).
LoweredRead plain_read() {
  LoweredRead read;
  read.rows = Statement::from_string("rows");
  read.shapes = {value_shape("Id", 0), value_shape("Name", 1, string_type())};
  read.column_count = 2;
  return read;
}

TraverseCheck guard(std::string sql, bool ordered = false) {
  return TraverseCheck{Statement::from_string(std::move(sql)), 10, 10, 5, 3, ordered};
}

struct Run {
  std::expected<std::optional<std::int64_t>, ir::ExecError> result;
  Rows rows;
  std::vector<std::string> statements;
};

Run run(RecordingConnection& connection, const LoweredRead& read, const std::optional<LockStatement>& lock = {},
        bool snapshot = false) {
  Run out;
  std::vector<CountSlot> counts;
  const RowSink sink = [&out](Row&& row) -> std::expected<void, ir::ExecError> {
    out.rows.push_back(std::move(row));
    return {};
  };
  out.result = run_lowered_read(connection, lock, read, read.count, counts, snapshot, sink);
  for (const auto& r : connection.log) out.statements.push_back(r.sql);
  return out;
}

std::string error_text(const Run& r) { return r.result ? "ok" : r.result.error().text(); }

TEST(RunLoweredRead, GuardRowsAgainstTheirLimits) {
  using V = std::optional<std::int64_t>;
  struct Case {
    std::string name;
    std::vector<V> row;
    bool ordered;
    std::optional<ir::ExecError::Kind> kind;
    std::string message;
  };
  const auto n = [](V v) { return v ? ir::Value::int64(*v) : ir::Value(); };
  const Case cases[] = {
      {"at every limit", {3, 10, 10}, false, std::nullopt, ""},
      {"one step deeper", {4, 10, 10}, false, ir::ExecError::Kind::query_too_expensive,
       "a hierarchy walk reaches a node more than 3 steps away (limit `limits.max_traverse_depth`); give a maximum "
       "distance or raise it"},
      {"a null depth still tests keys", {std::nullopt, 11, 10}, false, ir::ExecError::Kind::query_too_expensive,
       "a hierarchy walk reaches more than 10 keys; raise `limits.max_traverse_nodes`"},
      {"keys and rows over: keys reported", {1, 11, 11}, false, ir::ExecError::Kind::query_too_expensive,
       "a hierarchy walk reaches more than 10 keys; raise `limits.max_traverse_nodes`"},
      {"rows over", {1, 10, 11}, false, ir::ExecError::Kind::query_too_expensive,
       "a hierarchy walk outputs more than 10 rows; raise `limits.max_traverse_rows`"},
      {"repeated key under a key limit: the limit", {1, 11, 1, 1}, true, ir::ExecError::Kind::query_too_expensive,
       "a hierarchy walk reaches more than 10 keys; raise `limits.max_traverse_nodes`"},
      {"repeated key alone", {1, 2, 2, 1}, true, ir::ExecError::Kind::evaluation,
       "Traverse plan#5: an ordered walk reaches a node key held by more than one row, or a start node again, so the "
       "nodes do not form a tree"},
      {"no repeated key", {1, 2, 2, 0}, true, std::nullopt, ""},
      {"all null", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, true, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    RecordingConnection connection(sqlite_dialect());
    Row row;
    for (auto v : c.row) row.push_back(n(v));
    connection.answer_rows({row});
    auto read = plain_read();
    read.traverse_checks = {guard("walk statistics", c.ordered)};
    auto out = run(connection, read);
    ASSERT_EQ(connection.column_counts.front(), c.ordered ? 4u : 3u) << c.name;
    if (!c.kind) {
      EXPECT_TRUE(out.result.has_value()) << c.name << ": " << error_text(out);
      EXPECT_EQ(out.statements, (std::vector<std::string>{"walk statistics", "rows"})) << c.name;
      continue;
    }
    ASSERT_FALSE(out.result.has_value()) << c.name;
    EXPECT_EQ(out.result.error().kind(), *c.kind) << c.name;
    EXPECT_NE(out.result.error().text().find(c.message), std::string::npos) << c.name << ": " << error_text(out);
    EXPECT_EQ(out.statements, (std::vector<std::string>{"walk statistics"})) << c.name << ": the rows never run";
  }
}

TEST(RunLoweredRead, WhereTheCountComesFrom) {
  struct Case {
    std::string name;
    bool count_in_rows;
    bool separately;
    bool known_empty;
    Rows rows_answer;
    std::vector<std::string> statements;
    std::optional<std::int64_t> count;
    std::size_t rows_out;
  };
  const Case cases[] = {
      {"count in rows, page with rows", true, false, false,
       {{ir::Value::int64(1), ir::Value::string("a"), ir::Value::int64(42)},
        {ir::Value::int64(2), ir::Value::string("b"), ir::Value::int64(42)}},
       {"rows"}, 42, 2},
      {"count in rows, page past the last row", true, false, false, {}, {"rows", "count"}, 7, 0},
      {"count statement beside the rows", false, true, false, {{ir::Value::int64(1), ir::Value::string("a")}},
       {"rows", "count"}, 7, 1},
      {"page known empty: the count alone", true, false, true, {}, {"count"}, 7, 0},
      {"a count the rows do not carry", false, false, false, {{ir::Value::int64(1), ir::Value::string("a")}},
       {"rows", "count"}, 7, 1},
      {"no count asked", false, false, false, {{ir::Value::int64(1), ir::Value::string("a")}}, {"rows"}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    RecordingConnection connection(sqlite_dialect());
    auto read = plain_read();
    if (c.count_in_rows) {
      read.count_index = 2;
      read.column_count = 3;
    }
    read.count_separately = c.separately;
    read.known_empty = c.known_empty;
    if (c.count || c.known_empty) read.count = Statement::from_string("count");
    if (!c.known_empty) connection.answer_rows(c.rows_answer);
    connection.answer_rows({{ir::Value::int64(7)}});
    auto out = run(connection, read);
    ASSERT_TRUE(out.result.has_value()) << c.name << ": " << error_text(out);
    EXPECT_EQ(*out.result, c.count) << c.name;
    EXPECT_EQ(out.statements, c.statements) << c.name;
    EXPECT_EQ(out.rows.size(), c.rows_out) << c.name;
    for (const auto& row : out.rows) EXPECT_EQ(row.size(), 2u) << c.name << ": the count column is no output";
  }
}

TEST(RunLoweredRead, CountStatementMissing) {
  for (const bool count_in_rows : {false, true}) {
    RecordingConnection connection(sqlite_dialect());
    auto read = plain_read();
    if (count_in_rows) read.count_index = 1;
    else read.count_separately = true;
    auto out = run(connection, read);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error().kind(), ir::ExecError::Kind::internal);
    EXPECT_NE(error_text(out).find("count statement missing"), std::string::npos);
    // With a separate count nothing runs; with the count in rows it is missed only when no row came.
    EXPECT_EQ(out.statements.size(), count_in_rows ? 1u : 0u);
  }
}

TEST(RunLoweredRead, LockStatementRunsFirst) {
  LockStatement lock{Statement::from_string("lock"), {int64_type()}};
  {
    // With nothing else to run, lock and rows go together.
    RecordingConnection connection(sqlite_dialect());
    connection.answer_rows({{ir::Value::int64(1)}});
    connection.answer_rows({{ir::Value::int64(1), ir::Value::string("a")}});
    auto out = run(connection, plain_read(), lock);
    ASSERT_TRUE(out.result.has_value()) << error_text(out);
    EXPECT_EQ(*out.result, std::nullopt);
    EXPECT_EQ(out.statements, (std::vector<std::string>{"lock", "rows"}));
    ASSERT_EQ(out.rows.size(), 1u) << "the lock's rows are dropped";
    EXPECT_EQ(out.rows[0][1].text(), "'a'");
  }
  {
    // A walk check runs after the lock and before the rows.
    RecordingConnection connection(sqlite_dialect());
    auto read = plain_read();
    read.traverse_checks = {guard("walk statistics")};
    auto out = run(connection, read, lock);
    ASSERT_TRUE(out.result.has_value()) << error_text(out);
    EXPECT_EQ(out.statements, (std::vector<std::string>{"lock", "walk statistics", "rows"}));
  }
  {
    // A failing lock ends the read.
    RecordingConnection connection(sqlite_dialect());
    connection.answer(ir::ExecError(ir::ExecError::Other{ir::SharedText("lock refused")}));
    auto read = plain_read();
    read.count_separately = true;
    read.count = Statement::from_string("count");
    auto out = run(connection, read, lock);
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.statements, (std::vector<std::string>{"lock"}));
  }
}

// Counts the statements each query_many call was given.
class BatchingConnection : public RecordingConnection {
 public:
  using RecordingConnection::RecordingConnection;
  std::expected<void, ir::ExecError> query_many(std::span<const QueryEntry> entries, bool snapshot) override {
    batches.push_back({entries.size(), snapshot});
    return SqlConnection::query_many(entries, snapshot);
  }
  std::vector<std::pair<std::size_t, bool>> batches;
};

TEST(RunLoweredRead, RowsAndCountShareOneCall) {
  BatchingConnection connection(sqlite_dialect());
  auto read = plain_read();
  read.count_separately = true;
  read.count = Statement::from_string("count");
  connection.answer_rows({{ir::Value::int64(1), ir::Value::string("a")}});
  connection.answer_rows({{ir::Value::int64(9)}});
  auto out = run(connection, read, std::nullopt, true);
  ASSERT_TRUE(out.result.has_value()) << error_text(out);
  EXPECT_EQ(*out.result, 9);
  EXPECT_EQ(connection.batches, (std::vector<std::pair<std::size_t, bool>>{{2, true}}));
}

TEST(QueryMany, StopsAtTheFirstFailure) {
  RecordingConnection connection(sqlite_dialect());
  connection.answer(ir::ExecError(ir::ExecError::Other{ir::SharedText("first fails")}));
  BoundStatement first{"first", {}}, second{"second", {}};
  std::size_t rows = 0;
  const RowSink sink = [&rows](Row&&) -> std::expected<void, ir::ExecError> {
    ++rows;
    return {};
  };
  const std::vector<ir::IrType> columns{int64_type()};
  const QueryEntry entries[] = {{first, columns, sink}, {second, columns, sink}};
  auto done = connection.query_many(entries, true);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "backend error: first fails");
  ASSERT_EQ(connection.log.size(), 1u);
  EXPECT_EQ(connection.log[0].sql, "first");
  // Without a failure every statement runs, in order, each into its own sink.
  RecordingConnection both(sqlite_dialect());
  both.answer_rows({{ir::Value::int64(1)}});
  both.answer_rows({{ir::Value::int64(2)}, {ir::Value::int64(3)}});
  ASSERT_TRUE(both.query_many(entries, false).has_value());
  EXPECT_EQ(rows, 3u);
  ASSERT_EQ(both.log.size(), 2u);
  EXPECT_EQ(both.log[1].sql, "second");
}

TEST(RunLoweredRead, DecodeErrorsNameTheProperty) {
  RecordingConnection connection(sqlite_dialect());
  connection.answer(ir::ExecError(ir::ExecError::Evaluation{ir::SharedText("column `c2`: value x is not a date")}));
  auto out = run(connection, plain_read());
  ASSERT_FALSE(out.result.has_value());
  EXPECT_EQ(out.result.error().kind(), ir::ExecError::Kind::evaluation);
  EXPECT_EQ(error_text(out), "evaluation error: column `Name`: value x is not a date");
}

TEST(RunLoweredRead, NestedPartsAreShapedWithTheirCounts) {
  RecordingConnection connection(sqlite_dialect());
  LoweredRead read;
  read.rows = Statement::from_string("rows");
  NestedDescriptor pets;
  pets.encoding = NestedEncoding::postgres;
  pets.cells = {NestedCell{int64_type(), "Id", std::nullopt}};
  pets.cardinality = 1;
  pets.has_count = true;
  pets.expand_id = 3;
  read.shapes = {value_shape("Id", 0), {NestedShape{"Pets", 1, pets}}};
  read.column_count = 2;
  read.nested_limit = 3;
  connection.answer_rows({{ir::Value::int64(1), ir::Value::string("[[[10],[11]],2]")},
                          {ir::Value::int64(2), ir::Value::string("[[],0]")},
                          {ir::Value::int64(3), ir::Value::string("[[[12]],1]")}});
  std::vector<CountSlot> counts;
  Rows rows;
  const RowSink sink = [&rows](Row&& row) -> std::expected<void, ir::ExecError> {
    rows.push_back(std::move(row));
    return {};
  };
  auto result = run_lowered_read(connection, std::nullopt, read, std::nullopt, counts, false, sink);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].text(), "rows[row(10) row(11)]");
  EXPECT_EQ(counts, (std::vector<CountSlot>{{{0}, 2, 3}, {{1}, 0, 3}, {{2}, 1, 3}}));
  // The nested column travels as text, and the allowance of 3 was used up exactly.
  ASSERT_EQ(connection.column_counts.size(), 1u);
  read.nested_limit = 2;
  RecordingConnection again(sqlite_dialect());
  again.answer_rows({{ir::Value::int64(1), ir::Value::string("[[[10],[11]],2]")},
                     {ir::Value::int64(3), ir::Value::string("[[[12]],1]")}});
  counts.clear();
  rows.clear();
  auto over = run_lowered_read(again, std::nullopt, read, std::nullopt, counts, false, sink);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind(), ir::ExecError::Kind::query_too_expensive);
  EXPECT_EQ(rows.size(), 1u) << "the rows before the failure stay with the caller";
}

TEST(RenameReadColumn, Cases) {
  const std::vector<ColumnShape> outputs{
      value_shape("Id", 0),
      {RowShape{{value_shape("Owner", 2), value_shape("Kind", 3)}, 1}},
      {NestedShape{"Pets", 4, NestedDescriptor{}}},
  };
  using K = ir::ExecError::Kind;
  struct Case {
    ir::ExecError in;
    K kind;
    std::string want;  // the message after renaming
  };
  auto other = [](std::string t) { return ir::ExecError(ir::ExecError::Other{ir::SharedText(t)}); };
  auto evaluation = [](std::string t) { return ir::ExecError(ir::ExecError::Evaluation{ir::SharedText(t)}); };
  const Case cases[] = {
      {other("column `c1`: bad"), K::other, "column `Id`: bad"},
      {evaluation("column `c3`: bad"), K::evaluation, "column `Owner`: bad"},
      {evaluation("column `c4`: bad column `c4`"), K::evaluation, "column `Kind`: bad column `c4`"},
      {evaluation("column `c5`: bad"), K::evaluation, "column `Pets`: bad"},
      {evaluation("column `c+1`: bad"), K::evaluation, "column `c+1`: bad"},
      {evaluation("column `c0`: bad"), K::evaluation, "column `c0`: bad"},
      {evaluation("column `c2`: a presence column names no output"), K::evaluation,
       "column `c2`: a presence column names no output"},
      {evaluation("column `c9`: bad"), K::evaluation, "column `c9`: bad"},
      {evaluation("column `c+`: bad"), K::evaluation, "column `c+`: bad"},
      {evaluation("column `c-1`: bad"), K::evaluation, "column `c-1`: bad"},
      {evaluation("column `c99999999999999999999`: bad"), K::evaluation, "column `c99999999999999999999`: bad"},
      {evaluation("a bad column `c1`"), K::evaluation, "a bad column `c1`"},
      {ir::ExecError(ir::ExecError::Internal{ir::SharedText("column `c1`: bad")}), K::internal, "column `c1`: bad"},
  };
  for (const auto& c : cases) {
    auto out = rename_read_column(c.in, outputs);
    EXPECT_EQ(out.kind(), c.kind) << c.want;
    std::string message;
    if (const auto* e = out.get_if<ir::ExecError::Evaluation>()) message = std::string(e->text.view());
    if (const auto* o = out.get_if<ir::ExecError::Other>()) message = std::string(o->text.view());
    if (const auto* i = out.get_if<ir::ExecError::Internal>()) message = std::string(i->text.view());
    EXPECT_EQ(message, c.want);
  }
}

TEST(RowShaping, JoinedRowsCountsAndTypes) {
  NestedDescriptor counted;
  counted.bare_count = true;
  counted.cardinality = 1;
  NestedDescriptor one_count = counted;
  one_count.cardinality = 0;
  const std::vector<ColumnShape> shapes{
      value_shape("Id", 0),
      {RowShape{{value_shape("Owner", 2), value_shape("Kind", 3, string_type())}, 1}},
      {NestedShape{"PetCount", 4, counted}},
      {NestedShape{"Best", 5, one_count}},
  };
  EXPECT_EQ(read_column_types(shapes, 6, 8),
            (std::vector<ir::IrType>{int64_type(), int64_type(), int64_type(), string_type(), int64_type(), int64_type(),
                                     int64_type(), ir::IrType::null()}));

  std::vector<CountSlot> counts;
  std::uint64_t allowance = 3;
  Row present{ir::Value::int64(1), ir::Value::int64(1), ir::Value::int64(7), ir::Value::string("dog"),
              ir::Value::int64(2), ir::Value::int64(5)};
  auto shaped = shape_flat_row(shapes, present, 0, nullptr, counts, allowance);
  ASSERT_TRUE(shaped.has_value()) << shaped.error().text();
  EXPECT_EQ(ir::Value(ir::Value::Storage(ir::RowValue{*shaped})).text(), "row(1 row(7 'dog') rows[row(2)] row(5))");
  EXPECT_EQ(allowance, 1u) << "each count cell takes one unit";
  EXPECT_TRUE(present[2].is_null()) << "used values are moved out";

  // An absent joined row reads none of its children.
  Row absent{ir::Value::int64(2), ir::Value(), ir::Value::int64(8), ir::Value::string("cat"), ir::Value::int64(0),
             ir::Value()};
  shaped = shape_flat_row(shapes, absent, 1, nullptr, counts, allowance);
  ASSERT_TRUE(shaped.has_value()) << shaped.error().text();
  EXPECT_EQ(ir::Value(ir::Value::Storage(ir::RowValue{*shaped})).text(), "row(2 null rows[row(0)] null)");
  EXPECT_EQ(absent[2].text(), "8");
  EXPECT_EQ(allowance, 0u);

  // The allowance is spent: the next count cell is refused.
  Row third{ir::Value::int64(3), ir::Value(), ir::Value(), ir::Value(), ir::Value::int64(1), ir::Value()};
  shaped = shape_flat_row(shapes, third, 2, nullptr, counts, allowance);
  ASSERT_FALSE(shaped.has_value());
  EXPECT_EQ(shaped.error().kind(), ir::ExecError::Kind::query_too_expensive);
}

}  // namespace
}  // namespace vorel::sql::testing
