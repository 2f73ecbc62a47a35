#include <vorel/residual/operator.hpp>
#include <vorel/residual/correlate.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "exec_fixture.hpp"

namespace vorel::residual {
namespace {

using testing::column;
using testing::Fixture;
using testing::key;
using testing::row;
using Rows = std::vector<std::string>;

// Nodes A, B, C, D: B and C are children of A, D a child of B.
std::vector<Row> tree_rows() {
  return {row({"'A'", "null"}), row({"'B'", "'A'"}), row({"'C'", "'A'"}), row({"'D'", "'B'"})};
}

struct WalkCase {
  const char* what;
  std::vector<Row> hierarchy;
  std::vector<Row> starts;
  ir::TraverseDirection direction = ir::TraverseDirection::down;
  bool keep_start = false;
  std::optional<std::uint32_t> max_distance;
  std::optional<ir::TraverseOrder> order;
  Rows expected;
  std::uint32_t max_depth = 64;
  const char* root = nullptr;  // the parent-key value that marks a row without parent
};

const WalkCase walk_cases[] = {
    {"down from A", tree_rows(), {row({"'A'"})}, ir::TraverseDirection::down, false, std::nullopt, std::nullopt,
     {"'B', 'A', 1", "'C', 'A', 1", "'D', 'B', 2"}},
    {"down from A keeping the start", tree_rows(), {row({"'A'"})}, ir::TraverseDirection::down, true, std::nullopt,
     std::nullopt, {"'A', null, 0", "'B', 'A', 1", "'C', 'A', 1", "'D', 'B', 2"}},
    {"direct children only", tree_rows(), {row({"'A'"})}, ir::TraverseDirection::down, false, 1, std::nullopt,
     {"'B', 'A', 1", "'C', 'A', 1"}},
    {"up from D", tree_rows(), {row({"'D'"})}, ir::TraverseDirection::up, false, std::nullopt, std::nullopt,
     {"'A', null, 2", "'B', 'A', 1"}},
    {"start keys that name no node and nulls are ignored", tree_rows(), {row({"'X'"}), row({"null"})},
     ir::TraverseDirection::down, true, std::nullopt, std::nullopt, {}},
    {"a cycle ends", {row({"'A'", "'B'"}), row({"'B'", "'A'"})}, {row({"'A'"})}, ir::TraverseDirection::down, false,
     std::nullopt, std::nullopt, {"'A', 'B', 2", "'B', 'A', 1"}},
    {"preorder ranks", tree_rows(), {row({"'A'"})}, ir::TraverseDirection::down, false, std::nullopt,
     ir::TraverseOrder::pre, {"'B', 'A', 1, 1", "'D', 'B', 2, 2", "'C', 'A', 1, 3"}},
    {"preorder ranks keeping the start", tree_rows(), {row({"'A'"})}, ir::TraverseDirection::down, true, std::nullopt,
     ir::TraverseOrder::pre, {"'A', null, 0, 1", "'B', 'A', 1, 2", "'D', 'B', 2, 3", "'C', 'A', 1, 4"}},
    {"postorder ranks keeping the start", tree_rows(), {row({"'A'"})}, ir::TraverseDirection::down, true,
     std::nullopt, ir::TraverseOrder::post, {"'D', 'B', 2, 1", "'B', 'A', 1, 2", "'C', 'A', 1, 3", "'A', null, 0, 4"}},
    {"an ordered walk over a cycle is no tree", {row({"'A'", "'B'"}), row({"'B'", "'A'"})}, {row({"'A'"})},
     ir::TraverseDirection::down, false, std::nullopt, ir::TraverseOrder::pre,
     {"evaluation error: Traverse plan#2: an ordered walk reaches a start node again (a start node below another, or a "
      "cycle through it), so the nodes do not form a tree"}},
    {"an ordered walk over a shared key is no tree", {row({"'A'", "null"}), row({"'B'", "'A'"}), row({"'B'", "'A'"})},
     {row({"'A'"})}, ir::TraverseDirection::down, false, std::nullopt, ir::TraverseOrder::pre,
     {"evaluation error: Traverse plan#2: an ordered walk reaches a node key held by more than one row, so the nodes "
      "do not form a tree"}},
    {"two levels pass a depth limit of two", tree_rows(), {row({"'A'"})}, ir::TraverseDirection::down, false,
     std::nullopt, std::nullopt, {"'B', 'A', 1", "'C', 'A', 1", "'D', 'B', 2"}, 2},
    {"a third level fails a depth limit of two", {row({"'A'", "null"}), row({"'B'", "'A'"}), row({"'C'", "'B'"}),
                                                  row({"'D'", "'C'"})},
     {row({"'A'"})}, ir::TraverseDirection::down, false, 100, std::nullopt,
     {"query too expensive: a hierarchy walk reaches a node more than 2 steps away; give a maximum distance or raise it "
      "(limit `limits.max_traverse_depth`)"},
     2},
    {"a parent key equal to the root value is no parent", {row({"'X'", "null"}), row({"'A'", "'X'"}), row({"'B'", "'A'"})},
     {row({"'B'"})}, ir::TraverseDirection::up, false, std::nullopt, std::nullopt, {"'A', 'X', 1"}, 64, "'X'"},
};

TEST(ResidualTraverse, WalksLevelByLevelWithItsLimitsAndRanks) {
  for (const auto& test : walk_cases) {
    SCOPED_TRACE(test.what);
    Fixture f;
    f.request.limits.max_traverse_depth = test.max_depth;
    const auto nodes = f.input(0, {column("id", "string"), column("parent", "string")}, test.hierarchy);
    const auto starts = f.input(1, {column("id", "string")}, test.starts);
    ir::TraverseSpec spec;
    spec.key = ir::SharedText("id");
    spec.key_collation = testing::case_mode(ir::CaseMode::sensitive);
    spec.from = ir::SharedText("id");
    spec.via = ir::SharedText("parent");
    spec.target = ir::SharedText("distance");
    spec.direction = test.direction;
    spec.keep_start = test.keep_start;
    spec.max_distance = test.max_distance;
    if (test.order) {
      spec.ranking = ir::TraverseRanking{*test.order, ir::SharedText("rank"), {}};
    }
    std::optional<ir::ExprId> root;
    if (test.root) root = f.expr(test.root);
    const auto walk = f.add(ir::TraverseNode{root, std::move(spec), nodes, starts});
    EXPECT_EQ(f.run(walk), test.expected);
  }
}

TEST(ResidualTraverse, RowsNarrowerThanTheirTypeAreRefusedNotReadPastTheirEnd) {
  for (const bool narrow_start : {false, true}) {
    SCOPED_TRACE(narrow_start ? "a narrow start row" : "a narrow hierarchy row");
    Fixture f;
    const auto nodes = f.input(0, {column("id", "int64"), column("parent", "int64")},
                               {row({"1", "null"}), narrow_start ? row({"2", "1"}) : row({"2"})});
    const auto starts = f.input(1, {column("id", "int64")}, {narrow_start ? Row{} : row({"1"})});
    ir::TraverseSpec spec;
    spec.key = ir::SharedText("id");
    spec.from = ir::SharedText("id");
    spec.via = ir::SharedText("parent");
    spec.target = ir::SharedText("distance");
    spec.direction = ir::TraverseDirection::down;
    const auto walk = f.add(ir::TraverseNode{std::nullopt, std::move(spec), nodes, starts});
    EXPECT_EQ(f.run(walk), (Rows{"evaluation error: row is narrower than its type"}));
  }
}

TEST(ResidualTraverse, StartKeysBeyondTheNodeLimitFail) {
  Fixture f;
  f.request.limits.max_traverse_nodes = 1;
  const auto nodes = f.input(0, {column("id", "int64"), column("parent", "int64")}, {row({"1", "null"}), row({"2", "null"})});
  const auto starts = f.input(1, {column("id", "int64")}, {row({"1"}), row({"2"})});
  ir::TraverseSpec spec;
  spec.key = ir::SharedText("id");
  spec.from = ir::SharedText("id");
  spec.via = ir::SharedText("parent");
  spec.target = ir::SharedText("distance");
  spec.direction = ir::TraverseDirection::down;
  const auto walk = f.add(ir::TraverseNode{std::nullopt, std::move(spec), nodes, starts});
  EXPECT_EQ(f.run(walk), (Rows{"query too expensive: a hierarchy walk starts from more than 1 keys (limit "
                               "`limits.max_traverse_nodes`)"}));
}

// Customers expanded with their orders, correlated on the customer id.
struct ExpandFixture {
  Fixture f;
  ir::PlanId customers{};
  ir::PlanId orders{};

  ExpandFixture() {
    customers = f.input(0, {column("id", "int64"), column("name", "string")},
                        {row({"1", "'ann'"}), row({"2", "'bob'"}), row({"null", "'nil'"})});
    orders = f.input(1, {column("oid", "int64"), column("customer", "int64")},
                     {row({"10", "1"}), row({"11", "2"}), row({"12", "1"})});
  }
  ir::PlanId expand(ir::PlanId each, ir::Cardinality cardinality) {
    ir::Navigation navigation{ir::SharedText("Orders"), ir::SourceRef{ir::SharedText("Orders"), ir::SharedText("mem")},
                              {ir::KeyPair{ir::SharedText("id"), ir::SharedText("customer"), std::nullopt}}, cardinality};
    return f.add(ir::ExpandNode{std::move(navigation), ir::SharedText("Orders"), customers, each, 7});
  }
};

TEST(ResidualExpand, AttachesEachOuterRowsRelatedRows) {
  ExpandFixture x;
  const auto sorted = x.f.add(ir::SortNode{{key(x.f.expr("$oid"), true)}, x.orders});
  const auto root = x.expand(sorted, ir::Cardinality::many);
  EXPECT_EQ(x.f.run(root), (Rows{"1, 'ann', rows[row(12 1) row(10 1)]", "2, 'bob', rows[row(11 2)]", "null, 'nil', rows[]"}));
  EXPECT_EQ(x.f.context->held_rows, 6u);  // only the bound rows stay charged
}

TEST(ResidualExpand, ASingleValuedNavigationWithTwoRowsFails) {
  ExpandFixture x;
  const auto root = x.expand(x.orders, ir::Cardinality::one);
  EXPECT_EQ(x.f.run(root), (Rows{"evaluation error: Expand plan#2 of a single-valued navigation found 2 related rows"}));
}

TEST(ResidualExpand, ANestedPageKeepsTheExactCountOfAllRelatedRows) {
  ExpandFixture x;
  const auto count = x.f.add(ir::CountNode{x.orders, ir::CountMode::exact});
  const auto page = x.f.add(ir::PageNode{ir::OffsetPaging{x.f.expr("0"), x.f.expr("1")}, count});
  const auto root = x.expand(page, ir::Cardinality::many);
  auto program = x.f.compile(root);
  ASSERT_TRUE(program.has_value()) << program.error().text();
  auto ctx = context_from_request(x.f.provider, x.f.request);
  ASSERT_TRUE(ctx.has_value());
  auto op = build_operator(*program, root, {}, *ctx);
  ASSERT_TRUE(op.has_value());
  auto first = (*op)->next(*ctx);
  ASSERT_TRUE(first.has_value() && first->has_value());
  ASSERT_NE((*first)->extras, nullptr);
  ASSERT_EQ((*first)->extras->expand_counts.size(), 1u);
  EXPECT_EQ((*first)->extras->expand_counts[0], (ExpandCount{{}, 2, 7}));
  EXPECT_EQ(testing::row_text((*first)->values), "1, 'ann', rows[row(10 1)]");
}

// A stored table keeps the grouping one read built for the next reads, and a changed table
// (a new row list) is grouped afresh rather than answered from the old grouping.
TEST(ResidualExpand, AStoredTablesGroupingServesLaterReadsUntilTheTableChanges) {
  ExpandFixture x;
  const std::vector<ir::ColumnDecl> columns{column("oid", "int64"), column("customer", "int64")};
  x.f.provider->add("Orders", columns, {row({"10", "1"}), row({"11", "2"}), row({"12", "1"})});
  const auto stored = x.f.scan("Orders");
  const auto sorted = x.f.add(ir::SortNode{{key(x.f.expr("$oid"), false)}, stored});
  const auto root = x.expand(sorted, ir::Cardinality::many);
  const Rows first{"1, 'ann', rows[row(10 1) row(12 1)]", "2, 'bob', rows[row(11 2)]", "null, 'nil', rows[]"};
  EXPECT_EQ(x.f.run(root), first);
  auto scanned = x.f.provider->scan_rows(ir::SourceRef{ir::SharedText("Orders"), ir::SharedText("mem")});
  ASSERT_TRUE(scanned.has_value());
  EXPECT_NE(scanned->rows->find_index("group 1:255:0"), nullptr);
  EXPECT_EQ(x.f.run(root), first);

  x.f.provider->add("Orders", columns, {row({"13", "2"}), row({"14", "2"})});
  EXPECT_EQ(x.f.run(root), (Rows{"1, 'ann', rows[]", "2, 'bob', rows[row(13 2) row(14 2)]", "null, 'nil', rows[]"}));
}

TEST(ResidualRowList, ReadersMissingAtOnceBuildAnIndexOnce) {
  RowList list(std::vector<PackedRow>{});
  std::atomic<int> builds = 0;
  std::vector<std::shared_ptr<const void>> seen(8);
  {
    std::vector<std::jthread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      readers.emplace_back([&, i] {
        seen[i] = list.find_or_build("order 0", [&] {
          ++builds;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return std::make_shared<const int>(7);
        });
      });
    }
  }
  EXPECT_EQ(builds.load(), 1);
  for (const auto& index : seen) EXPECT_EQ(index, seen.front());
  // A build that answers null keeps nothing; the next reader builds again.
  EXPECT_EQ(list.find_or_build("order 1", [] { return std::shared_ptr<const int>(); }), nullptr);
  EXPECT_EQ(list.find_index("order 1"), nullptr);
  EXPECT_EQ(list.count_indexes("order "), 1u);
}

TEST(ResidualRowList, AnIndexIsKeptOncePerSignatureAndDroppedWhenTheRowsChange) {
  RowList list(std::vector<PackedRow>{});
  EXPECT_EQ(list.find_index("a"), nullptr);
  const auto one = std::make_shared<const int>(1);
  const auto two = std::make_shared<const int>(2);
  EXPECT_EQ(list.keep_index("a", one), one);
  EXPECT_EQ(list.keep_index("a", two), one);  // the first one kept wins
  EXPECT_EQ(list.keep_index("b", two), two);
  EXPECT_EQ(list.find_index("a"), one);
  const RowList copy = list;  // a copy starts without indexes of its own
  EXPECT_EQ(copy.find_index("a"), nullptr);
  (void)list.packed_mut();
  EXPECT_EQ(list.find_index("a"), nullptr);
}

TEST(ResidualCorrelation, AUnionLeafRunsOnceAndIsGroupedByItsKeys) {
  Fixture f;
  const auto a = f.input(0, {column("oid", "int64"), column("customer", "int64")}, {row({"10", "1"}), row({"11", "2"})});
  const auto b = f.input(1, {column("oid", "int64"), column("customer", "int64")}, {row({"20", "1"}), row({"21", "null"})});
  const auto both = f.add(ir::UnionNode{{a, b}});
  auto program = f.compile(both);
  ASSERT_TRUE(program.has_value()) << program.error().text();
  auto ctx = context_from_request(f.provider, f.request);
  ASSERT_TRUE(ctx.has_value());
  const Correlation correlation{{0}, {1}, {0}, {255}, both};
  const auto rows_for = [&](std::string_view key) {
    const Row outer = row({key});
    auto positions = correlated_rows(**program, ir::PlanId(99), correlation, outer, *ctx);
    EXPECT_TRUE(positions.has_value());
    Selections selections;
    bind_input_leaf(selections, both, *positions);
    auto op = build_operator(*program, both, selections, *ctx);
    EXPECT_TRUE(op.has_value());
    Rows rows;
    while (auto next = (*op)->next(*ctx)) {
      if (!*next) break;
      rows.push_back(testing::row_text((*next)->values));
    }
    return rows;
  };
  EXPECT_EQ(rows_for("1"), (Rows{"10, 1", "20, 1"}));
  EXPECT_EQ(rows_for("2"), (Rows{"11, 2"}));
  EXPECT_EQ(rows_for("null"), (Rows{}));
  EXPECT_EQ(ctx->group_tables.size(), 1u);
  EXPECT_EQ(ctx->held_rows, 8u);  // four bound rows, and the union's four rows kept once
}

struct CheckCase {
  const char* what;
  std::vector<Row> rows;
  std::string expected;
};

TEST(ResidualCheck, ReportsEveryBrokenRuleOrderedByRow) {
  const CheckCase cases[] = {
      {"an empty input passes", {}, ""},
      {"rows that keep every rule pass", {row({"1", "5"})}, ""},
      {"a broken rule names its rows, the row without number first",
       {row({"5", "-1"}), row({"null", "-2"}), row({"2", "null"})},
       "check failed"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Fixture f;
    const auto in = f.input(0, {column("n", "int64"), column("x", "int64")}, test.rows);
    ir::CheckRule rule;
    rule.name = ir::SharedText("positive");
    rule.code = ir::SharedText("x_positive");
    rule.when = f.expr("(gt $x 0)");
    rule.params.push_back(ir::NamedExpr{ir::SharedText("x"), f.expr("$x")});
    const auto check = f.add(ir::CheckNode{f.expr("$n"), {rule}, in});
    auto program = f.compile(check);
    ASSERT_TRUE(program.has_value()) << program.error().text();
    auto ctx = context_from_request(f.provider, f.request);
    ASSERT_TRUE(ctx.has_value());
    auto outcome = run_check(*program, check, *ctx);
    if (test.expected.empty()) {
      EXPECT_TRUE(outcome.has_value());
      continue;
    }
    ASSERT_FALSE(outcome.has_value());
    ASSERT_EQ(outcome.error().code(), ErrorCode::check_failed);
    const auto& details = outcome.error().check_failure()->details;
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details[0].row, std::nullopt);
    EXPECT_EQ(details[1].row, std::optional<std::int64_t>(2));
    EXPECT_EQ(details[2].row, std::optional<std::int64_t>(5));
    EXPECT_EQ(details[1].params.at(0).second.text(), "null");
  }
}

TEST(ResidualCheck, ARowNumberThatIsNoIntegerIsRefusedWithItsRendering) {
  const std::pair<ir::Value, std::string_view> cases[] = {
      {ir::Value::double_(1.5), "evaluation error: a check row is Double(1.5), not an int64"},
      {ir::Value::double_(2), "evaluation error: a check row is Double(2.0), not an int64"},
      {ir::Value::string("7\""), R"(evaluation error: a check row is String("7\""), not an int64)"},
  };
  for (const auto& [number, message] : cases) {
    Fixture f;
    const auto in = f.input(0, {column("x", "int64")}, {row({"1"})});
    ir::CheckRule rule;
    rule.name = ir::SharedText("r");
    rule.code = ir::SharedText("c");
    rule.when = f.expr("true");
    const auto check = f.add(ir::CheckNode{f.expr("(param 0 int64)"), {rule}, in});
    f.request.params[ir::ParamId(0)] = number;
    auto program = f.compile(check);
    ASSERT_TRUE(program.has_value()) << program.error().text();
    auto ctx = context_from_request(f.provider, f.request);
    ASSERT_TRUE(ctx.has_value());
    auto outcome = run_check(*program, check, *ctx);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(), message);
  }
}

TEST(ResidualCheck, ItsInputCountsAgainstTheRowBudget) {
  Fixture f;
  const auto in = f.scan("People");
  f.provider->add("People", {column("x", "int64")}, {row({"1"}), row({"2"})});
  ir::CheckRule rule;
  rule.name = ir::SharedText("r");
  rule.code = ir::SharedText("c");
  rule.when = f.expr("true");
  const auto check = f.add(ir::CheckNode{std::nullopt, {rule}, in});
  f.request.limits.residual_rows = 1;
  auto program = f.compile(check);
  ASSERT_TRUE(program.has_value());
  auto ctx = context_from_request(f.provider, f.request);
  ASSERT_TRUE(ctx.has_value());
  auto outcome = run_check(*program, check, *ctx);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_NE(outcome.error().text().find("(check input)"), std::string::npos) << outcome.error().text();
}

TEST(ResidualProgram, RootFeedAndPageRelations) {
  Fixture f;
  const auto in = f.input(4, {column("a", "int64")}, {});
  const auto filter = f.add(ir::FilterNode{in, f.expr("(gt $a 0)")});
  const auto sort = f.add(ir::SortNode{{key(f.expr("$a"))}, filter});
  const auto page = f.add(ir::PageNode{ir::TokenPaging{f.expr("5"), std::nullopt}, sort});
  auto program = f.compile(page);
  ASSERT_TRUE(program.has_value()) << program.error().text();
  EXPECT_EQ((*program)->root_feed.kind, 1);
  EXPECT_EQ((*program)->root_feed.id, 4u);
  EXPECT_EQ((*program)->keyset_sorts.at(page), sort);
  EXPECT_TRUE((*program)->key_keeping_sorts.contains(sort));

  Fixture g;
  const auto input = g.input(0, {column("a", "int64")}, {});
  const auto count = g.add(ir::CountNode{input, ir::CountMode::exact});
  const auto filtered = g.add(ir::FilterNode{count, g.expr("(gt $a 0)")});
  const auto counted = g.add(ir::PageNode{ir::OffsetPaging{g.expr("0"), g.expr("1")}, filtered});
  auto second = g.compile(counted);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_TRUE((*second)->counted_pages.contains(counted));
  EXPECT_EQ((*second)->root_feed.kind, 0);
}

TEST(ResidualProgram, RefusesUnresolvedCollationsBeforeAnyRowMoves) {
  Fixture f;
  const auto in = f.input(0, {column("s", "string")}, {});
  ir::Collation unresolved{ir::CollationName{ir::CollationName::Kind::unresolved, {}}, ir::CaseMode::sensitive};
  const auto sort = f.add(ir::SortNode{{key(f.expr("$s"), false, false, unresolved)}, in});
  auto program = f.compile(sort);
  ASSERT_FALSE(program.has_value());
  EXPECT_NE(program.error().text().find("unresolved"), std::string::npos) << program.error().text();
}

}  // namespace
}  // namespace vorel::residual
