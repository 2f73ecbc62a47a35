#include <vorel/sql/read_workers.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include <vorel/platform/named_thread.hpp>

namespace {

using namespace std::chrono_literals;
using vorel::sql::ReaderRegistry;
using vorel::sql::ReaderSettings;

// Runs one job and waits for it; gives the id and name of the thread that ran it.
std::pair<std::thread::id, std::string> run_one(ReaderRegistry& registry) {
  std::promise<std::pair<std::thread::id, std::string>> done;
  auto result = done.get_future();
  EXPECT_TRUE(registry.dispatch([&] { done.set_value({std::this_thread::get_id(), vorel::platform::current_thread_name()}); }));
  return result.get();
}

void wait_idle(ReaderRegistry& registry, std::size_t idle) {
  for (int i = 0; i < 2000 && registry.counts().idle != idle; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(registry.counts().idle, idle);
}

TEST(ReaderRegistry, AnIdleWorkerIsReused) {
  ReaderRegistry registry(ReaderSettings{.max_workers = 4, .idle_time = 10s});
  auto [first, name] = run_one(registry);
  EXPECT_EQ(name, "sql-read");
  wait_idle(registry, 1);
  auto [second, _] = run_one(registry);
  EXPECT_EQ(first, second);
  EXPECT_EQ(registry.counts().started, 1u);
}

TEST(ReaderRegistry, TheLastIdleWorkerGetsTheNextJob) {
  ReaderRegistry registry(ReaderSettings{.max_workers = 4, .idle_time = 10s});
  std::latch both_running(2), release(1);
  std::promise<std::thread::id> a_id, b_id;
  ASSERT_TRUE(registry.dispatch([&] { a_id.set_value(std::this_thread::get_id()); both_running.count_down(); release.wait(); }));
  ASSERT_TRUE(registry.dispatch([&] { b_id.set_value(std::this_thread::get_id()); both_running.count_down(); }));
  both_running.wait();
  auto b = b_id.get_future().get();
  wait_idle(registry, 1);  // b finished first
  release.count_down();
  auto a = a_id.get_future().get();
  wait_idle(registry, 2);  // then a: it went idle last
  EXPECT_EQ(registry.counts().started, 2u);
  EXPECT_EQ(run_one(registry).first, a);
  wait_idle(registry, 2);
  EXPECT_NE(a, b);
}

TEST(ReaderRegistry, AWorkerIdleTooLongEnds) {
  ReaderRegistry registry(ReaderSettings{.max_workers = 4, .idle_time = 20ms});
  (void)run_one(registry);
  for (int i = 0; i < 2000 && registry.counts().live != 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(registry.counts().live, 0u);
  EXPECT_EQ(registry.counts().idle, 0u);
  (void)run_one(registry);
  EXPECT_EQ(registry.counts().started, 2u);
}

TEST(ReaderRegistry, ThreadsAreBoundedAndQueuedReadsStillRun) {
  ReaderRegistry registry(ReaderSettings{.max_workers = 2, .idle_time = 10s});
  std::latch release(1);
  std::atomic<int> ran = 0;
  std::atomic<int> concurrent = 0, peak = 0;
  std::latch all_done(10);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(registry.dispatch([&] {
      int now = ++concurrent;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      release.wait();
      --concurrent;
      ++ran;
      all_done.count_down();
    }));
  }
  auto counts = registry.counts();
  EXPECT_EQ(counts.live, 2u);
  EXPECT_EQ(counts.started, 2u);
  EXPECT_EQ(counts.queued, 8u);
  release.count_down();
  all_done.wait();
  EXPECT_EQ(ran.load(), 10);
  EXPECT_LE(peak.load(), 2);
  EXPECT_EQ(registry.counts().started, 2u);
}

// A job whose dispatcher waits for it while an earlier job waits for that dispatcher must not
// queue behind the bound: with one worker, the first job holds it until the second has run.
TEST(ReaderRegistry, AJobBeyondTheBoundStartsAWorkerRatherThanWaitBehindTheJobItUnblocks) {
  ReaderRegistry registry(ReaderSettings{.max_workers = 1, .idle_time = 10s});
  std::promise<void> second_ran;
  std::shared_future<void> second = second_ran.get_future().share();
  std::promise<bool> first_saw_second;
  ASSERT_TRUE(registry.dispatch([&] { first_saw_second.set_value(second.wait_for(5s) == std::future_status::ready); }));
  ASSERT_TRUE(registry.dispatch([&] { second_ran.set_value(); }, true));
  EXPECT_TRUE(first_saw_second.get_future().get());
  EXPECT_EQ(registry.counts().started, 2u);
  EXPECT_EQ(registry.counts().queued, 0u);
}

}  // namespace

namespace {

TEST(ReaderRegistry, AThreadThatCannotStartFailsOnlyThatRead) {
  vorel::sql::ReaderRegistry registry(vorel::sql::ReaderSettings{.max_workers = 2, .stack_bytes = std::size_t{1} << 60});
  bool ran = false;
  auto started = registry.dispatch([&] { ran = true; });
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().text().starts_with("backend error: cannot start a reader: ")) << started.error().text();
  EXPECT_FALSE(ran);
  EXPECT_EQ(registry.counts().live, 0u);
}

}  // namespace
