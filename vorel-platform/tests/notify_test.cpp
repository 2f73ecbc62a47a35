#include <vorel/platform/async/notify.hpp>

#include <atomic>
#include <chrono>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "async_test_runtime.hpp"

namespace vorel::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::ready_within;
using testing::TestRuntime;

// True when the notification wakes the wait before `limit` passes; the wait is cancelled otherwise.
asio::awaitable<bool> woken_within(Notify& notify, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto first = co_await (notify.wait() || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

TEST(Notify, StoredWakeUpCompletesTheNextWaitOnly) {
  TestRuntime runtime;
  Notify notify;
  notify.notify_one();
  EXPECT_TRUE(runtime.run(woken_within(notify, 2s)));
  EXPECT_FALSE(runtime.run(woken_within(notify, 50ms)));
}

TEST(Notify, WakesWhileOneIsStoredMergeIntoOne) {
  TestRuntime runtime;
  Notify notify;
  for (int i = 0; i < 3; ++i) notify.notify_one();
  EXPECT_TRUE(runtime.run(woken_within(notify, 2s)));
  EXPECT_FALSE(runtime.run(woken_within(notify, 50ms)));
}

TEST(Notify, EachWakeUpWakesOneWaiter) {
  TestRuntime runtime;
  Notify notify;
  std::atomic<int> woken = 0;
  auto waiter = [&]() -> asio::awaitable<void> {
    co_await notify.wait();
    ++woken;
  };
  auto first = runtime.spawn(waiter());
  auto second = runtime.spawn(waiter());

  std::thread([&] { notify.notify_one(); }).join();
  ASSERT_TRUE(ready_within(first, 2s) || ready_within(second, 2s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(woken.load(), 1);

  notify.notify_one();
  EXPECT_TRUE(ready_within(first, 2s));
  EXPECT_TRUE(ready_within(second, 2s));
  EXPECT_EQ(woken.load(), 2);
}

TEST(Notify, CancelledWaitDoesNotTakeALaterWakeUp) {
  TestRuntime runtime;
  Notify notify;
  EXPECT_FALSE(runtime.run(woken_within(notify, 20ms)));
  notify.notify_one();
  EXPECT_TRUE(runtime.run(woken_within(notify, 2s)));
}

TEST(Notify, WakeFromAPlainThreadResumesOnTheWaitersExecutor) {
  TestRuntime runtime;
  Notify notify;
  auto strand = asio::make_strand(runtime.io());
  auto waiting = asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<bool> {
        co_await notify.wait();
        co_return strand.running_in_this_thread();
      },
      asio::use_future);
  std::thread([&] { notify.notify_one(); }).join();
  ASSERT_TRUE(ready_within(waiting, 2s));
  EXPECT_TRUE(waiting.get());
}

TEST(Notify, NoWakeUpIsLostUnderContention) {
  TestRuntime runtime(4);
  Notify notify;
  constexpr int waiters = 8;
  constexpr int waits_each = 200;
  std::atomic<int> completed = 0;
  std::vector<std::future<void>> futures;
  for (int i = 0; i < waiters; ++i) {
    futures.push_back(runtime.spawn([&]() -> asio::awaitable<void> {
      for (int n = 0; n < waits_each; ++n) {
        co_await notify.wait();
        ++completed;
      }
    }));
  }
  // Wakes merge, so the wakers keep going until every wait has completed.
  std::atomic<bool> done = false;
  std::vector<std::thread> wakers;
  for (int i = 0; i < 3; ++i) {
    wakers.emplace_back([&] {
      while (!done.load()) {
        notify.notify_one();
        std::this_thread::yield();
      }
    });
  }
  bool all_ready = true;
  for (auto& future : futures) all_ready = ready_within(future, 10s) && all_ready;
  done = true;
  for (auto& waker : wakers) waker.join();
  EXPECT_TRUE(all_ready);
  EXPECT_EQ(completed.load(), waiters * waits_each);
}

TEST(Notify, WaitDestroyedWithItsContextLeavesTheWaitList) {
  Notify notify;
  {
    asio::io_context io;
    asio::co_spawn(io, notify.wait(), asio::detached);
    io.poll();  // the wait is now in the list
  }
  // The wait went with its context; this wake must be stored, not handed to it.
  notify.notify_one();
  TestRuntime runtime;
  EXPECT_TRUE(runtime.run(woken_within(notify, 2s)));
}

TEST(Notify, WakeUpOfAWaitDestroyedBeforeItResumedIsPassedOn) {
  Notify notify;
  {
    asio::io_context io;
    asio::co_spawn(io, notify.wait(), asio::detached);
    io.poll();
    notify.notify_one();  // wakes the wait, whose context never runs again
  }
  TestRuntime runtime;
  EXPECT_TRUE(runtime.run(woken_within(notify, 2s)));
  EXPECT_FALSE(runtime.run(woken_within(notify, 50ms)));
}

TEST(Notify, CanBeAStaticValue) {
  static constinit Notify notify;
  notify.notify_one();
  TestRuntime runtime;
  EXPECT_TRUE(runtime.run(woken_within(notify, 2s)));
}

}  // namespace
}  // namespace vorel::platform
