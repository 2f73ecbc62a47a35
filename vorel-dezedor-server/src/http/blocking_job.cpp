#include "http/blocking_job.hpp"

#include <atomic>
#include <exception>
#include <string_view>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <vorel/platform/async/oneshot.hpp>
#include <vorel/platform/blocking_pool.hpp>
#include <vorel/platform/cancel_scope.hpp>
#include <vorel/platform/debug_quoted.hpp>
#include <vorel/platform/span.hpp>

namespace vorel::server::detail {
namespace {

using platform::CancelScope;
using platform::DiagnosticContext;

std::atomic<std::uint64_t> next_task_id = 1;

struct CapturedContext {
  std::shared_ptr<CancelScope> scope;
  platform::Span span;
  std::optional<std::string> request_id;
  std::optional<DiagnosticContext> diagnostic;
};

// Everything that moves to the blocking thread. Dropping it unrun (the pool shut down) closes the
// reply, which the waiting side reads as a task that was cancelled.
struct Package {
  std::uint64_t task_id = 0;
  CapturedContext context;
  std::move_only_function<void()> body;
  platform::OneshotSender<ErasedOutcome> reply;
};

BlockingJobError cancelled_before_start() {
  return {BlockingJobErrorKind::cancelled, "the request was cancelled before it ran"};
}

// Installs the job's context in this thread's slots and puts the previous values back in reverse
// order when it goes, also while an exception from the job unwinds.
class InstalledContext {
 public:
  InstalledContext(std::shared_ptr<CancelScope> scope, std::optional<DiagnosticContext> diagnostic,
                   std::optional<std::string> request_id)
      : previous_scope_(platform::set_current_cancel_scope(std::move(scope))),
        previous_diagnostic_(platform::set_thread_diagnostic(std::move(diagnostic))),
        previous_request_id_(platform::set_thread_request_id(std::move(request_id))) {}
  ~InstalledContext() {
    platform::set_thread_request_id(std::move(previous_request_id_));
    platform::set_thread_diagnostic(std::move(previous_diagnostic_));
    platform::set_current_cancel_scope(std::move(previous_scope_));
  }
  InstalledContext(const InstalledContext&) = delete;
  InstalledContext& operator=(const InstalledContext&) = delete;

 private:
  std::shared_ptr<CancelScope> previous_scope_;
  std::optional<DiagnosticContext> previous_diagnostic_;
  std::optional<std::string> previous_request_id_;
};

ErasedOutcome run_installed(std::uint64_t task_id, CapturedContext& context, std::move_only_function<void()>& job) {
  try {
    InstalledContext installed(context.scope, std::move(context.diagnostic), std::move(context.request_id));
    platform::EnteredSpan entered(context.span);
    auto body = std::move(job);
    body();
    // The job's own values go here, while its context is still installed.
  } catch (const std::exception& error) {
    return std::unexpected(BlockingJobError{BlockingJobErrorKind::failed,
                                            fmt::format("task {} panicked with message {}", task_id,
                                                        platform::debug_quoted(error.what()))});
  } catch (...) {
    return std::unexpected(BlockingJobError{BlockingJobErrorKind::failed, fmt::format("task {} panicked", task_id)});
  }
  return {};
}

// The blocking side, on a pool thread.
void run_package(Package package) noexcept {
  ErasedOutcome outcome;
  if (package.context.scope->is_cancelled()) {
    package.body = nullptr;  // released unrun
    outcome = std::unexpected(cancelled_before_start());
  } else {
    outcome = run_installed(package.task_id, package.context, package.body);
  }
  package.context.scope.reset();
  package.context.span = {};
  package.reply.send(std::move(outcome));
}

// Cancels the scope when the waiting side ends, however it ends: completion, cancellation of the
// wait, or destruction of the waiting coroutine.
class CancelOnExit {
 public:
  explicit CancelOnExit(std::shared_ptr<CancelScope> scope) noexcept : scope_(std::move(scope)) {}
  ~CancelOnExit() { scope_->cancel(); }
  CancelOnExit(const CancelOnExit&) = delete;
  CancelOnExit& operator=(const CancelOnExit&) = delete;

 private:
  std::shared_ptr<CancelScope> scope_;
};

asio::awaitable<ErasedOutcome> await_job(platform::BlockingPool* pool, CapturedContext context,
                                         std::move_only_function<void()> body) {
  CancelOnExit cancel_on_exit(context.scope);
  if (pool == nullptr) pool = &platform::RequestRuntime::instance().blocking_pool();
  auto [reply, outcome] = platform::make_oneshot<ErasedOutcome>();
  const std::uint64_t task_id = next_task_id.fetch_add(1, std::memory_order_relaxed);
  Package package{task_id, std::move(context), std::move(body), std::move(reply)};
  auto spawned = pool->spawn([package = std::move(package)]() mutable { run_package(std::move(package)); });
  if (!spawned) {
    co_return std::unexpected(
        BlockingJobError{BlockingJobErrorKind::failed, fmt::format("task {} could not start: {}", task_id, spawned.error())});
  }
  auto received = co_await outcome.receive();
  if (!received) {
    co_return std::unexpected(BlockingJobError{BlockingJobErrorKind::failed, fmt::format("task {} was cancelled", task_id)});
  }
  co_return std::move(*received);
}

}  // namespace

asio::awaitable<ErasedOutcome> run_erased(platform::BlockingPool* pool, const platform::TaskLocals& locals,
                                          std::move_only_function<void()> body) {
  CapturedContext context{
      .scope = CancelScope::create(),
      .span = locals.span,
      .request_id = locals.request_id,
      .diagnostic = locals.diagnostic ? locals.diagnostic : platform::current_diagnostic(),
  };
  return await_job(pool, std::move(context), std::move(body));
}

}  // namespace vorel::server::detail

namespace vorel::server {

std::expected<void, std::string> spawn_blocking_detached(const platform::TaskLocals& locals,
                                                         std::shared_ptr<platform::CancelScope> scope,
                                                         std::move_only_function<void()> job) {
  detail::CapturedContext context{
      .scope = std::move(scope),
      .span = locals.span,
      .request_id = locals.request_id,
      .diagnostic = locals.diagnostic ? locals.diagnostic : platform::current_diagnostic(),
  };
  const std::uint64_t task_id = detail::next_task_id.fetch_add(1, std::memory_order_relaxed);
  auto run = [task_id, context = std::move(context), job = std::move(job)]() mutable noexcept {
    if (context.scope->is_cancelled()) return;  // released unrun with the closure
    const detail::ErasedOutcome outcome = detail::run_installed(task_id, context, job);
    if (!outcome && platform::log_enabled("vorel_dezedor_server::http", platform::LogLevel::error)) {
      platform::log_event("vorel_dezedor_server::http", platform::LogLevel::error, "a request task failed",
                          {{"error", outcome.error().message}});
    }
  };
  return platform::RequestRuntime::instance().blocking_pool().spawn(std::move(run));
}

}  // namespace vorel::server
