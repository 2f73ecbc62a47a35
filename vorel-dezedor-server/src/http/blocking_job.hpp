#pragma once
// Hands synchronous work (engine calls, model builds) from a coroutine to a thread of the request
// runtime's blocking pool and waits for it without blocking. The job runs with the caller's span,
// request id and diagnostic context installed on its thread, and with a fresh cancel scope that is
// cancelled as soon as the caller stops waiting.
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <vorel/platform/request_context.hpp>

namespace vorel::platform {
class BlockingPool;
class CancelScope;
}

namespace vorel::server {

namespace asio = boost::asio;

enum class BlockingJobErrorKind : std::uint8_t { cancelled, failed };

struct BlockingJobError {
  BlockingJobErrorKind kind;
  std::string message;  // "the request was cancelled before it ran", or what ended the task
};

namespace detail {

using ErasedOutcome = std::expected<void, BlockingJobError>;

/// Captures the context of `locals` now and returns the wait for `body` run on `pool`
/// (the request runtime's pool when null).
[[nodiscard]] asio::awaitable<ErasedOutcome> run_erased(platform::BlockingPool* pool, const platform::TaskLocals& locals,
                                                        std::move_only_function<void()> body);

template <class T>
asio::awaitable<std::expected<T, BlockingJobError>> take_result(asio::awaitable<ErasedOutcome> run,
                                                                std::shared_ptr<std::optional<T>> result) {
  auto outcome = co_await std::move(run);
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return std::move(**result);
}

template <class Job>
using JobResult = std::invoke_result_t<Job>;

template <class Job>
asio::awaitable<std::expected<JobResult<Job>, BlockingJobError>> run_job(platform::BlockingPool* pool,
                                                                         const platform::TaskLocals& locals, Job job) {
  using T = JobResult<Job>;
  static_assert(!std::is_reference_v<T>, "a blocking job returns a value");
  if constexpr (std::is_void_v<T>) {
    return run_erased(pool, locals, [job = std::move(job)]() mutable { std::invoke(std::move(job)); });
  } else {
    // The result goes through a shared slot: a caller that stops waiting must not be written to.
    auto result = std::make_shared<std::optional<T>>();
    auto run = run_erased(pool, locals, [job = std::move(job), result]() mutable { result->emplace(std::invoke(std::move(job))); });
    return take_result<T>(std::move(run), std::move(result));
  }
}

}  // namespace detail

/// Runs `job` once on the request runtime's blocking pool (starting the runtime on first use) with
/// the span, request id and diagnostic context of `locals` (the thread's diagnostic context when
/// `locals` has none) and a fresh cancel scope installed on its thread, and completes on the
/// caller's executor with the job's result. The context is captured by this call.
/// When the caller stops waiting (its wait is cancelled or its frame destroyed), the scope is
/// cancelled at once: a queued job then never runs and its values are released unrun; a running
/// job runs on and sees its scope cancelled. When the wait completes, the scope is cancelled too,
/// which runs every callback the job left registered with it.
/// With g++ 12, a lambda with captures written inside a co_await expression has its captures
/// destroyed twice: bind the job to a local first and move it in.
template <class Job>
  requires std::invocable<Job> && std::move_constructible<Job>
[[nodiscard]] asio::awaitable<std::expected<detail::JobResult<Job>, BlockingJobError>> run_blocking_scoped(
    const platform::TaskLocals& locals, Job job) {
  return detail::run_job(nullptr, locals, std::move(job));
}

/// Runs `job` as above, on `pool` instead of the request runtime's pool.
template <class Job>
  requires std::invocable<Job> && std::move_constructible<Job>
[[nodiscard]] asio::awaitable<std::expected<detail::JobResult<Job>, BlockingJobError>> run_blocking_scoped(
    platform::BlockingPool& pool, const platform::TaskLocals& locals, Job job) {
  return detail::run_job(&pool, locals, std::move(job));
}

/// Starts `job` once on the request runtime's blocking pool with the span, request id and
/// diagnostic context of `locals` and with `scope` installed on its thread, and returns without
/// waiting for it: nobody reads its end, so the caller pays no wake-up for it. A job whose scope
/// is cancelled before it runs is released unrun; a job that throws is logged as "a request task
/// failed". The error is the pool's refusal to start it, the job then released unrun.
[[nodiscard]] std::expected<void, std::string> spawn_blocking_detached(const platform::TaskLocals& locals,
                                                                      std::shared_ptr<platform::CancelScope> scope,
                                                                      std::move_only_function<void()> job);

}  // namespace vorel::server
