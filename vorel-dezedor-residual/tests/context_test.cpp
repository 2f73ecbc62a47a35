#include <vorel/residual/context.hpp>

#include <limits>
#include <thread>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

ResidualContext context_with_budget(std::uint64_t rows) {
  ResidualLimits limits;
  limits.residual_rows = rows;
  return ResidualContext(limits);
}

TEST(ChargeRows, ZeroBudgetTakesZeroRowsButNotOne) {
  auto ctx = context_with_budget(0);
  EXPECT_TRUE(ctx.charge_rows(0, "x").has_value());
  auto failed = ctx.charge_rows(1, "rows buffered by Sort plan#2");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(),
            "query too expensive: the request would hold more than 0 rows in memory (rows buffered by Sort plan#2). "
            "Filter, sort or page it so the database does the work, narrow the request, or raise "
            "`limits.residual_rows`");
}

TEST(ChargeRows, ExactlyTheLimitFitsAndReleasedRowsCanBeChargedAgain) {
  auto ctx = context_with_budget(10);
  EXPECT_TRUE(ctx.charge_rows(10, "a").has_value());
  auto failed = ctx.charge_rows(1, "b");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().text().find("(b)"), std::string::npos);
  ctx.release_rows(100);  // more than held: stops at zero
  EXPECT_EQ(ctx.held_rows, 0u);
  EXPECT_TRUE(ctx.charge_rows(10, "c").has_value());
}

TEST(ChargeRows, OverflowSaturates) {
  auto ctx = context_with_budget(100);
  ASSERT_TRUE(ctx.charge_rows(5, "a").has_value());
  EXPECT_FALSE(ctx.charge_rows(std::numeric_limits<std::uint64_t>::max(), "b").has_value());
  EXPECT_EQ(ctx.held_rows, std::numeric_limits<std::uint64_t>::max());

  auto unlimited = context_with_budget(std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(unlimited.charge_rows(5, "a").has_value());
  EXPECT_TRUE(unlimited.charge_rows(std::numeric_limits<std::uint64_t>::max(), "b").has_value());
}

TEST(Tick, APassedDeadlineIsNoticedOnTheTwoHundredFiftySixthTick) {
  ResidualLimits limits;
  limits.time_budget = std::chrono::nanoseconds(0);
  ResidualContext ctx(limits);
  ASSERT_TRUE(ctx.deadline.has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(ctx.tick().has_value()) << i;
  auto failed = ctx.tick();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), ErrorCode::deadline_exceeded);
}

TEST(Tick, NoBudgetOrAnUnrepresentableOneMeansNoDeadline) {
  ResidualContext none{ResidualLimits{}};
  EXPECT_FALSE(none.deadline.has_value());
  ResidualLimits huge;
  huge.time_budget = std::chrono::nanoseconds::max();
  ResidualContext far(huge);
  EXPECT_FALSE(far.deadline.has_value());
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(far.tick().has_value());
}

TEST(Context, NowIsTakenOnceOrGiven) {
  const ir::DateTimeOffset given{ir::Date{19000}, ir::TimeOfDay{3600, 5}, 0};
  ResidualContext ctx(ResidualLimits{}, given);
  EXPECT_EQ(ctx.now, given);
}

}  // namespace
}  // namespace vorel::residual
