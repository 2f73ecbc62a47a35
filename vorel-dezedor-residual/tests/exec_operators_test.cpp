#include <vorel/residual/operator.hpp>

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "exec_fixture.hpp"

namespace vorel::residual {
namespace {

using testing::column;
using testing::Fixture;
using testing::key;
using testing::row;
using Rows = std::vector<std::string>;

// Input 0: (a int64, b string), five rows with a null and a tie.
ir::PlanId people(Fixture& f) {
  return f.input(0, {column("a", "int64"), column("b", "string")},
                 {row({"3", "'c'"}), row({"1", "'a'"}), row({"null", "'n'"}), row({"2", "'b'"}), row({"1", "'z'"})});
}

ir::Measure measure(ir::MeasureFn::Kind kind, std::optional<ir::ExprId> arg, std::string_view name) {
  ir::Measure m;
  m.func.kind = kind;
  m.arg = arg;
  m.name = ir::SharedText(name);
  return m;
}

struct OperatorCase {
  const char* what;
  std::function<ir::PlanId(Fixture&)> build;
  Rows expected;
};

const OperatorCase operator_cases[] = {
    {"a filter keeps the rows whose predicate is true, not null",
     [](Fixture& f) {
       const auto in = people(f);
       return f.add(ir::FilterNode{in, f.expr("(ge $a 2)")});
     },
     {"3, 'c'", "2, 'b'"}},
    {"a filter whose predicate is null for every row answers the end",
     [](Fixture& f) {
       const auto in = people(f);
       return f.add(ir::FilterNode{in, f.expr("(gt $a null)")});
     },
     {}},
    {"a projection computes its columns in order",
     [](Fixture& f) {
       const auto in = people(f);
       return f.add(ir::ProjectNode{{{ir::SharedText("b"), f.expr("$b")}, {ir::SharedText("c"), f.expr("(add $a 10)")}}, in});
     },
     {"'c', 13", "'a', 11", "'n', null", "'b', 12", "'z', 11"}},
    {"a sort puts nulls first and keeps ties in input order",
     [](Fixture& f) {
       const auto in = people(f);
       return f.add(ir::SortNode{{key(f.expr("$a"))}, in});
     },
     {"null, 'n'", "1, 'a'", "1, 'z'", "2, 'b'", "3, 'c'"}},
    {"nulls last do not follow a descending direction",
     [](Fixture& f) {
       const auto in = people(f);
       return f.add(ir::SortNode{{key(f.expr("$a"), true, true)}, in});
     },
     {"3, 'c'", "2, 'b'", "1, 'a'", "1, 'z'", "null, 'n'"}},
    {"a descending sort with nulls first still starts with the nulls",
     [](Fixture& f) {
       const auto in = people(f);
       return f.add(ir::SortNode{{key(f.expr("$a"), true, false)}, in});
     },
     {"null, 'n'", "3, 'c'", "2, 'b'", "1, 'a'", "1, 'z'"}},
    {"a string sort key needs its collation's case mode",
     [](Fixture& f) {
       const auto in = f.input(0, {column("s", "string")}, {row({"'b'"}), row({"'B'"}), row({"'a'"})});
       return f.add(ir::SortNode{{key(f.expr("$s"), false, false, testing::case_mode(ir::CaseMode::ascii_insensitive))}, in});
     },
     {"'a'", "'b'", "'B'"}},
    {"a computed string sort key keeps the key's collation",
     [](Fixture& f) {
       const auto in = f.input(0, {column("s", "string")}, {row({"'b'"}), row({"'B'"}), row({"'a'"}), row({"'A'"})});
       return f.add(ir::SortNode{{key(f.expr("(tolower $s)"), true, false, testing::case_mode(ir::CaseMode::sensitive))}, in});
     },
     {"'b'", "'B'", "'a'", "'A'"}},
    {"NaN sorts after every number ascending",
     [](Fixture& f) {
       const auto in = f.input(0, {column("x", "double")}, {row({"NaNd"}), row({"2.5d"}), row({"null"}), row({"-INFd"})});
       return f.add(ir::SortNode{{key(f.expr("$x"), false, true)}, in});
     },
     {"-INFd", "2.5d", "NaNd", "null"}},
    {"an offset page over a sort runs as a top-N sort with the same first rows",
     [](Fixture& f) {
       const auto in = people(f);
       const auto sort = f.add(ir::SortNode{{key(f.expr("$a"))}, in});
       return f.add(ir::PageNode{ir::OffsetPaging{f.expr("1"), f.expr("2")}, sort});
     },
     {"1, 'a'", "1, 'z'"}},
    {"a skip beyond the rows gives nothing",
     [](Fixture& f) { return f.add(ir::PageNode{ir::OffsetPaging{f.expr("9"), std::nullopt}, people(f)}); },
     {}},
    {"a negative take bound through a parameter is refused with its value",
     [](Fixture& f) {
       f.request.params[ir::ParamId(0)] = ir::Value::int64(-1);
       return f.add(ir::PageNode{ir::OffsetPaging{f.expr("0"), f.expr("(param 0 int64)")}, people(f)});
     },
     {"evaluation error: page take -1 is negative"}},
    {"a null skip is refused",
     [](Fixture& f) {
       f.request.params[ir::ParamId(0)] = ir::Value::null();
       return f.add(ir::PageNode{ir::OffsetPaging{f.expr("(param 0 int64)"), std::nullopt}, people(f)});
     },
     {"evaluation error: page skip is null"}},
    {"a take of zero never pulls its input",
     [](Fixture& f) {
       const auto in = f.input(0, {column("a", "int64")}, {row({"1"})});
       const auto bad = f.add(ir::FilterNode{in, f.expr("(gt $a (param 1 int64))")});
       return f.add(ir::PageNode{ir::OffsetPaging{f.expr("0"), f.expr("0")}, bad});
     },
     {}},
    {"a keyset page starts strictly after the token",
     [](Fixture& f) {
       const auto in = people(f);
       const auto sort = f.add(ir::SortNode{{key(f.expr("$a"), false, true), key(f.expr("$b"), false, false,
                                                                                   testing::case_mode(ir::CaseMode::sensitive))},
                                            in});
       return f.add(ir::PageNode{ir::TokenPaging{f.expr("2"), std::vector<ir::ExprId>{f.expr("1"), f.expr("'a'")}}, sort});
     },
     {"1, 'z'", "2, 'b'"}},
    {"a union reads its inputs in order, duplicates kept",
     [](Fixture& f) {
       const auto a = f.input(0, {column("x", "int64")}, {row({"1"}), row({"2"})});
       const auto b = f.input(1, {column("x", "int64")}, {});
       const auto c = f.input(2, {column("x", "int64")}, {row({"2"})});
       return f.add(ir::UnionNode{{a, b, c}});
     },
     {"1", "2", "2"}},
    {"values cells are fitted to their column types",
     [](Fixture& f) {
       return f.add(ir::ValuesNode{{column("d", "decimal<5,2>"), column("x", "double")}, {{f.expr("1"), f.expr("2")}}});
     },
     {"1.00m, 2.0d"}},
    {"a values cell that does not fit its column is refused",
     [](Fixture& f) { return f.add(ir::ValuesNode{{column("d", "decimal<3,2>")}, {{f.expr("12345")}}}); },
     {"evaluation error: 12345 does not fit decimal<3,2>"}},
    {"a text search is refused before any row moves",
     [](Fixture& f) {
       const auto in = people(f);
       return f.add(ir::SearchNode{ir::SearchSpec{ir::TextSearch{ir::TextMode::plain, ir::SharedText("x"), {}}},
                                   ir::SharedText("score"), in});
     },
     {"unsupported: text search: the IR defines no matching or scoring semantics for `SearchQuery::Text`, so it has no "
      "residual implementation; keep it in a backend that declares `search.text`"}},
    {"a vector search appends the score; identical vectors score zero under euclidean distance",
     [](Fixture& f) {
       const auto in = f.input(0, {column("v", "collection<double>")}, {row({"[double: 1d 2d]"}), row({"[double: 1d 4d]"})});
       return f.add(ir::SearchNode{ir::SearchSpec{ir::VectorSearch{ir::VectorMetric::euclidean, ir::SharedText("v"), {1, 2}}},
                                   ir::SharedText("score"), in});
     },
     {"[double: 1.0d 2.0d], -0.0d", "[double: 1.0d 4.0d], -2.0d"}},
    {"a vector of the wrong length names the row's length first",
     [](Fixture& f) {
       const auto in = f.input(0, {column("v", "collection<double>")}, {row({"[double: 1d 2d 3d]"})});
       return f.add(ir::SearchNode{
           ir::SearchSpec{ir::VectorSearch{ir::VectorMetric::dot_product, ir::SharedText("v"), {1, 2, 3, 4}}},
           ir::SharedText("score"), in});
     },
     {"evaluation error: vector of 3 dimensions searched with a query of 4"}},
};

TEST(ResidualOperators, ProduceTheExpectedRowsOrError) {
  for (const auto& test : operator_cases) {
    SCOPED_TRACE(test.what);
    Fixture f;
    const ir::PlanId root = test.build(f);
    EXPECT_EQ(f.run(root), test.expected);
  }
}

struct JoinCase {
  ir::JoinKind kind;
  Rows expected;
};

// Orders (id, customer) joined with customers (id, name) on the customer id; order 12 has no
// customer, customer 3 has no order, customer 1 has two orders.
const JoinCase join_cases[] = {
    {ir::JoinKind::inner, {"row(10 1), row(1 'ann')", "row(11 2), row(2 'bob')", "row(13 1), row(1 'ann')"}},
    {ir::JoinKind::left,
     {"row(10 1), row(1 'ann')", "row(11 2), row(2 'bob')", "row(12 null), null", "row(13 1), row(1 'ann')"}},
    {ir::JoinKind::full,
     {"row(10 1), row(1 'ann')", "row(11 2), row(2 'bob')", "row(12 null), null", "row(13 1), row(1 'ann')",
      "null, row(3 'cy')"}},
    {ir::JoinKind::semi, {"10, 1", "11, 2", "13, 1"}},
    {ir::JoinKind::anti, {"12, null"}},
};

ir::PlanId orders_join(Fixture& f, ir::JoinKind kind) {
  const auto orders = f.input(0, {column("id", "int64"), column("customer", "int64")},
                              {row({"10", "1"}), row({"11", "2"}), row({"12", "null"}), row({"13", "1"})});
  const auto customers = f.input(1, {column("id", "int64"), column("name", "string")},
                                 {row({"1", "'ann'"}), row({"2", "'bob'"}), row({"3", "'cy'"})});
  return f.add(ir::JoinNode{ir::SharedText("o"), ir::SharedText("c"), orders, customers,
                            f.expr("(eq $o/customer $c/id)"), kind});
}

TEST(ResidualJoin, EachKindWithAndWithoutTheHashIndex) {
  for (const bool hashed : {true, false}) {
    for (const auto& test : join_cases) {
      SCOPED_TRACE(std::string(ir::variant_name(test.kind)) + (hashed ? " hashed" : " nested loop"));
      Fixture f;
      const auto root = orders_join(f, test.kind);
      f.request.no_hash_join = !hashed;
      EXPECT_EQ(f.run(root), test.expected);
    }
  }
}

TEST(ResidualJoin, CompilationFindsEqualityKeysOnlyWhenEveryConjunctIsPlain) {
  struct KeyCase {
    const char* condition;
    std::size_t keys;
  };
  const KeyCase cases[] = {
      {"(eq $o/customer $c/id)", 1},
      {"(eq $c/id $o/customer)", 1},
      {"(and (eq $o/customer $c/id) (gt $o/id 5))", 1},
      {"(and (eq $o/customer $c/id) (gt (add $o/id 1) 5))", 0},
      {"(eq $o/customer $c/name)", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.condition);
    Fixture f;
    const auto orders = f.input(0, {column("id", "int64"), column("customer", "int64")}, {});
    const auto customers = f.input(1, {column("id", "decimal"), column("name", "string")}, {});
    const auto join = f.add(ir::JoinNode{ir::SharedText("o"), ir::SharedText("c"), orders, customers,
                                         f.expr(test.condition), ir::JoinKind::inner});
    auto program = f.compile(join);
    if (!program) {
      // A comparison of an integer with a string does not type; it has no keys either way.
      EXPECT_EQ(test.keys, 0u);
      continue;
    }
    const auto found = (*program)->tables.join_keys.find(join);
    const std::size_t keys = found == (*program)->tables.join_keys.end() ? 0 : found->second.outer_positions.size();
    EXPECT_EQ(keys, test.keys);
    if (keys == 1) {
      EXPECT_EQ(found->second.outer_positions[0], 1u);
      EXPECT_EQ(found->second.inner_positions[0], 0u);
      EXPECT_EQ(found->second.classes[0], 0u);  // int64 against decimal
    }
  }
}

TEST(ResidualJoin, ABuildRowOfAnUnexpectedKindDropsTheIndexButKeepsTheResult) {
  Fixture f;
  const auto outer = f.input(0, {column("k", "int64")}, {row({"1"}), row({"2"})});
  const auto inner = f.input(1, {column("k", "int64")}, {row({"2"}), row({"1"})});
  const auto join = f.add(ir::JoinNode{ir::SharedText("o"), ir::SharedText("i"), outer, inner, f.expr("(eq $o/k $i/k)"),
                                       ir::JoinKind::inner});
  // The bound rows carry a double where the key class expects integers or decimals.
  f.request.inputs[1].rows.push_back(row({"2.0d"}));
  EXPECT_EQ(f.run(join), (Rows{"row(1), row(1)", "row(2), row(2)", "row(2), row(2.0d)"}));
}

TEST(ResidualAggregate, GroupsInFirstArrivalOrderWithExactMeasures) {
  Fixture f;
  const auto in = f.input(0, {column("g", "string"), column("x", "int64")},
                          {row({"'B'", "3"}), row({"'a'", "1"}), row({"'b'", "4"}), row({"null", "7"}),
                           row({"'A'", "2"}), row({"null", "null"})});
  const auto g = f.expr("$g");
  std::vector<ir::Measure> measures;
  measures.push_back(measure(ir::MeasureFn::Kind::count, std::nullopt, "rows"));
  measures.push_back(measure(ir::MeasureFn::Kind::sum, f.expr("$x"), "sum"));
  measures.push_back(measure(ir::MeasureFn::Kind::avg, f.expr("$x"), "avg"));
  auto concat = measure(ir::MeasureFn::Kind::concat, f.expr("$g"), "names");
  concat.func.separator = ir::SharedText("+");
  concat.collation = testing::case_mode(ir::CaseMode::sensitive);
  concat.order.push_back(key(f.expr("$x"), true));
  measures.push_back(std::move(concat));
  const auto root = f.add(ir::AggregateNode{
      {ir::KeyExpr{testing::case_mode(ir::CaseMode::insensitive), ir::SharedText("g"), g}}, std::move(measures), in});
  EXPECT_EQ(f.run(root), (Rows{"'B', 2, 7, 3.5m, 'b+B'", "'a', 2, 3, 1.5m, 'A+a'", "null, 2, 7, 7m, null"}));
}

// A case's arms of different numeric kinds give the case's common kind on every row, so a sum
// over the case sees one kind whichever arm the first row took.
TEST(ResidualCase, ArmsWidenToTheCommonNumericKind) {
  struct Case {
    const char* then_arm;
    const char* else_arm;
    Rows values;       // the case per row: flags true, false, null
    const char* sum;   // the sum over the three rows
  };
  const Case cases[] = {
      {"$i", "$d", {"7m", "2.50m", "2.50m"}, "12.00m"},
      {"$d", "$i", {"2.50m", "7m", "7m"}, "16.50m"},
      {"$i", "1.5m", {"7m", "1.5m", "1.5m"}, "10.0m"},
      {"$i", "$x", {"7.0d", "0.25d", "0.25d"}, "7.5d"},
      {"$d", "$x", {"2.5d", "0.25d", "0.25d"}, "3.0d"},
      {"$i", "null", {"7", "null", "null"}, "7"},
      {"$i", "3", {"7", "3", "3"}, "13"},
      {"$d", "1.25m", {"2.50m", "1.25m", "1.25m"}, "5.00m"},
  };
  for (const auto& test : cases) {
    const std::string text = fmt::format("(case (when $f {}) (when true {}))", test.then_arm, test.else_arm);
    SCOPED_TRACE(text);
    const auto build_input = [](Fixture& f) {
      return f.input(0,
                     {column("f", "boolean"), column("i", "int64"), column("d", "decimal"), column("x", "double"),
                      column("u", "uint128")},
                     {row({"true", "7", "2.50m", "0.25d", "uint128'9'"}),
                      row({"false", "7", "2.50m", "0.25d", "uint128'9'"}),
                      row({"null", "7", "2.50m", "0.25d", "uint128'9'"})});
    };
    Fixture projected;
    const auto in = build_input(projected);
    const auto project = projected.add(ir::ProjectNode{{{ir::SharedText("c"), projected.expr(text)}}, in});
    EXPECT_EQ(projected.run(project), test.values);

    Fixture summed;
    const auto source = build_input(summed);
    std::vector<ir::Measure> measures;
    measures.push_back(measure(ir::MeasureFn::Kind::sum, summed.expr(text), "s"));
    const auto aggregate = summed.add(ir::AggregateNode{{}, std::move(measures), source});
    EXPECT_EQ(summed.run(aggregate), Rows{test.sum});
  }
}

TEST(ResidualAggregate, GroupKeysUseKeyFormsWithNullsKept) {
  struct Case {
    const char* type;
    std::vector<Row> rows;
    Rows expected;
  };
  const Case cases[] = {
      {"decimal", {row({"2.00m"}), row({"2m"}), row({"2.5m"})}, {"2.00m, 2", "2.5m, 1"}},
      {"double", {row({"NaNd"}), row({"null"}), row({"NaNd"}), row({"null"})}, {"NaNd, 2", "null, 2"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.type);
    Fixture f;
    const auto in = f.input(0, {column("k", test.type)}, test.rows);
    std::vector<ir::Measure> measures;
    measures.push_back(measure(ir::MeasureFn::Kind::count, std::nullopt, "n"));
    const auto root = f.add(ir::AggregateNode{{ir::KeyExpr{std::nullopt, ir::SharedText("k"), f.expr("$k")}},
                                              std::move(measures), in});
    EXPECT_EQ(f.run(root), test.expected);
  }
}

TEST(ResidualAggregate, WithoutGroupKeysAnEmptyInputGivesOneRow) {
  Fixture f;
  const auto in = f.input(0, {column("x", "int64")}, {});
  std::vector<ir::Measure> measures;
  measures.push_back(measure(ir::MeasureFn::Kind::count, std::nullopt, "n"));
  measures.push_back(measure(ir::MeasureFn::Kind::sum, f.expr("$x"), "s"));
  measures.push_back(measure(ir::MeasureFn::Kind::min, f.expr("$x"), "m"));
  EXPECT_EQ(f.run(f.add(ir::AggregateNode{{}, std::move(measures), in})), (Rows{"0, null, null"}));
}

TEST(ResidualAggregate, GroupsStayWithinTheBudgetAndResultsAreChargedAfterTheyAreReleased) {
  Fixture f;
  std::vector<Row> rows;
  for (int i = 0; i < 40; ++i) rows.push_back(row({i % 2 ? "1" : "2"}));
  const auto in = f.input(0, {column("x", "int64")}, std::move(rows));
  std::vector<ir::Measure> measures;
  measures.push_back(measure(ir::MeasureFn::Kind::count, std::nullopt, "n"));
  const auto root = f.add(ir::AggregateNode{{ir::KeyExpr{std::nullopt, ir::SharedText("x"), f.expr("$x")}},
                                            std::move(measures), in});
  f.request.limits.residual_rows = 42;  // the 40 bound rows plus two groups
  EXPECT_EQ(f.run(root), (Rows{"2, 20", "1, 20"}));
}

TEST(ResidualAggregate, ValuesHeldByADistinctMeasureCountAgainstTheBudget) {
  Fixture f;
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(row({std::to_string(i)}));
  const auto in = f.input(0, {column("x", "int64")}, std::move(rows));
  auto distinct = measure(ir::MeasureFn::Kind::count, f.expr("$x"), "n");
  distinct.distinct = true;
  const auto root = f.add(ir::AggregateNode{{}, {distinct}, in});
  f.request.limits.residual_rows = 15;  // the 10 bound rows, then one group's distinct values
  EXPECT_EQ(f.run(root),
            (Rows{"query too expensive: the request would hold more than 15 rows in memory (values kept by a distinct "
                  "measure of Aggregate plan#1). Filter, sort or page it so the database does the work, narrow the "
                  "request, or raise `limits.residual_rows`"}));
}

TEST(ResidualWindow, RanksPeersAndRunsMeasuresThroughTheirPeerGroup) {
  Fixture f;
  const auto in = f.input(0, {column("p", "string"), column("x", "int64")},
                          {row({"'A'", "20"}), row({"'B'", "5"}), row({"'A'", "10"}), row({"'A'", "20"}),
                           row({"'A'", "30"})});
  ir::WindowNode window;
  window.input = in;
  window.partition.push_back(ir::PartitionKey{std::nullopt, f.expr("$p")});
  window.order.push_back(key(f.expr("$x")));
  const auto item = [&](ir::WindowFn::Kind kind, std::optional<ir::ExprId> arg) {
    ir::WindowItem w;
    w.func.kind = kind;
    w.arg = arg;
    w.name = ir::SharedText(fmt::format("w{}", window.functions.size()));
    if (kind == ir::WindowFn::Kind::lag) w.func.offset = 1;
    return w;
  };
  window.functions.push_back(item(ir::WindowFn::Kind::row_number, std::nullopt));
  window.functions.push_back(item(ir::WindowFn::Kind::rank, std::nullopt));
  window.functions.push_back(item(ir::WindowFn::Kind::dense_rank, std::nullopt));
  auto running = item(ir::WindowFn::Kind::aggregate, f.expr("$x"));
  running.func.measure.kind = ir::MeasureFn::Kind::sum;
  window.functions.push_back(running);
  window.functions.push_back(item(ir::WindowFn::Kind::lag, f.expr("$x")));
  const auto root = f.add(std::move(window));
  EXPECT_EQ(f.run(root), (Rows{"'A', 20, 2, 2, 2, 50, 10", "'B', 5, 1, 1, 1, 5, null", "'A', 10, 1, 1, 1, 10, null",
                               "'A', 20, 3, 2, 2, 50, 20", "'A', 30, 4, 4, 3, 80, 20"}));
}

TEST(ResidualWindow, RunningConcatAndFirstGrowWithThePeerGroups) {
  Fixture f;
  const auto in = f.input(0, {column("o", "int64"), column("s", "string")},
                          {row({"2", "'c'"}), row({"1", "null"}), row({"2", "'b'"}), row({"3", "'d'"})});
  ir::WindowNode window;
  window.input = in;
  window.order.push_back(key(f.expr("$o")));
  ir::WindowItem concat;
  concat.func.kind = ir::WindowFn::Kind::aggregate;
  concat.func.measure = ir::MeasureFn{ir::MeasureFn::Kind::concat, ir::SharedText("-")};
  concat.arg = f.expr("$s");
  concat.name = ir::SharedText("joined");
  ir::WindowItem first;
  first.func.kind = ir::WindowFn::Kind::aggregate;
  first.func.measure = ir::MeasureFn{ir::MeasureFn::Kind::first, {}};
  first.arg = f.expr("$s");
  first.name = ir::SharedText("first");
  ir::WindowItem count;
  count.func.kind = ir::WindowFn::Kind::aggregate;
  count.func.measure = ir::MeasureFn{ir::MeasureFn::Kind::count, {}};
  count.name = ir::SharedText("n");
  window.functions = {concat, first, count};
  const auto root = f.add(std::move(window));
  EXPECT_EQ(f.run(root), (Rows{"2, 'c', 'c-b', null, 3", "1, null, null, null, 1", "2, 'b', 'c-b', null, 3",
                               "3, 'd', 'c-b-d', null, 4"}));
}

TEST(ResidualBudget, ASortHoldingMoreRowsThanTheLimitNamesItself) {
  Fixture f;
  const auto in = f.scan("People");
  f.provider->add("People", {column("a", "int64")}, {row({"1"}), row({"2"}), row({"3"})});
  // A computed key: a plain column would be served by the table's order without a buffer.
  const auto sort = f.add(ir::SortNode{{key(f.expr("(add $a 0)"))}, in});
  f.request.limits.residual_rows = 2;
  EXPECT_EQ(f.run(sort),
            (Rows{"query too expensive: the request would hold more than 2 rows in memory (rows buffered by Sort "
                  "plan#1). Filter, sort or page it so the database does the work, narrow the request, or raise "
                  "`limits.residual_rows`"}));
}

TEST(ResidualSort, AFailedSortAnswersTheEndAfterItsError) {
  Fixture f;
  const auto in = f.input(0, {column("a", "int64")}, {row({"1"}), row({"2"}), row({"3"})});
  const auto sort = f.add(ir::SortNode{{key(f.expr("$a"))}, in});
  f.request.limits.residual_rows = 4;  // the 3 bound rows and one buffered row
  auto program = f.compile(sort);
  ASSERT_TRUE(program.has_value());
  auto ctx = context_from_request(f.provider, f.request);
  ASSERT_TRUE(ctx.has_value());
  auto op = build_operator(*program, sort, {}, *ctx);
  ASSERT_TRUE(op.has_value());
  auto first = (*op)->next(*ctx);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().code(), ErrorCode::too_expensive);
  auto second = (*op)->next(*ctx);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
}

TEST(ResidualBudget, ATopNSortHoldsAtMostTwiceItsLimit) {
  Fixture f;
  const auto in = f.scan("Big");
  std::vector<Row> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(row({std::to_string((i * 7919) % 1000)}));
  f.provider->add("Big", {column("a", "int64")}, std::move(rows));
  const auto sort = f.add(ir::SortNode{{key(f.expr("$a"))}, in});
  const auto page = f.add(ir::PageNode{ir::OffsetPaging{f.expr("2"), f.expr("3")}, sort});
  f.request.limits.residual_rows = 10;  // max(2 x (2 + 3), 1)
  EXPECT_EQ(f.run(page), (Rows{"2", "3", "4"}));
}

TEST(ResidualBudget, RowsASortHandedOutMayBeChargedAgainLaterInTheRun) {
  Fixture f;
  const auto a = f.input(0, {column("x", "int64")}, {row({"3"}), row({"1"}), row({"2"})});
  const auto b = f.input(1, {column("x", "int64")}, {row({"6"}), row({"5"}), row({"4"})});
  const auto first = f.add(ir::SortNode{{key(f.expr("$x"))}, a});
  const auto second = f.add(ir::SortNode{{key(f.expr("$x"))}, b});
  const auto both = f.add(ir::UnionNode{{first, second}});
  f.request.limits.residual_rows = 9;  // six bound rows and one sort's three at a time
  EXPECT_EQ(f.run(both), (Rows{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(f.context->held_rows, 6u);
}

TEST(ResidualBudget, BoundInputRowsBeyondTheLimitFailTheSetUp) {
  Fixture f;
  const auto in = f.input(0, {column("a", "int64")}, {row({"1"}), row({"2"})});
  f.request.limits.residual_rows = 1;
  EXPECT_EQ(f.run(in),
            (Rows{"query too expensive: the request would hold more than 1 rows in memory (rows handed to the residual "
                  "executor through Input leaves). Filter, sort or page it so the database does the work, narrow the "
                  "request, or raise `limits.residual_rows`"}));
}

TEST(ResidualDeadline, APassedDeadlineStopsACursorAtTheTwoHundredFiftySixthTick) {
  Fixture f;
  std::vector<Row> rows(600, row({"1"}));
  const auto in = f.input(0, {column("a", "int64")}, std::move(rows));
  f.request.limits.time_budget = std::chrono::nanoseconds(0);
  auto result = f.run(in);
  ASSERT_EQ(result.size(), 256u);
  EXPECT_EQ(result.back(), "request deadline exceeded");
}

TEST(ResidualCount, AnExactCountBelowAPageStillCountsEveryRow) {
  Fixture f;
  const auto in = people(f);
  const auto count = f.add(ir::CountNode{in, ir::CountMode::exact});
  const auto page = f.add(ir::PageNode{ir::OffsetPaging{f.expr("0"), f.expr("1")}, count});
  EXPECT_EQ(f.run(page), (Rows{"3, 'c'"}));
  ASSERT_TRUE(f.context->counts.contains(count));
  EXPECT_EQ(f.context->counts.at(count), 5u);
}

TEST(ResidualCount, ATakeOfZeroStillCompletesTheExactCountBelow) {
  Fixture f;
  const auto in = people(f);
  const auto count = f.add(ir::CountNode{in, ir::CountMode::exact});
  const auto page = f.add(ir::PageNode{ir::OffsetPaging{f.expr("0"), f.expr("0")}, count});
  EXPECT_EQ(f.run(page), (Rows{}));
  EXPECT_EQ(f.context->counts.at(count), 5u);
}

TEST(ResidualScan, ReadsTheProviderOnceAndChargesCopiedRowsOnce) {
  Fixture f;
  f.provider->add("People", {column("a", "int64")}, {row({"1"}), row({"2"})}, true);
  const auto a = f.scan("People");
  const auto union_ = f.add(ir::UnionNode{{a}});
  auto program = f.compile(union_);
  ASSERT_TRUE(program.has_value());
  auto ctx = context_from_request(f.provider, f.request);
  ASSERT_TRUE(ctx.has_value());
  for (int i = 0; i < 2; ++i) {
    auto op = build_operator(*program, a, {}, *ctx);
    ASSERT_TRUE(op.has_value());
    while (true) {
      auto next = (*op)->next(*ctx);
      ASSERT_TRUE(next.has_value());
      if (!*next) break;
    }
  }
  EXPECT_EQ(f.provider->scans, 1);
  EXPECT_EQ(ctx->held_rows, 2u);
}

}  // namespace
}  // namespace vorel::residual
