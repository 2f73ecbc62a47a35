#include <vorel/odata/timeout_block.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/plan.hpp>

namespace vorel::odata {
namespace {

using Clock = TimeoutBlockList::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A scan filtered by a regular expression over its Name with the given pattern.
struct PatternPlan {
  ir::Plan plan;
  ir::PlanId root{};
  explicit PatternPlan(std::string_view pattern) {
    auto scan = *plan.add(ir::ScanNode{ir::SourceRef{ir::SharedText("Orders"), ir::SharedText("main")}});
    auto& arena = plan.exprs();
    auto field = *arena.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText("Name")}}});
    auto literal = *arena.add(ir::LiteralExpr{ir::Value::string(pattern)});
    auto regex = *arena.add(ir::RegexExpr{field, literal, {}, {}});
    root = *plan.add(ir::FilterNode{scan, regex});
  }
};

const ir::ExecError timeout = ir::ExecError(ir::ExecError::Timeout{});

TEST(TimeoutBlock, BlocksTheShapeForItsCallerOnlyUntilItExpires) {
  auto list = std::make_shared<TimeoutBlockList>(seconds(5));
  const PatternPlan plan("^a");
  const Clock::time_point start = Clock::now();
  auto guard = list->check("alice", plan.plan, plan.root, 7, {"main", "main", "aux"}, std::nullopt, start);
  ASSERT_TRUE(guard.has_value());
  ASSERT_NE(*guard, nullptr);
  EXPECT_EQ((*guard)->databases, "aux,main");
  const auto before = timeouts_recorded();
  const ODataError answered = TimeoutBlockList::record(guard->get(), timeout, start);
  EXPECT_EQ(answered.status, 503);
  EXPECT_EQ(timeouts_recorded(), before + 1);

  struct Case { std::optional<std::string> scope; std::string_view pattern; std::uint64_t shape; Clock::time_point at; std::optional<std::string> retry; };
  const Case cases[] = {
      {"alice", "^a", 7, start + milliseconds(2900), "3"},
      {"alice", "^a", 7, start, "5"},
      {"alice", "^a", 7, start + milliseconds(4800), "1"},
      {"bob", "^a", 7, start + seconds(1), std::nullopt},
      {std::nullopt, "^a", 7, start + seconds(1), std::nullopt},
      {"alice", "^b", 7, start + seconds(1), std::nullopt},
      {"alice", "^a", 8, start + seconds(1), std::nullopt},
  };
  for (const auto& [scope, pattern, shape, at, retry] : cases) {
    SCOPED_TRACE(scope.value_or("-") + std::string(pattern) + std::to_string(shape));
    const PatternPlan other(pattern);
    auto checked = list->check(scope, other.plan, other.root, shape, {}, std::nullopt, at);
    ASSERT_EQ(checked.has_value(), !retry.has_value());
    if (!retry) continue;
    EXPECT_EQ(checked.error().status, 429);
    EXPECT_EQ(checked.error().code, "QueryBlocked");
    EXPECT_EQ(checked.error().header("Retry-After"), *retry);
  }
  // Checked exactly at its expiry, the read runs and its entry is gone.
  EXPECT_TRUE(list->check("alice", plan.plan, plan.root, 7, {}, std::nullopt, start + seconds(5)).has_value());
  EXPECT_EQ(list->size(), 0u);
}

TEST(TimeoutBlock, RecordsOnlyTimeoutsWithinTheReadsBudget) {
  auto list = std::make_shared<TimeoutBlockList>(seconds(60));
  const PatternPlan plan("x");
  const Clock::time_point start = Clock::now();
  auto guard = *list->check(std::nullopt, plan.plan, plan.root, 1, {}, start + seconds(1), start);
  (void)TimeoutBlockList::record(guard.get(), ir::ExecError(ir::ExecError::Other{ir::SharedText("x")}), start);
  (void)TimeoutBlockList::record(guard.get(), timeout, start + seconds(1));  // after its own deadline
  (void)TimeoutBlockList::record(nullptr, timeout, start);
  EXPECT_EQ(list->size(), 0u);
  EXPECT_FALSE(list->check(std::nullopt, plan.plan, plan.root, std::nullopt, {}, std::nullopt, start).value());
}

TEST(TimeoutBlock, DropsTheOldestEntryBeyondItsCapacity) {
  auto list = std::make_shared<TimeoutBlockList>(seconds(60));
  const PatternPlan plan("x");
  const Clock::time_point start = Clock::now();
  for (std::uint64_t shape = 0; shape <= TimeoutBlockList::max_entries; ++shape) {
    auto guard = *list->check(std::nullopt, plan.plan, plan.root, shape, {}, std::nullopt, start);
    (void)TimeoutBlockList::record(guard.get(), timeout, start);
  }
  EXPECT_EQ(list->size(), TimeoutBlockList::max_entries);
  EXPECT_TRUE(list->check(std::nullopt, plan.plan, plan.root, 0, {}, std::nullopt, start).has_value());
  EXPECT_FALSE(list->check(std::nullopt, plan.plan, plan.root, 1, {}, std::nullopt, start).has_value());
}

TEST(TimeoutBlock, PlansThatDifferOnlyInLiteralsShareAShape) {
  auto with_limit = [](std::int64_t top) {
    ir::Plan plan;
    auto scan = *plan.add(ir::ScanNode{ir::SourceRef{ir::SharedText("Orders"), ir::SharedText("main")}});
    auto& arena = plan.exprs();
    auto field = *arena.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText("ID")}}});
    auto literal = *arena.add(ir::LiteralExpr{ir::Value::int64(top)});
    auto compare = *arena.add(ir::CompareExpr{ir::CompareOp::gt, field, literal, std::nullopt});
    auto root = *plan.add(ir::FilterNode{scan, compare});
    return plan_shape_key(plan, root);
  };
  ASSERT_TRUE(with_limit(1).has_value());
  EXPECT_EQ(with_limit(1), with_limit(99));
}

}  // namespace
}  // namespace vorel::odata
