#include <vorel/platform/async/oneshot.hpp>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "async_test_runtime.hpp"

namespace vorel::platform {
namespace {

using namespace std::chrono_literals;
using testing::ready_within;
using testing::TestRuntime;

TEST(Oneshot, DeliversAValueSentBeforeOrDuringTheWait) {
  TestRuntime runtime;
  {
    auto [sender, receiver] = make_oneshot<std::string>();
    sender.send("early");
    EXPECT_EQ(runtime.run(receiver.receive()), "early");
  }
  {
    auto [sender, receiver] = make_oneshot<std::string>();
    auto waiting = runtime.spawn(receiver.receive());
    std::this_thread::sleep_for(20ms);
    std::thread([sender = std::move(sender)]() mutable { sender.send("late"); }).join();
    ASSERT_TRUE(ready_within(waiting, 2s));
    EXPECT_EQ(waiting.get(), "late");
  }
}

TEST(Oneshot, DroppedSenderEndsTheWaitWithNothing) {
  TestRuntime runtime;
  auto [sender, receiver] = make_oneshot<int>();
  auto waiting = runtime.spawn(receiver.receive());
  std::this_thread::sleep_for(20ms);
  { auto gone = std::move(sender); }
  ASSERT_TRUE(ready_within(waiting, 2s));
  EXPECT_EQ(waiting.get(), std::nullopt);
}

}  // namespace
}  // namespace vorel::platform
