#include <chrono>

#include <boost/asio/this_coro.hpp>

#include <vorel/observe/server_metrics.hpp>
#include <vorel/platform/log.hpp>

#include "http/blocking_job.hpp"
#include "app/background.hpp"
#include "app/database_supervision.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server";

std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace

asio::awaitable<void> reload_service(ReloadInput input, std::shared_ptr<ShutdownFlag> shutdown_flag,
                                     std::shared_ptr<AppHolder> holder, JobsRunnerHandle jobs) {
  for (;;) {
    co_await input.trigger->wait();
    if (shutdown_flag->load()) co_return;

    std::shared_ptr<App> old_app = holder->read();
    const auto start = std::chrono::steady_clock::now();
    platform::log_event(log_target, platform::LogLevel::info, "reload: reading the configuration and the model", {});

    // Bound to a local first: g++ 12 destroys the captures of a lambda written inside a co_await
    // expression twice.
    auto rebuild_job = [rebuild = input.rebuild, old_app]() -> std::expected<std::shared_ptr<App>, std::string> {
      return (*rebuild)(old_app);
    };
    const platform::TaskLocals no_request{};
    auto outcome = co_await run_blocking_scoped(no_request, std::move(rebuild_job));
    std::shared_ptr<App> next;
    std::string error;
    if (!outcome) {
      error = "the reload task failed: " + outcome.error().message;
    } else if (!*outcome) {
      error = outcome->error();
    } else {
      next = std::move(**outcome);
    }
    if (!next) {
      if (old_app->telemetry.server_metrics) old_app->telemetry.server_metrics->record_reload(false);
      platform::log_event(log_target, platform::LogLevel::error, "reload failed: the running service is unchanged",
                          {{"error", error}});
      continue;
    }

    if (shutdown_flag->load()) {
      retire_application(std::move(next));
      co_return;
    }
    start_application_tasks(co_await asio::this_coro::executor, next);
    start_watch_service(next);
    std::shared_ptr<App> replaced = holder->swap(next);
    if (next->telemetry.server_metrics) next->telemetry.server_metrics->record_reload(true);
    platform::log_event(log_target, platform::LogLevel::info,
                        "reload: the new service is serving; requests in flight finish on the old one",
                        {{"elapsed_ms", elapsed_ms_since(start)},
                         {"databases", platform::DebugText{databases_debug_text(*next)}}});
    old_app.reset();
    retire_application(std::move(replaced));
    start_reactions(next);
    if (!jobs.cancel->is_cancelled()) {
      jobs.jobs->send(next->background.jobs);
    }
    start_upload_service(next);
  }
}

}  // namespace vorel::server
