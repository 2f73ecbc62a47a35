#include <vorel/platform/cancel_scope.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

TEST(CancelScope, RunsEachCallbackOnceInRegistrationOrder) {
  auto scope = CancelScope::create();
  std::vector<int> ran;
  for (int i = 1; i <= 3; ++i) scope->on_cancel([&ran, i] { ran.push_back(i); });
  EXPECT_FALSE(scope->is_cancelled());
  EXPECT_TRUE(ran.empty());

  scope->cancel();
  scope->cancel();
  EXPECT_TRUE(scope->is_cancelled());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(CancelScope, RemovedCallbackNeverRuns) {
  auto scope = CancelScope::create();
  int ran = 0;
  auto removed = scope->on_cancel([&] { ran += 1; });
  auto kept = scope->on_cancel([&] { ran += 10; });
  EXPECT_TRUE(removed.remove());
  EXPECT_FALSE(removed.remove());

  scope->cancel();
  EXPECT_EQ(ran, 10);
  EXPECT_FALSE(kept.remove());  // it already ran
}

TEST(CancelScope, CallbackRegisteredAfterCancelRunsAtOnce) {
  auto scope = CancelScope::create();
  scope->cancel();
  bool ran = false;
  auto registration = scope->on_cancel([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(registration.remove());
}

TEST(CancelScope, CallbacksRunOutsideTheLock) {
  // A callback that uses the scope would deadlock if callbacks ran under the scope's lock.
  auto scope = CancelScope::create();
  bool saw_cancelled = false;
  bool nested_ran = false;
  scope->on_cancel([&] {
    saw_cancelled = scope->is_cancelled();
    scope->on_cancel([&] { nested_ran = true; });
  });
  scope->cancel();
  EXPECT_TRUE(saw_cancelled);
  EXPECT_TRUE(nested_ran);
}

TEST(CancelScope, EveryCallbackRunsExactlyOnceWhileCancelRacesRegistration) {
  constexpr int callbacks = 2000;
  for (int round = 0; round < 20; ++round) {
    auto scope = CancelScope::create();
    std::atomic<int> ran = 0;
    std::thread registering([&] {
      for (int i = 0; i < callbacks; ++i) scope->on_cancel([&] { ran.fetch_add(1); });
    });
    std::thread cancelling_a([&] { scope->cancel(); });
    std::thread cancelling_b([&] { scope->cancel(); });
    registering.join();
    cancelling_a.join();
    cancelling_b.join();
    ASSERT_EQ(ran.load(), callbacks);
  }
}

TEST(CancelScope, ScopeOutlivedByItsRegistrationIsHarmless) {
  CancelRegistration registration;
  {
    auto scope = CancelScope::create();
    registration = scope->on_cancel([] {});
  }
  EXPECT_FALSE(registration.remove());
}

TEST(CurrentCancelScope, SetReturnsThePreviousScopeAndIsPerThread) {
  auto first = CancelScope::create();
  auto second = CancelScope::create();
  EXPECT_EQ(set_current_cancel_scope(first), nullptr);
  EXPECT_EQ(set_current_cancel_scope(second), first);
  EXPECT_EQ(current_cancel_scope(), second);

  std::shared_ptr<CancelScope> seen_elsewhere = second;
  std::thread([&] { seen_elsewhere = current_cancel_scope(); }).join();
  EXPECT_EQ(seen_elsewhere, nullptr);

  EXPECT_EQ(set_current_cancel_scope(nullptr), second);
  EXPECT_EQ(current_cancel_scope(), nullptr);
  EXPECT_EQ(second.use_count(), 1);  // the slot let go of its holder
}

TEST(StopCheck, StopsOnACancelledScopeOrAPassedDeadline) {
  using Clock = StopCheck::Clock;
  const auto now = Clock::now();
  auto cancelled = CancelScope::create();
  cancelled->cancel();
  struct Case {
    const char* name;
    StopCheck check;
    bool stops;
  };
  const Case cases[] = {
      {"nothing to check", StopCheck(), false},
      {"a live scope", StopCheck(CancelScope::create(), std::nullopt), false},
      {"a cancelled scope", StopCheck(cancelled, std::nullopt), true},
      {"a deadline ahead", StopCheck(nullptr, now + std::chrono::hours(1)), false},
      {"a deadline passed", StopCheck(nullptr, now - std::chrono::milliseconds(1)), true},
      {"a live scope past its deadline", StopCheck(CancelScope::create(), now - std::chrono::milliseconds(1)), true},
      {"a cancelled scope before its deadline", StopCheck(cancelled, now + std::chrono::hours(1)), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.check.stop_requested(), c.stops) << c.name;
  }
}

TEST(StopCheck, EveryStrideLooksOncePerStride) {
  auto scope = CancelScope::create();
  StopCheck check(scope, std::nullopt);
  scope->cancel();
  std::vector<int> stopped_at;
  for (int item = 1; item <= 10; ++item) {
    if (check.stop_requested_every(4)) stopped_at.push_back(item);
  }
  EXPECT_EQ(stopped_at, (std::vector<int>{4, 8}));
}

TEST(StopCheck, CurrentReadsTheThreadsScope) {
  auto scope = CancelScope::create();
  const auto previous = set_current_cancel_scope(scope);
  const StopCheck check = StopCheck::current(std::nullopt);
  EXPECT_FALSE(check.stop_requested());
  scope->cancel();
  EXPECT_TRUE(check.stop_requested());
  set_current_cancel_scope(previous);
  EXPECT_FALSE(StopCheck::current(std::nullopt).stop_requested());
}

}  // namespace
}  // namespace vorel::platform
