#include <vorel/exec/batch.hpp>

#include <chrono>

#include <gtest/gtest.h>

#include <vorel/backend/store_backend.hpp>
#include <vorel/exec/planned_group.hpp>

#include "shop.hpp"

namespace vorel::exec {
namespace {

using namespace testing;

// An operation that inserts one order into the shop; `customer` may read a bound parameter.
BatchOp insert_order(std::string_view customer_expr, std::int64_t total) {
  PlanBuilder b;
  ir::ValuesNode values;
  values.columns = {ir::ColumnDecl{backend::testing::int_type(), std::nullopt, ir::SharedText("CustomerId"), 1},
                    ir::ColumnDecl{backend::testing::int_type(), std::nullopt, ir::SharedText("Total"), 1}};
  values.rows = {{expr(b.plan, customer_expr), b.lit(Value::int64(total))}};
  const ir::PlanId source = *b.plan.add(std::move(values));
  BatchOp op;
  op.graph.fragments.push_back(b.fragment("main", b.insert(ref("Orders", "main"), source)));
  op.returning = {ir::SharedText("Id"), ir::SharedText("CustomerId"), ir::SharedText("Total")};
  return op;
}

// A member that, on the first attempt only, commits an order of its own outside the group's
// transaction, so the group's commit finds the orders changed since it began.
class InterferingWrite final : public backend::BatchCallback {
 public:
  explicit InterferingWrite(const Shop& shop, int times) : shop_(shop), times_(times) {}
  ir::SharedText backend() const override { return ir::SharedText("main"); }
  std::expected<backend::DrainedResult, ir::ExecError> run(const backend::ExecContext& ctx, std::uint32_t attempt) override {
    attempts.push_back(attempt);
    if (times_-- > 0) {
      const BatchOp op = insert_order("3", 1);
      auto stream = shop_.backend->run(op.graph.fragments[0], {}, ctx, nullptr);
      if (!stream) return std::unexpected(stream.error());
      return drain(**stream);
    }
    return backend::DrainedResult{};
  }
  std::vector<std::uint32_t> attempts;

 private:
  const Shop& shop_;
  int times_;
};

AtomicGroup group_of(std::vector<BatchOp> ops, std::uint32_t attempts = 4) {
  return AtomicGroup{.operations = std::move(ops),
                     .backoff = std::chrono::milliseconds(1),
                     .attempts = attempts,
                     .backend = ir::SharedText("main")};
}

TEST(MemoryGroups, AGroupThatConflictsAtCommitRetriesAndCommits) {
  Shop shop;
  auto interfering = std::make_shared<InterferingWrite>(shop, 1);
  std::vector<BatchOp> ops;
  ops.push_back(insert_order("2", 40));
  ops.emplace_back().callback = interfering;
  const BatchOutcome outcome = run_atomic_group(shop.databases, group_of(std::move(ops)), backend::ExecContext{});
  EXPECT_TRUE(outcome.committed);
  EXPECT_EQ(outcome.attempts, 2u);
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(interfering->attempts, (std::vector<std::uint32_t>{1, 2}));
  ASSERT_EQ(outcome.results.size(), 2u);
  ASSERT_NE(outcome.results[0].output(), nullptr);
  EXPECT_TRUE(std::holds_alternative<OpResult::Done>(outcome.results[0].value));
  // Five seeded, the interfering one, and the group's own once.
  EXPECT_EQ(shop.order_count(), 7u);
}

TEST(MemoryGroups, AGroupThatAlwaysConflictsGivesUpAfterItsAttempts) {
  Shop shop;
  std::vector<BatchOp> ops;
  ops.push_back(insert_order("2", 40));
  ops.emplace_back().callback = std::make_shared<InterferingWrite>(shop, 100);
  const auto started = std::chrono::steady_clock::now();
  const BatchOutcome outcome = run_atomic_group(shop.databases, group_of(std::move(ops)), backend::ExecContext{});
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(6)) << "waits of 1, 2 and 3 ms";
  EXPECT_FALSE(outcome.committed);
  EXPECT_EQ(outcome.attempts, 4u);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_TRUE(backend::is_conflict(*outcome.error));
  EXPECT_NE(outcome.error->text().find("the atomic group still conflicted after 4 attempt(s): "), std::string::npos)
      << outcome.error->text();
  EXPECT_TRUE(std::holds_alternative<OpResult::RolledBack>(outcome.results[0].value));
  EXPECT_EQ(shop.order_count(), 9u) << "only the four interfering orders were stored";
}

TEST(MemoryGroups, ALaterMemberReadsAParameterFromAnEarlierOnesRow) {
  Shop shop;
  std::vector<BatchOp> ops;
  ops.push_back(insert_order("4", 1));
  BatchOp second = insert_order("(param 7 int64)", 2);
  second.bindings = {{ir::SharedText("Id"), ir::ParamId(7), 0}};
  ops.push_back(std::move(second));
  const BatchOutcome outcome = run_atomic_group(shop.databases, group_of(std::move(ops)), backend::ExecContext{});
  ASSERT_TRUE(outcome.committed) << (outcome.error ? outcome.error->text() : "");
  const auto* first = outcome.results[0].output();
  const auto* bound = outcome.results[1].output();
  ASSERT_TRUE(first && bound);
  EXPECT_EQ(bound->rows.at(0).at(1), first->rows.at(0).at(0)) << "the second order's customer is the first order's id";
}

TEST(AtomicGroupCheck, RefusesWritesStoredApartAndForwardBindings) {
  std::vector<BatchOp> apart(1);
  PlanBuilder b;
  apart[0].graph.fragments.push_back(b.fragment("other", b.scan(ref("T", "other"))));
  auto refused = check_atomic_group(group_of(std::move(apart)));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "unsupported: an atomic group cannot span writes that are stored apart");

  std::vector<BatchOp> forward(2);
  forward[0].bindings = {{ir::SharedText("x"), ir::ParamId(0), 1}};
  auto bad = check_atomic_group(group_of(std::move(forward)));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "internal error: group member 0 binds from member 1, which does not run before it");

  std::vector<BatchOp> residual(1);
  PlanBuilder r;
  residual[0].graph.fragments.push_back(r.fragment("residual", r.values({{"n", backend::testing::int_type()}}, {})));
  EXPECT_TRUE(check_atomic_group(group_of(std::move(residual))).has_value());
}

TEST(GroupPolicyTest, ARuleCheckMakesTheGroupSerializableWithFourAttempts) {
  std::vector<BatchOp> ops(1);
  PlanBuilder b;
  const ir::PlanId input = b.values({{"n", backend::testing::int_type()}}, {});
  const ir::PlanId check = *b.plan.add(ir::CheckNode{std::nullopt, {}, input});
  ops[0].graph.fragments.push_back(b.fragment("main", check));
  const GroupPolicy checked = group_policy(group_of(ops, 2));
  EXPECT_EQ(checked.isolation, backend::IsolationLevel::serializable);
  EXPECT_EQ(checked.attempts, 4u);
  EXPECT_EQ(checked.backoff, std::chrono::milliseconds(10));
  EXPECT_EQ(retry_wait(checked.backoff, 3), std::chrono::milliseconds(30));
  EXPECT_EQ(retry_wait(std::chrono::nanoseconds::max(), 2), std::chrono::nanoseconds::max());
}

// Groups over a fake database whose commits conflict a given number of times.
struct FakeGroup {
  std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
  Databases databases;
  FakeGroup() { databases.by_name.emplace("main", fake); }
  BatchOp read_op() {
    PlanBuilder b;
    BatchOp op;
    op.graph.fragments.push_back(b.fragment("main", b.scan(ref("T", "main"))));
    return op;
  }
};

TEST(FakeGroups, ZeroAttemptsMeanOneAndTheConflictIsNotRewritten) {
  FakeGroup g;
  *g.fake->commit_conflicts = 5;
  const BatchOutcome outcome = run_atomic_group(g.databases, group_of({g.read_op()}, 0), backend::ExecContext{});
  EXPECT_EQ(outcome.attempts, 1u);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_EQ(outcome.error->text(), conflict_error().text());
  EXPECT_TRUE(std::holds_alternative<OpResult::RolledBack>(outcome.results[0].value));
}

TEST(FakeGroups, AFailedMemberRollsBackEveryDoneResult) {
  for (const bool continue_on_error : {false, true}) {
    SCOPED_TRACE(continue_on_error);
    FakeGroup g;
    std::vector<BatchOp> ops = {g.read_op(), g.read_op(), g.read_op()};
    ops[1].requires_row = true;  // the fake gives no rows
    AtomicGroup group = group_of(std::move(ops));
    group.continue_on_error = continue_on_error;
    const BatchOutcome outcome = run_atomic_group(g.databases, group, backend::ExecContext{});
    EXPECT_FALSE(outcome.committed);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<OpResult::RolledBack>(outcome.results[0].value));
    ASSERT_NE(outcome.results[1].failure(), nullptr);
    EXPECT_EQ(outcome.results[1].failure()->text(), "no row: the operation addresses an entity that does not exist");
    if (continue_on_error) {
      EXPECT_TRUE(std::holds_alternative<OpResult::RolledBack>(outcome.results[2].value));
    } else {
      EXPECT_TRUE(outcome.results[2].not_run());
    }
    EXPECT_EQ(*g.fake->rollbacks, 1);
  }
}

TEST(FakeGroups, AlwaysRollBackReturnsRolledBackResultsWithoutError) {
  FakeGroup g;
  AtomicGroup group = group_of({g.read_op()});
  group.always_roll_back = true;
  const BatchOutcome outcome = run_atomic_group(g.databases, group, backend::ExecContext{});
  EXPECT_FALSE(outcome.committed);
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<OpResult::RolledBack>(outcome.results[0].value));
}

TEST(FakeGroups, AFailedGroupStatementRunsTheSameAttemptMemberByMember) {
  FakeGroup g;
  g.fake->group_statement_error = ir::ExecError::Other{ir::SharedText("one statement refused")};
  const BatchOutcome outcome = run_atomic_group(g.databases, group_of({g.read_op(), g.read_op()}), backend::ExecContext{});
  EXPECT_TRUE(outcome.committed);
  EXPECT_EQ(outcome.attempts, 1u) << "the failed statement costs no attempt";
  EXPECT_EQ(g.fake->group_statements, (std::vector<std::size_t>{2}));
  EXPECT_EQ(*g.fake->rollbacks, 1);
  EXPECT_EQ(g.fake->levels.size(), 2u);
}

TEST(FakeGroups, AMissingBackendRunsNothing) {
  FakeGroup g;
  AtomicGroup group = group_of({g.read_op()});
  group.backend = ir::SharedText("gone");
  const BatchOutcome outcome = run_atomic_group(g.databases, group, backend::ExecContext{});
  EXPECT_EQ(outcome.attempts, 0u);
  EXPECT_EQ(outcome.error->text(), "internal error: no backend named gone");
  EXPECT_TRUE(outcome.results[0].not_run());
}

TEST(LooseBatches, AConflictStopsEvenWithContinueOnError) {
  FakeGroup g;
  std::vector<BatchOp> ops = {g.read_op(), g.read_op(), g.read_op()};
  AtomicGroup batch = group_of(std::move(ops));
  batch.continue_on_error = true;
  g.fake->fail_with = conflict_error();
  const BatchProgress progress = run_batch_without_unit(batch, g.databases, backend::ExecContext{});
  EXPECT_TRUE(progress.failed);
  ASSERT_TRUE(progress.error.has_value());
  EXPECT_TRUE(progress.results[1].not_run());
  EXPECT_EQ(g.fake->runs.size(), 1u);
}

// A planner that yields prepared chunks, one per step.
class ChunkPlanner final : public WriteStepPlanner {
 public:
  std::vector<std::vector<BatchOp>> chunks;
  bool serializable = false;
  std::expected<std::optional<std::vector<BatchOp>>, ir::ExecError> step() override {
    if (next_ >= chunks.size()) return std::nullopt;
    return std::move(chunks[next_++]);
  }
  bool last_chunk() const override { return next_ == chunks.size(); }
  bool needs_serializable() const override { return serializable; }
  std::optional<backend::IsolationLevel> isolation() const override { return std::nullopt; }

 private:
  std::size_t next_ = 0;
};

TEST(PlannedGroups, RunChunksInTheUnitUntilThePlannerIsDone) {
  FakeGroup g;
  ChunkPlanner planner;
  planner.chunks.push_back({g.read_op()});
  planner.chunks.push_back({g.read_op(), g.read_op()});
  std::vector<BatchOp> operations;
  BatchProgress progress;
  auto unit = Unit::make(ir::SharedText("main"), std::make_unique<FakeTransaction>());
  PlannedGroup group{.planner = planner, .operations = operations, .progress = progress, .backend = ir::SharedText("main"),
                     .lookup = g.databases, .unit = unit};
  ASSERT_TRUE(run_planned_group(group).has_value());
  EXPECT_EQ(operations.size(), 3u);
  EXPECT_EQ(progress.results.size(), 3u);
  for (const OpResult& result : progress.results) EXPECT_NE(result.output(), nullptr);
  for (const RunRecord& run : g.fake->runs) EXPECT_NE(run.transaction, nullptr) << "every member in the unit's transaction";
}

TEST(PlannedGroups, AWeakTransactionAsksForARestartBeforeRunning) {
  FakeGroup g;
  ChunkPlanner planner;
  planner.serializable = true;
  planner.chunks.push_back({g.read_op()});
  std::vector<BatchOp> operations;
  BatchProgress progress;
  std::optional<GroupPolicy> slot;
  PlannedGroup group{.planner = planner, .operations = operations, .progress = progress, .backend = ir::SharedText("main"),
                     .lookup = g.databases,
                     .isolation = {.policy_slot = &slot,
                                   .current = backend::IsolationLevel::read_committed,
                                   .resolver = [](const GroupPolicy& p) {
                                     return p.isolation.value_or(backend::IsolationLevel::read_committed);
                                   }}};
  ASSERT_TRUE(run_planned_group(group).has_value());
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->isolation, backend::IsolationLevel::serializable);
  EXPECT_TRUE(g.fake->runs.empty());
}

TEST(PlannedGroups, ASecondChunkThatBindsForwardIsRefusedBeforeItRuns) {
  FakeGroup g;
  ChunkPlanner planner;
  planner.chunks.push_back({g.read_op()});
  BatchOp forward = g.read_op();
  forward.bindings = {{ir::SharedText("x"), ir::ParamId(0), 5}};
  planner.chunks.push_back({std::move(forward)});
  std::vector<BatchOp> operations;
  BatchProgress progress;
  PlannedGroup group{.planner = planner, .operations = operations, .progress = progress, .backend = ir::SharedText("main"),
                     .lookup = g.databases};
  auto result = run_planned_group(group);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "internal error: group member 1 binds from member 5, which does not run before it");
  EXPECT_EQ(g.fake->runs.size(), 1u);
}

}  // namespace
}  // namespace vorel::exec
