// How a read's bindings are provided, and the edges of semi-join batches, over stand-in backends.
#include <cmath>

#include <gtest/gtest.h>

#include <vorel/exec/handler_error.hpp>
#include <vorel/exec/read_plan.hpp>

#include "shop.hpp"

namespace vorel::exec {
namespace {

using namespace testing;

struct Graph {
  std::shared_ptr<FakeBackend> db = std::make_shared<FakeBackend>();
  Databases databases;
  ir::FragmentGraph graph;
  Graph() { databases.by_name.emplace("db", db); }
  // A database fragment that scans and gives `rows` rows of one Int64 column `n`.
  std::uint32_t source(std::vector<Row> rows) {
    PlanBuilder b;
    const ir::PlanId scan = b.scan(ref("T", "db"));
    db->rows[std::uint32_t(scan)] = std::move(rows);
    graph.fragments.push_back(b.fragment("db", scan));
    return std::uint32_t(graph.fragments.size() - 1);
  }
};

const std::vector<std::pair<std::string_view, ir::IrType>> n_column = {{"n", backend::testing::int_type()}};

TEST(BindingReasons, ASharedSourceRunsOnceAndIsHeldForBoth) {
  Graph g;
  const std::uint32_t source = g.source(int_rows(3));
  PlanBuilder r;
  const ir::PlanId both = *r.plan.add(ir::UnionNode{{r.input(0, n_column), r.input(1, n_column)}});
  g.graph.fragments.push_back(r.fragment("residual", both, {ir::Binding::rows(0, source), ir::Binding::rows(1, source)}));
  g.graph.root = 1;
  auto stream = run_read_plan(g.graph, g.databases, backend::ExecContext{});
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  ASSERT_EQ((*stream)->binding_reports().size(), 2u);
  for (const BindingReport& report : (*stream)->binding_reports()) {
    EXPECT_EQ(report.reason, BindingReason::shared_source);
    EXPECT_EQ(report.rows_held, 3u);
  }
  auto drained = drain(**stream);
  ASSERT_TRUE(drained.has_value()) << drained.error().text();
  EXPECT_EQ(drained->rows.size(), 6u);
  EXPECT_EQ(g.db->runs.size(), 1u);
}

TEST(BindingReasons, AResidualFragmentThatScansHoldsItsInputs) {
  Graph g;
  // A residual fragment with tables of its own runs on the lookup's "residual" backend.
  auto residual = std::make_shared<FakeBackend>();
  g.databases.by_name.emplace("residual", residual);
  const std::uint32_t source = g.source(int_rows(2));
  PlanBuilder r;
  const ir::PlanId both = *r.plan.add(ir::UnionNode{{r.input(0, n_column), r.scan(ref("T", "residual"))}});
  g.graph.fragments.push_back(r.fragment("residual", both, {ir::Binding::rows(0, source)}));
  g.graph.root = 1;
  auto stream = run_read_plan(g.graph, g.databases, backend::ExecContext{});
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  ASSERT_EQ((*stream)->binding_reports().size(), 1u);
  EXPECT_EQ((*stream)->binding_reports()[0].reason, BindingReason::consumer_scans);
  EXPECT_TRUE((*stream)->streamed_bindings().empty());
  ASSERT_EQ(residual->runs.size(), 1u);
  EXPECT_EQ(residual->runs[0].input_rows, 2u) << "handed over as held rows";
}

TEST(ResidualBlockers, ASortReadOnlyByALimitIsBounded) {
  struct Case {
    std::string_view label;
    std::optional<std::int64_t> skip;  // none: no Page at all
    bool bounded;
  };
  const Case cases[] = {{"limit only", 0, true}, {"limit and offset", 2, false}, {"no page", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Graph g;
    const std::uint32_t source = g.source(int_rows(4));
    PlanBuilder r;
    ir::PlanId root = *r.plan.add(ir::SortNode{{ir::SortKey{std::nullopt, r.field("n")}}, r.input(0, n_column)});
    if (c.skip) root = *r.plan.add(ir::PageNode{ir::OffsetPaging{r.lit(Value::int64(*c.skip)), r.lit(Value::int64(2))}, root});
    g.graph.fragments.push_back(r.fragment("residual", root, {ir::Binding::rows(0, source)}));
    g.graph.root = 1;
    auto stream = run_read_plan(g.graph, g.databases, backend::ExecContext{});
    ASSERT_TRUE(stream.has_value()) << stream.error().text();
    ASSERT_EQ((*stream)->residual_blockers().size(), 1u);
    EXPECT_EQ((*stream)->residual_blockers()[0].op, "Sort");
    EXPECT_EQ((*stream)->residual_blockers()[0].bounded, c.bounded);
  }
}

TEST(StreamedSources, TheCallerSeesTheSourcesOwnErrorNotTheResidualOne) {
  Graph g;
  const std::uint32_t source = g.source(int_rows(2));
  g.db->stream_error = ir::ExecError::ConnectionLost{ir::SharedText("the socket closed")};
  PlanBuilder r;
  const ir::PlanId filter = *r.plan.add(ir::FilterNode{r.input(0, n_column), expr(r.plan, "(ge $n 0)")});
  g.graph.fragments.push_back(r.fragment("residual", filter, {ir::Binding::rows(0, source)}));
  g.graph.root = 1;
  auto stream = run_read_plan(g.graph, g.databases, backend::ExecContext{});
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  ASSERT_EQ((*stream)->streamed_bindings().size(), 1u);
  auto drained = drain(**stream);
  ASSERT_FALSE(drained.has_value());
  EXPECT_EQ(drained.error().text(), "connection lost: the socket closed");
}

// A consumer with a semi-join binding over a producer whose rows are `keys` (column n).
struct SemiJoin {
  Graph g;
  SemiJoin(std::vector<Row> keys, std::uint32_t batch, std::vector<ir::SharedText> key_columns = {ir::SharedText("n")}) {
    const std::uint32_t producer = g.source(std::move(keys));
    PlanBuilder c;
    g.graph.fragments.push_back(c.fragment("db", c.input(0, n_column), {ir::Binding::semi_join(0, producer, batch, key_columns)}));
    PlanBuilder r;  // the root reads both, and declares the producer's columns
    const ir::PlanId both = *r.plan.add(ir::UnionNode{{r.input(0, n_column), r.input(1, n_column)}});
    g.graph.fragments.push_back(r.fragment("residual", both, {ir::Binding::rows(0, 1), ir::Binding::rows(1, producer)}));
    g.graph.root = 2;
  }
};

std::vector<Row> values(std::initializer_list<Value> list) {
  std::vector<Row> rows;
  for (const Value& v : list) rows.push_back({v});
  return rows;
}

TEST(SemiJoinBatches, SendEachUsableKeyOnceInBatches) {
  struct Case {
    std::string_view label;
    std::vector<Row> keys;
    std::uint32_t batch;
    std::vector<std::size_t> consumer_runs;  // key rows per run
  };
  std::vector<Row> twenty_five;
  for (std::int64_t i = 0; i < 25; ++i) twenty_five.push_back({Value::int64(i)});
  twenty_five.push_back({Value::int64(3)});  // a repeat
  const Case cases[] = {
      {"25 distinct keys in batches of 10", twenty_five, 10, {10, 10, 5}},
      {"batch size 0 sends one key per run", values({Value::int64(1), Value::int64(2)}), 0, {1, 1}},
      {"nulls and NaN are never sent", values({Value::null(), Value(Value::Storage(std::nan(""))), Value::int64(7)}), 10, {1}},
      {"no usable key runs nothing", values({Value::null()}), 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SemiJoin s(c.keys, c.batch);
    auto result = run_read_collect(s.g.graph, s.g.databases, backend::ExecContext{});
    ASSERT_TRUE(result.has_value()) << result.error().text();
    std::vector<std::size_t> runs;
    for (std::size_t i = 1; i < s.g.db->runs.size(); ++i) runs.push_back(s.g.db->runs[i].input_rows);
    EXPECT_EQ(runs, c.consumer_runs);
    EXPECT_EQ(result->trailer.count, std::nullopt);
  }
}

TEST(SemiJoinBatches, WithoutKeyColumnsEveryRowGivesOneEmptyTuple) {
  SemiJoin s(int_rows(3), 10, {});
  auto result = run_read_collect(s.g.graph, s.g.databases, backend::ExecContext{});
  ASSERT_TRUE(result.has_value()) << result.error().text();
  ASSERT_EQ(s.g.db->runs.size(), 2u);
  EXPECT_EQ(s.g.db->runs[1].input_rows, 1u);
}

TEST(SemiJoinBatches, RefuseAKeyTheProducerDoesNotHaveAndASecondSemiJoin) {
  SemiJoin missing(int_rows(1), 10, {ir::SharedText("other")});
  auto refused = run_read_collect(missing.g.graph, missing.g.databases, backend::ExecContext{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "internal error: 1: a semi-join key is not a producer column");

  SemiJoin twice(int_rows(1), 10);
  twice.g.graph.fragments[1].bindings.push_back(ir::Binding::semi_join(0, 0, 10, {ir::SharedText("n")}));
  auto second = run_read_collect(twice.g.graph, twice.g.databases, backend::ExecContext{});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(), "internal error: 1: a semi-join binding on a residual fragment, or two of them");
}

TEST(HandlerErrors, CarryTheHandlersTextsAsGiven) {
  const ir::ExecError with_target = handler_error(3, "E42", std::string_view("Orders"), "the order is closed");
  EXPECT_EQ(with_target.text(), "the order is closed");
  const auto* failure = with_target.get_if<ir::ExecError::Handler>();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->failure->category, ir::HandlerCategory::conflict);
  EXPECT_EQ(failure->failure->target->view(), "Orders");
  EXPECT_EQ(failure->failure->code->view(), "E42");

  const ir::ExecError bare = handler_error(9, "", std::string_view(""), "odd");
  const auto* plain = bare.get_if<ir::ExecError::Handler>();
  EXPECT_EQ(plain->failure->target, std::nullopt) << "an empty target is no target";
  EXPECT_EQ(plain->failure->code->view(), "") << "an empty code stays";
  EXPECT_EQ(std::uint8_t(plain->failure->category), 9) << "carried as given";
}

}  // namespace
}  // namespace vorel::exec
