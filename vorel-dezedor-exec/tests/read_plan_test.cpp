#include <vorel/exec/read_plan.hpp>

#include <gtest/gtest.h>

#include "shop.hpp"

namespace vorel::exec {
namespace {

using namespace testing;

// Counts the fragments each database runs, passing them on.
class CountingBackend final : public backend::Backend {
 public:
  explicit CountingBackend(std::shared_ptr<const backend::Backend> inner) : inner_(std::move(inner)) {}
  planner::CapabilitiesRef capabilities(const ir::SourceRef& t) const override { return inner_->capabilities(t); }
  std::shared_ptr<const backend::TableFacts> table_facts(const ir::SourceRef& t) const override { return inner_->table_facts(t); }
  std::expected<backend::RowStreamPtr, ir::ExecError> run(const ir::Fragment& f, std::vector<backend::BoundInput> inputs,
                                                          const backend::ExecContext& ctx, backend::Transaction* t) const override {
    ++runs;
    key_batches.push_back(inputs.empty() ? 0 : inputs.back().rows.size());
    return inner_->run(f, std::move(inputs), ctx, t);
  }
  std::expected<backend::TransactionPtr, ir::ExecError> begin(const backend::ExecContext& ctx,
                                                              std::optional<backend::IsolationLevel> l) const override {
    return inner_->begin(ctx, l);
  }
  mutable int runs = 0;
  mutable std::vector<std::size_t> key_batches;

 private:
  std::shared_ptr<const backend::Backend> inner_;
};

std::vector<std::int64_t> first_column(const std::vector<Row>& rows) {
  std::vector<std::int64_t> out;
  for (const Row& row : rows) out.push_back(*row.at(0).get_if<std::int64_t>());
  return out;
}

TEST(MemoryReads, AResidualFilterReadsTheDatabaseFragmentAsAStream) {
  Shop shop;
  ir::FragmentGraph graph;
  PlanBuilder scan;
  graph.fragments.push_back(scan.fragment("main", scan.scan(ref("Orders", "main"))));
  PlanBuilder residual;
  const ir::PlanId input = residual.input(0, Shop::order_columns());
  const ir::PlanId filter = *residual.plan.add(ir::FilterNode{input, expr(residual.plan, "(ge $Total 20)")});
  graph.fragments.push_back(residual.fragment("residual", filter, {ir::Binding::rows(0, 0)}));
  graph.root = 1;

  auto stream = run_read_plan(graph, shop.databases, backend::ExecContext{});
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  EXPECT_EQ((*stream)->streamed_bindings(), (std::vector<StreamedBinding>{{0, 1, 0}}));
  EXPECT_TRUE((*stream)->binding_reports().empty());
  auto drained = drain(**stream);
  ASSERT_TRUE(drained.has_value()) << drained.error().text();
  EXPECT_EQ(first_column(drained->rows), (std::vector<std::int64_t>{2, 3, 5}));
}

TEST(MemoryReads, ASemiJoinRunsTheConsumerOncePerBatchOfDistinctKeys) {
  Shop shop;
  auto counting = std::make_shared<CountingBackend>(shop.backend);
  shop.databases.by_name["main"] = counting;

  // 0: the orders (the producer); 1: the customers that have orders, by batches of 2 keys;
  // 2: the root joins both in the server.
  ir::FragmentGraph graph;
  PlanBuilder orders;
  graph.fragments.push_back(orders.fragment("main", orders.scan(ref("Orders", "main"))));
  PlanBuilder customers;
  const ir::PlanId scan = customers.scan(ref("Customers", "main"));
  const ir::PlanId keys = customers.input(0, {{"CustomerId", backend::testing::int_type()}});
  const ir::PlanId semi = *customers.plan.add(ir::JoinNode{ir::SharedText("c"), ir::SharedText("k"), scan, keys,
                                                           expr(customers.plan, "(eq $c/Id $k/CustomerId)"), ir::JoinKind::semi});
  graph.fragments.push_back(customers.fragment("main", semi, {ir::Binding::semi_join(0, 0, 2, {ir::SharedText("CustomerId")})}));
  PlanBuilder root;
  const ir::PlanId matched = root.input(0, Shop::customer_columns());
  const ir::PlanId all_orders = root.input(1, Shop::order_columns());
  const ir::PlanId join = *root.plan.add(ir::JoinNode{ir::SharedText("c"), ir::SharedText("o"), matched, all_orders,
                                                      expr(root.plan, "(eq $c/Id $o/CustomerId)"), ir::JoinKind::inner});
  graph.fragments.push_back(root.fragment("residual", join, {ir::Binding::rows(0, 1), ir::Binding::rows(1, 0)}));
  graph.root = 2;

  auto stream = run_read_plan(graph, shop.databases, backend::ExecContext{});
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  auto drained = drain(**stream);
  ASSERT_TRUE(drained.has_value()) << drained.error().text();
  EXPECT_EQ(drained->rows.size(), 4u) << "every order with a customer";
  // The orders run once although two bindings read them; customers 1, 2 and 4 go in batches of 2.
  EXPECT_EQ(counting->runs, 3);
  EXPECT_EQ(counting->key_batches, (std::vector<std::size_t>{0, 2, 1}));
  EXPECT_EQ(drained->trailer.count, std::nullopt);
}

TEST(MemoryReads, AWriteInTheGraphReportsItsChangesInTheTrailer) {
  Shop shop;
  PlanBuilder b;
  const ir::PlanId values = b.values({{"CustomerId", backend::testing::int_type()}, {"Total", backend::testing::int_type()}},
                                     {{Value::int64(3), Value::int64(99)}});
  ir::FragmentGraph graph;
  graph.fragments.push_back(b.fragment("main", b.insert(ref("Orders", "main"), values)));
  auto drained = run_read_collect(graph, shop.databases, backend::ExecContext{});
  ASSERT_TRUE(drained.has_value()) << drained.error().text();
  ASSERT_EQ(drained->rows.size(), 1u);
  EXPECT_EQ(drained->rows[0][0], Value::int64(6)) << "the next key after the seeded 5";
  ASSERT_EQ(drained->trailer.changes.size(), 1u);
  EXPECT_EQ(drained->trailer.changes[0].target.set.view(), "Orders");
  EXPECT_EQ(shop.order_count(), 6u);
}

// A database fragment that reads another's rows gets them held; the limit is inclusive.
TEST(HeldSources, HoldUpToTheRowLimitAndFailOneRowPast) {
  for (const std::size_t rows : {10u, 11u}) {
    SCOPED_TRACE(rows);
    auto fake = std::make_shared<FakeBackend>();
    Databases databases;
    databases.by_name.emplace("db", fake);
    ir::FragmentGraph graph;
    PlanBuilder source;
    const ir::PlanId scan = source.scan(ref("T", "db"));
    fake->rows[std::uint32_t(scan)] = int_rows(rows);
    graph.fragments.push_back(source.fragment("db", scan));
    PlanBuilder consumer;
    graph.fragments.push_back(consumer.fragment("db", consumer.input(0, {{"n", backend::testing::int_type()}}), {ir::Binding::rows(0, 0)}));
    graph.root = 1;
    backend::ExecContext ctx;
    ctx.residual_rows = 10;
    auto stream = run_read_plan(graph, databases, ctx);
    if (rows == 10) {
      ASSERT_TRUE(stream.has_value()) << stream.error().text();
      ASSERT_EQ((*stream)->binding_reports().size(), 1u);
      EXPECT_EQ((*stream)->binding_reports()[0].reason, BindingReason::backend_consumer);
      EXPECT_EQ((*stream)->binding_reports()[0].rows_held, 10u);
      EXPECT_EQ(fake->runs.back().input_rows, 10u);
    } else {
      ASSERT_FALSE(stream.has_value());
      EXPECT_EQ(stream.error().kind(), ir::ExecError::Kind::query_too_expensive);
      EXPECT_NE(stream.error().text().find("more than 10 rows"), std::string::npos) << stream.error().text();
    }
  }
}

TEST(ReadStream, ChecksThePassedDeadlineOnEvery256thRowOnly) {
  for (const std::size_t rows : {255u, 256u}) {
    SCOPED_TRACE(rows);
    auto fake = std::make_shared<FakeBackend>();
    Databases databases;
    databases.by_name.emplace("db", fake);
    PlanBuilder b;
    const ir::PlanId scan = b.scan(ref("T", "db"));
    fake->rows[std::uint32_t(scan)] = int_rows(rows);
    ir::FragmentGraph graph;
    graph.fragments.push_back(b.fragment("db", scan));
    backend::ExecContext ctx;
    ctx.time_budget = std::chrono::nanoseconds(-1);  // already past
    auto stream = run_read_plan(graph, databases, ctx);
    ASSERT_TRUE(stream.has_value());
    auto drained = drain(**stream);
    if (rows == 255) {
      EXPECT_TRUE(drained.has_value());
    } else {
      ASSERT_FALSE(drained.has_value());
      EXPECT_EQ(drained.error().text(), "statement timed out");
      EXPECT_EQ((*stream)->next(), std::nullopt) << "nothing after the timeout";
    }
  }
}

TEST(ReadStream, AnOverflowingBudgetMeansNoDeadline) {
  auto fake = std::make_shared<FakeBackend>();
  Databases databases;
  databases.by_name.emplace("db", fake);
  PlanBuilder b;
  const ir::PlanId scan = b.scan(ref("T", "db"));
  fake->rows[std::uint32_t(scan)] = int_rows(600);
  ir::FragmentGraph graph;
  graph.fragments.push_back(b.fragment("db", scan));
  backend::ExecContext ctx;
  ctx.time_budget = std::chrono::nanoseconds::max();
  auto collected = run_read_collect(graph, databases, ctx);
  ASSERT_TRUE(collected.has_value());
  EXPECT_EQ(collected->rows.size(), 600u);
}

TEST(ReadStream, AStreamWithoutTrailerFailsToDrainButEndsQuietly) {
  auto fake = std::make_shared<FakeBackend>();
  fake->trailer = false;
  Databases databases;
  databases.by_name.emplace("db", fake);
  PlanBuilder b;
  const ir::PlanId scan = b.scan(ref("T", "db"));
  fake->rows[std::uint32_t(scan)] = int_rows(2);
  ir::FragmentGraph graph;
  graph.fragments.push_back(b.fragment("db", scan));
  auto collected = run_read_collect(graph, databases, backend::ExecContext{});
  ASSERT_FALSE(collected.has_value());
  EXPECT_EQ(collected.error().text(), "internal error: the row stream ended without a trailer");

  auto stream = run_read_plan(graph, databases, backend::ExecContext{});
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(advance_by(**stream, 5), 3u) << "two rows, then the end";
  EXPECT_EQ((*stream)->next(), std::nullopt);
}

TEST(RunReadPlan, RefusesAMalformedGraphBeforeAnyBackendRuns) {
  auto fake = std::make_shared<FakeBackend>();
  Databases databases;
  databases.by_name.emplace("db", fake);
  PlanBuilder b;
  ir::FragmentGraph graph;
  graph.fragments.push_back(b.fragment("db", b.input(0, {{"n", backend::testing::int_type()}})));
  auto stream = run_read_plan(graph, databases, backend::ExecContext{});
  ASSERT_FALSE(stream.has_value());
  EXPECT_TRUE(stream.error().text().starts_with("internal error: malformed fragment graph: ")) << stream.error().text();
  EXPECT_TRUE(fake->runs.empty());
}

TEST(RunReadPlan, AnUnknownBackendIsAnInternalError) {
  Databases databases;
  PlanBuilder b;
  ir::FragmentGraph graph;
  graph.fragments.push_back(b.fragment("elsewhere", b.scan(ref("T", "elsewhere"))));
  auto stream = run_read_plan(graph, databases, backend::ExecContext{});
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().text(), "internal error: no backend named elsewhere");
}

}  // namespace
}  // namespace vorel::exec
