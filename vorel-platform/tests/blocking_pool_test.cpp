#include <vorel/platform/blocking_pool.hpp>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <vorel/platform/testing/gate.hpp>

namespace vorel::platform {
namespace {

using namespace std::chrono_literals;

using platform::testing::eventually;
using platform::testing::Gate;

BlockingPool::Options test_options(std::size_t max_threads = 8, std::chrono::milliseconds keep_alive = 10s) {
  return {.thread_name = "pool-test", .stack_size = std::nullopt, .max_threads = max_threads, .keep_alive = keep_alive};
}

TEST(BlockingPool, StartsAThreadWhenNoneIsIdle) {
  // Each task waits for the other, so both finish only when they run at the same time.
  BlockingPool pool(test_options());
  Gate first_started;
  Gate second_started;
  std::atomic<int> finished = 0;
  ASSERT_TRUE(pool.spawn([&] { first_started.open(); if (second_started.wait()) ++finished; }));
  ASSERT_TRUE(pool.spawn([&] { second_started.open(); if (first_started.wait()) ++finished; }));
  EXPECT_TRUE(eventually([&] { return finished.load() == 2; }));
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(BlockingPool, ReusesAnIdleThread) {
  BlockingPool pool(test_options());
  std::thread::id first_thread;
  std::thread::id second_thread;
  Gate first_done;
  Gate second_done;
  ASSERT_TRUE(pool.spawn([&] { first_thread = std::this_thread::get_id(); first_done.open(); }));
  ASSERT_TRUE(first_done.wait());
  std::this_thread::sleep_for(50ms);  // time for the thread to go back to waiting
  ASSERT_TRUE(pool.spawn([&] { second_thread = std::this_thread::get_id(); second_done.open(); }));
  ASSERT_TRUE(second_done.wait());
  EXPECT_EQ(first_thread, second_thread);
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPool, QueuesBeyondTheThreadCap) {
  BlockingPool pool(test_options(1));
  Gate release;
  std::atomic<bool> second_ran = false;
  ASSERT_TRUE(pool.spawn([&] { release.wait(); }));
  ASSERT_TRUE(pool.spawn([&] { second_ran = true; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second_ran.load());
  EXPECT_EQ(pool.thread_count(), 1u);
  release.open();
  EXPECT_TRUE(eventually([&] { return second_ran.load(); }));
}

TEST(BlockingPool, IdleThreadsEnd) {
  BlockingPool pool(test_options(8, 30ms));
  std::atomic<int> ran = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.spawn([&] { ++ran; }));
  EXPECT_TRUE(eventually([&] { return ran.load() == 3; }));
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  // A pool whose threads all ended starts a new one for the next task.
  ASSERT_TRUE(pool.spawn([&] { ++ran; }));
  EXPECT_TRUE(eventually([&] { return ran.load() == 4; }));
}

TEST(BlockingPool, EveryTaskRunsOnceWhileThreadsParkAndTimeOutAroundTheSpawns) {
  // A keep-alive of one millisecond makes parked threads time out while spawners hand them work;
  // a task handed to a thread that is just leaving must still run, exactly once.
  BlockingPool pool(test_options(4, 1ms));
  constexpr int per_spawner = 2000;
  std::atomic<int> ran = 0;
  std::vector<std::thread> spawners;
  for (int t = 0; t < 4; ++t) {
    spawners.emplace_back([&, t] {
      for (int i = 0; i < per_spawner; ++i) {
        ASSERT_TRUE(pool.spawn([&] { ++ran; }));
        if ((i + t) % 64 == 0) std::this_thread::sleep_for(1ms);
      }
    });
  }
  for (auto& spawner : spawners) spawner.join();
  EXPECT_TRUE(eventually([&] { return ran.load() == 4 * per_spawner; }));
  EXPECT_LE(pool.thread_count(), 4u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ran.load(), 4 * per_spawner);
}

TEST(BlockingPool, DestructionDropsQueuedTasksAndWaitsForRunningOnes) {
  auto pool = std::make_unique<BlockingPool>(test_options(1));
  Gate release;
  std::atomic<bool> running_finished = false;
  std::atomic<bool> queued_ran = false;
  auto owned = std::make_shared<int>(7);
  Gate started;
  ASSERT_TRUE(pool->spawn([&] {
    started.open();
    release.wait();
    std::this_thread::sleep_for(20ms);
    running_finished = true;
  }));
  ASSERT_TRUE(started.wait());
  ASSERT_TRUE(pool->spawn([&, owned] { queued_ran = true; }));
  ASSERT_EQ(owned.use_count(), 2);

  std::thread destroying([&] { pool.reset(); });
  // The queued task is released unrun while the running one still holds its thread.
  EXPECT_TRUE(eventually([&] { return owned.use_count() == 1; }));
  release.open();
  destroying.join();
  EXPECT_TRUE(running_finished.load());
  EXPECT_FALSE(queued_ran.load());
}

TEST(RequestRuntime, RunsTasksOnNamedThreadsWithLargeStacks) {
  std::string name;
  std::size_t stack_size = 0;
  Gate done;
  ASSERT_TRUE(RequestRuntime::instance().blocking_pool().spawn([&] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    done.open();
  }));
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(name, "fesk-request");
  EXPECT_GE(stack_size, std::size_t{4} << 20);
  EXPECT_EQ(&RequestRuntime::instance(), &RequestRuntime::instance());
}

}  // namespace
}  // namespace vorel::platform
