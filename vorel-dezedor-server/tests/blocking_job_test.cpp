#include "http/blocking_job.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <vorel/platform/testing/gate.hpp>
#include <vorel/platform/blocking_pool.hpp>
#include <vorel/platform/cancel_scope.hpp>
#include <vorel/platform/log_capture.hpp>
#include <vorel/platform/span.hpp>

namespace vorel::server {
namespace {

using namespace std::chrono_literals;
using platform::DiagnosticContext;
using platform::TaskLocals;

// An io_context run by one thread, so a coroutine's thread slots stay on one thread.
class Loop {
 public:
  Loop() : thread_([this] { io_.run(); }) {}
  ~Loop() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  template <class Awaitable>
  auto run(Awaitable awaitable) {
    auto future = asio::co_spawn(io_, std::move(awaitable), asio::use_future);
    if (future.wait_for(5s) != std::future_status::ready) throw std::runtime_error("coroutine did not finish in time");
    return future.get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
};

using platform::testing::eventually;
using platform::testing::Gate;

// What a thread's slots hold at one moment.
struct SlotsSeen {
  std::optional<std::string> request_id;
  std::optional<DiagnosticContext> diagnostic;
  std::shared_ptr<platform::CancelScope> scope;
  std::string span_name;
  std::thread::id thread;
};

SlotsSeen read_slots() {
  return {platform::thread_request_id(), platform::current_diagnostic(), platform::current_cancel_scope(),
          platform::current_span().name(), std::this_thread::get_id()};
}

// A pool of one thread, so consecutive jobs share a thread; it starts with values of its own in
// every slot, which a job must never see and must leave in place.
class OneThreadPool {
 public:
  OneThreadPool() {
    Gate installed;
    auto spawned = pool.spawn([&] {
      platform::set_thread_request_id("thread-own");
      platform::set_thread_diagnostic(thread_diagnostic);
      platform::set_current_cancel_scope(thread_scope);
      installed.open();
    });
    if (!spawned || !installed.wait()) throw std::runtime_error("pool thread did not start");
  }

  /// Reads the pool thread's slots between jobs.
  SlotsSeen slots() {
    std::promise<SlotsSeen> seen;
    auto future = seen.get_future();
    if (!pool.spawn([&] { seen.set_value(read_slots()); })) throw std::runtime_error("spawn failed");
    if (future.wait_for(5s) != std::future_status::ready) throw std::runtime_error("pool thread is stuck");
    return future.get();
  }

  /// Occupies the only thread until the returned gate opens.
  std::shared_ptr<Gate> occupy() {
    auto release = std::make_shared<Gate>();
    if (!pool.spawn([release] { release->wait(); })) throw std::runtime_error("spawn failed");
    return release;
  }

  void expect_own_slots_back() {
    const SlotsSeen after = slots();
    EXPECT_EQ(after.request_id, "thread-own");
    EXPECT_EQ(after.diagnostic, thread_diagnostic);
    EXPECT_EQ(after.scope, thread_scope);
    EXPECT_EQ(after.span_name, "");
  }

  const DiagnosticContext thread_diagnostic{"00000000000000000000000000000000", std::nullopt};
  const std::shared_ptr<platform::CancelScope> thread_scope = platform::CancelScope::create();
  platform::BlockingPool pool{{.thread_name = "job-test", .stack_size = std::nullopt, .max_threads = 1}};
};

const DiagnosticContext task_diagnostic{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"};
const DiagnosticContext caller_thread_diagnostic{"11111111111111111111111111111111", std::nullopt};

struct ContextCase {
  const char* name;
  std::optional<std::string> task_request_id;
  std::optional<DiagnosticContext> task_diagnostic;
  std::optional<DiagnosticContext> caller_thread_diagnostic;
  std::optional<DiagnosticContext> expected_diagnostic;
};

const ContextCase context_cases[] = {
    {"task has everything", "req-1", task_diagnostic, caller_thread_diagnostic, task_diagnostic},
    {"task has no request id", std::nullopt, task_diagnostic, std::nullopt, task_diagnostic},
    {"diagnostic from the caller's thread", "req-2", std::nullopt, caller_thread_diagnostic, caller_thread_diagnostic},
    {"no diagnostic anywhere", "req-3", std::nullopt, std::nullopt, std::nullopt},
};

TEST(RunBlockingScoped, JobRunsWithTheCallersContextAndTheThreadGetsItsOwnBack) {
  OneThreadPool pool;
  Loop loop;
  const SlotsSeen before = pool.slots();
  for (const auto& row : context_cases) {
    SCOPED_TRACE(row.name);
    const TaskLocals locals{row.task_request_id, row.task_diagnostic, platform::Span("request", {})};
    auto [result, seen] = loop.run([&]() -> asio::awaitable<std::pair<std::expected<int, BlockingJobError>, SlotsSeen>> {
      platform::set_thread_diagnostic(row.caller_thread_diagnostic);
      SlotsSeen seen;
      auto result = co_await run_blocking_scoped(pool.pool, locals, [&seen] {
        seen = read_slots();
        return 42;
      });
      platform::set_thread_diagnostic(std::nullopt);
      co_return std::pair{std::move(result), std::move(seen)};
    });
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(seen.thread, before.thread);
    EXPECT_EQ(seen.request_id, row.task_request_id);
    EXPECT_EQ(seen.diagnostic, row.expected_diagnostic);
    EXPECT_EQ(seen.span_name, "request");
    ASSERT_NE(seen.scope, nullptr);
    EXPECT_NE(seen.scope, pool.thread_scope);
    EXPECT_TRUE(seen.scope->is_cancelled());  // the wait has completed
    pool.expect_own_slots_back();
  }
}

TEST(RunBlockingScoped, EachJobGetsAFreshScope) {
  OneThreadPool pool;
  Loop loop;
  auto scopes = loop.run([&]() -> asio::awaitable<std::vector<std::shared_ptr<platform::CancelScope>>> {
    std::vector<std::shared_ptr<platform::CancelScope>> scopes;
    for (int i = 0; i < 2; ++i) {
      auto scope = co_await run_blocking_scoped(pool.pool, TaskLocals{}, [] {
        auto scope = platform::current_cancel_scope();
        if (scope->is_cancelled()) throw std::logic_error("new scope already cancelled");
        return scope;
      });
      if (scope) scopes.push_back(*scope);
    }
    co_return scopes;
  });
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_NE(scopes[0], scopes[1]);
}

TEST(RunBlockingScoped, OnTheRequestRuntimeByDefault) {
  Loop loop;
  auto name = loop.run([]() -> asio::awaitable<std::expected<std::string, BlockingJobError>> {
    co_return co_await run_blocking_scoped(TaskLocals{}, [] {
      char buffer[16] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      return std::string(buffer);
    });
  });
  ASSERT_TRUE(name.has_value()) << name.error().message;
  EXPECT_EQ(*name, "fesk-request");
}

TEST(RunBlockingScoped, CallbackLeftByTheJobRunsWhenTheWaitCompletes) {
  OneThreadPool pool;
  Loop loop;
  auto fired_after = std::make_shared<std::atomic<bool>>(false);
  auto outcome = loop.run([&]() -> asio::awaitable<std::pair<bool, bool>> {
    auto job = [fired_after] {
      platform::current_cancel_scope()->on_cancel([fired_after] { fired_after->store(true); });
      return platform::current_cancel_scope()->is_cancelled();
    };
    auto cancelled_during_job = co_await run_blocking_scoped(pool.pool, TaskLocals{}, std::move(job));
    co_return std::pair{cancelled_during_job.value_or(true), fired_after->load()};
  });
  EXPECT_FALSE(outcome.first);
  EXPECT_TRUE(outcome.second);  // already when the caller resumed
}

asio::awaitable<bool> finished_within(asio::awaitable<std::expected<void, BlockingJobError>> wait,
                                      std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto first = co_await (std::move(wait) || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

TEST(RunBlockingScoped, JobCancelledWhileQueuedNeverRunsAndItsValuesAreReleased) {
  OneThreadPool pool;
  Loop loop;
  auto release = pool.occupy();
  auto owned = std::make_shared<int>(1);
  std::atomic<bool> ran = false;
  const bool finished = loop.run(finished_within(
      run_blocking_scoped(pool.pool, TaskLocals{}, [&ran, owned] { ran = true; }), 30ms));
  EXPECT_FALSE(finished);
  EXPECT_EQ(owned.use_count(), 2);  // still queued
  release->open();
  EXPECT_TRUE(eventually([&] { return owned.use_count() == 1; }));
  EXPECT_FALSE(ran.load());
  pool.expect_own_slots_back();
}

TEST(RunBlockingScoped, JobQueuedWhenItsCallerIsDestroyedNeverRuns) {
  OneThreadPool pool;
  auto release = pool.occupy();
  auto owned = std::make_shared<int>(1);
  std::atomic<bool> ran = false;
  {
    asio::io_context io;
    asio::co_spawn(io, run_blocking_scoped(pool.pool, TaskLocals{}, [&ran, owned] { ran = true; }), asio::detached);
    io.poll();  // the job is queued and the caller waits
    EXPECT_EQ(owned.use_count(), 2);
  }
  release->open();
  EXPECT_TRUE(eventually([&] { return owned.use_count() == 1; }));
  EXPECT_FALSE(ran.load());
}

TEST(RunBlockingScoped, RunningJobSeesItsScopeCancelledWhenTheCallerStopsWaiting) {
  OneThreadPool pool;
  Loop loop;
  Gate started;
  Gate cancelled;
  std::atomic<bool> ran_to_end = false;
  const bool finished = loop.run(finished_within(run_blocking_scoped(pool.pool, TaskLocals{}, [&] {
                                                   auto scope = platform::current_cancel_scope();
                                                   scope->on_cancel([&] { cancelled.open(); });
                                                   started.open();
                                                   if (cancelled.wait() && scope->is_cancelled()) ran_to_end = true;
                                                 }),
                                                 50ms));
  EXPECT_FALSE(finished);
  EXPECT_TRUE(started.wait());
  EXPECT_TRUE(eventually([&] { return ran_to_end.load(); }));
  pool.expect_own_slots_back();
}

struct Unusual {};  // thrown, but not a standard exception

struct FailureCase {
  const char* name;
  std::function<void()> job;
  const char* expected_message;  // a pattern
};

TEST(RunBlockingScoped, JobThatThrowsFailsAndLeavesNoContextBehind) {
  const FailureCase failure_cases[] = {
      {"standard exception", [] { throw std::runtime_error("boom"); }, R"(task \d+ panicked with message "boom")"},
      {"quotes in the message", [] { throw std::runtime_error("say \"hi\"\n"); },
       R"(task \d+ panicked with message "say \\"hi\\"\\n")"},
      {"anything else", [] { throw Unusual{}; }, R"(task \d+ panicked)"},
  };
  OneThreadPool pool;
  Loop loop;
  for (const auto& row : failure_cases) {
    SCOPED_TRACE(row.name);
    const TaskLocals locals{"req-fail", task_diagnostic, platform::Span("failing", {})};
    auto result = loop.run(run_blocking_scoped(pool.pool, locals, row.job));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, BlockingJobErrorKind::failed);
    EXPECT_TRUE(std::regex_match(result.error().message, std::regex(row.expected_message))) << result.error().message;

    // The thread survived, and the next job there sees none of the failed job's context.
    auto next = loop.run(run_blocking_scoped(pool.pool, TaskLocals{}, [] { return read_slots(); }));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->request_id, std::nullopt);
    EXPECT_EQ(next->diagnostic, std::nullopt);
    EXPECT_EQ(next->span_name, "");
    pool.expect_own_slots_back();
  }
}

TEST(RunBlockingScoped, JobDroppedByItsPoolFails) {
  auto pool = std::make_unique<OneThreadPool>();
  Loop loop;
  auto release = pool->occupy();
  std::atomic<bool> ran = false;
  std::promise<std::expected<void, BlockingJobError>> outcome;
  auto outcome_ready = outcome.get_future();
  platform::BlockingPool& target = pool->pool;
  auto owned = std::make_shared<int>(1);
  std::thread waiter([&] {
    outcome.set_value(loop.run(run_blocking_scoped(target, TaskLocals{}, [&ran, owned] { ran = true; })));
  });
  // Give the job time to be queued behind the occupied thread.
  EXPECT_TRUE(eventually([&] { return owned.use_count() > 1; }));
  std::this_thread::sleep_for(30ms);
  std::thread destroying([&] { pool.reset(); });
  // The queued job is dropped while the occupied thread still runs.
  const bool answered_while_occupied = outcome_ready.wait_for(5s) == std::future_status::ready;
  release->open();
  destroying.join();
  waiter.join();
  EXPECT_TRUE(answered_while_occupied);
  auto result = outcome_ready.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, BlockingJobErrorKind::failed);
  EXPECT_TRUE(std::regex_match(result.error().message, std::regex(R"(task \d+ was cancelled)"))) << result.error().message;
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(owned.use_count(), 1);
}

}  // namespace
}  // namespace vorel::server

namespace vorel::server {
namespace {

// Runs a detached job on the request runtime and returns what it saw of its thread's slots.
std::optional<SlotsSeen> seen_by_detached(const TaskLocals& locals, std::shared_ptr<platform::CancelScope> scope) {
  auto seen = std::make_shared<std::promise<SlotsSeen>>();
  auto future = seen->get_future();
  const auto started = spawn_blocking_detached(locals, std::move(scope), [seen] { seen->set_value(read_slots()); });
  if (!started || future.wait_for(5s) != std::future_status::ready) return std::nullopt;
  return future.get();
}

TEST(SpawnBlockingDetached, RunsWithTheGivenScopeAndContextAndLeavesNothingBehind) {
  const auto scope = platform::CancelScope::create();
  const TaskLocals locals{"req-detached", DiagnosticContext{"op-1", std::nullopt}, platform::Span("detached", {})};
  const auto seen = seen_by_detached(locals, scope);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->request_id, std::optional<std::string>("req-detached"));
  EXPECT_EQ(seen->diagnostic, (DiagnosticContext{"op-1", std::nullopt}));
  EXPECT_EQ(seen->scope, scope);
  EXPECT_EQ(seen->span_name, "detached");
  EXPECT_FALSE(scope->is_cancelled());  // nobody waits, so nobody cancels it but its owner

  // Many jobs later, none of them sees the context of another.
  for (int i = 0; i < 32; ++i) {
    const auto next = seen_by_detached(TaskLocals{}, platform::CancelScope::create());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->request_id, std::nullopt);
    EXPECT_EQ(next->span_name, "");
  }
}

TEST(SpawnBlockingDetached, AJobWhoseScopeIsCancelledNeverRunsAndItsValuesAreReleased) {
  const auto scope = platform::CancelScope::create();
  scope->cancel();
  auto held = std::make_shared<int>(7);
  std::atomic<bool> ran = false;
  ASSERT_TRUE(spawn_blocking_detached(TaskLocals{}, scope, [held, &ran] { ran = true; }));
  EXPECT_TRUE(eventually([&] { return held.use_count() == 1; }));
  EXPECT_FALSE(ran.load());
}

TEST(SpawnBlockingDetached, AJobThatThrowsIsLoggedAsAFailedRequestTask) {
  platform::LogCapture capture("vorel_dezedor_server::http=error");
  ASSERT_TRUE(spawn_blocking_detached(TaskLocals{}, platform::CancelScope::create(),
                                      [] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(eventually([&] { return !capture.events_with_message("a request task failed").empty(); }));
  const auto events = capture.events_with_message("a request task failed");
  const platform::LogValue* error = events.front().field("error");
  ASSERT_NE(error, nullptr);
  // The pool thread survived it.
  EXPECT_TRUE(seen_by_detached(TaskLocals{}, platform::CancelScope::create()).has_value());
}

}  // namespace
}  // namespace vorel::server
