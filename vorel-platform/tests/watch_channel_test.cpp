#include <vorel/platform/async/watch_channel.hpp>

#include <chrono>
#include <optional>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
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

// The value changed() gives before `limit` passes, or none (the wait is then cancelled).
asio::awaitable<std::optional<int>> changed_within(WatchReceiver<int>& receiver, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto first = co_await (receiver.changed() || timer.async_wait(asio::use_awaitable));
  if (first.index() == 0) co_return std::get<0>(first);
  co_return std::nullopt;
}

TEST(WatchChannel, ReceiverStartsWithTheCurrentValueSeen) {
  TestRuntime runtime;
  auto channel = std::make_shared<WatchChannel<int>>(5);
  WatchReceiver<int> receiver(channel);
  EXPECT_EQ(receiver.borrow(), 5);
  EXPECT_EQ(runtime.run(changed_within(receiver, 50ms)), std::nullopt);
}

TEST(WatchChannel, ChangedGivesTheLatestValueAndSkipsMissedOnes) {
  TestRuntime runtime;
  auto channel = std::make_shared<WatchChannel<int>>(0);
  WatchReceiver<int> receiver(channel);
  channel->send(1);
  channel->send(2);
  EXPECT_EQ(channel->borrow(), 2);
  EXPECT_EQ(runtime.run(changed_within(receiver, 2s)), 2);
  EXPECT_EQ(runtime.run(changed_within(receiver, 50ms)), std::nullopt);
}

TEST(WatchChannel, SendWakesEveryWaitingReceiver) {
  TestRuntime runtime;
  auto channel = std::make_shared<WatchChannel<int>>(0);
  std::vector<WatchReceiver<int>> receivers(3, WatchReceiver<int>(channel));
  std::vector<std::future<int>> waits;
  for (auto& receiver : receivers) waits.push_back(runtime.spawn(receiver.changed()));
  std::this_thread::sleep_for(20ms);
  std::thread([&] { channel->send(7); }).join();
  for (auto& wait : waits) {
    ASSERT_TRUE(ready_within(wait, 2s));
    EXPECT_EQ(wait.get(), 7);
  }
}

TEST(WatchChannel, CancelledWaitLeavesTheReceiverUsable) {
  TestRuntime runtime;
  auto channel = std::make_shared<WatchChannel<int>>(0);
  WatchReceiver<int> receiver(channel);
  EXPECT_EQ(runtime.run(changed_within(receiver, 20ms)), std::nullopt);
  channel->send(9);
  EXPECT_EQ(runtime.run(changed_within(receiver, 2s)), 9);
}

TEST(WatchChannel, FollowerReachesTheLastValueSentFromOtherThreads) {
  TestRuntime runtime;
  constexpr int last = 2000;
  auto channel = std::make_shared<WatchChannel<int>>(0);
  WatchReceiver<int> receiver(channel);
  auto following = runtime.spawn([&]() -> asio::awaitable<int> {
    int value = 0;
    int changes = 0;
    while (value != last) {
      const int next = co_await receiver.changed();
      if (next <= value) co_return -1;  // values only move forward
      value = next;
      ++changes;
    }
    co_return changes;
  });
  std::thread sender([&] {
    for (int i = 1; i <= last; ++i) channel->send(i);
  });
  sender.join();
  ASSERT_TRUE(ready_within(following, 5s));
  const int changes = following.get();
  EXPECT_GE(changes, 1);
  EXPECT_LE(changes, last);
}

}  // namespace
}  // namespace vorel::platform
