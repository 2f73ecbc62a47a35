#include "app/serve_main.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <vorel/platform/log.hpp>

#include "app/background.hpp"
#include "app/request_entry.hpp"
#include "app/shutdown.hpp"
#include "app/database_supervision.hpp"

namespace vorel::server {
namespace http = platform::http;
namespace {

constexpr std::chrono::seconds health_idle_timeout{60};

void log_drain_summary(DrainRecord& drain, const RequestMetrics& metrics) {
  std::lock_guard lock(drain.mutex);
  if (!drain.start) return;
  const DrainSummary summary = summarize_drain(*drain.start, metrics.completed.load());
  const auto elapsed = std::chrono::steady_clock::now() - drain.start->started;
  platform::log_event("vorel_dezedor_server", platform::LogLevel::info, "drain summary",
                      {{"in_flight_at_start", summary.in_flight_at_start},
                       {"completed", summary.completed},
                       {"cut", summary.cut},
                       {"elapsed_ms", static_cast<std::uint64_t>(
                                          std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())}});
}

// Takes the separate health listener's socket out of the application, if it has one.
std::optional<OwnedSocket> take_health_listener(App& app) {
  std::lock_guard lock(app.background.health_listener_mutex);
  std::optional<OwnedSocket> socket = std::move(app.background.health_listener);
  app.background.health_listener.reset();
  return socket;
}

}  // namespace

DrainSummary summarize_drain(const DrainStart& start, std::uint64_t completed_now) {
  const std::uint64_t since = completed_now > start.completed_at_start ? completed_now - start.completed_at_start : 0;
  const std::uint64_t completed = std::min(since, start.in_flight_at_start);
  return {.in_flight_at_start = start.in_flight_at_start, .completed = completed, .cut = start.in_flight_at_start - completed};
}

std::chrono::nanoseconds service_connection_idle_timeout(const App& app) {
  std::chrono::nanoseconds longest{0};
  for (const ServiceEntry& service : app.services) {
    longest = std::max(longest, service.request_deadline);
  }
  return longest + std::chrono::seconds(30);
}

asio::awaitable<std::expected<std::shared_ptr<App>, std::string>> serve_main(std::chrono::seconds grace,
                                                                             std::shared_ptr<App> app,
                                                                             OwnedSocket listener,
                                                                             StopSignal stop_signal,
                                                                             std::optional<ReloadInput> reload,
                                                                             ConnectionExecutors connection_executors) {
  const auto executor = co_await asio::this_coro::executor;
  auto holder = std::make_shared<AppHolder>(app);
  auto shutdown_flag = std::make_shared<ShutdownFlag>(false);

  auto main_acceptor = http::build_acceptor(executor, listener.release());
  if (!main_acceptor) co_return std::unexpected(main_acceptor.error());
  auto main_server = std::make_shared<http::Server>(http::build_server(
      std::move(main_acceptor->first), service_connection_idle_timeout(*app), app->http.max_connections));
  if (connection_executors) main_server->set_connection_executors(std::move(connection_executors));
  ListenerStop main_stop{main_server->control(), std::move(main_acceptor->second)};

  app->telemetry.ops->ready.store(true, std::memory_order_release);
  start_application_tasks(executor, app);
  start_watch_service(app);
  start_reactions(app);

  JobsRunnerHandle jobs{std::make_shared<platform::WatchChannel<JobList>>(app->background.jobs), platform::CancelScope::create(),
                        std::make_shared<platform::Notify>()};
  asio::co_spawn(executor, job_worker_loop(jobs, app->telemetry.ops), asio::detached);
  start_upload_service(app);

  std::shared_ptr<ReloadTrigger> reload_trigger;
  if (reload) {
    reload_trigger = reload->trigger;
    asio::co_spawn(executor, reload_service(*reload, shutdown_flag, holder, jobs), asio::detached);
  }

  std::optional<ListenerStop> ops_stop;
  if (std::optional<OwnedSocket> health_socket = take_health_listener(*app)) {
    auto ops_acceptor = http::build_acceptor(executor, health_socket->release());
    if (!ops_acceptor) co_return std::unexpected(ops_acceptor.error());
    auto ops_server = std::make_shared<http::Server>(
        http::build_server(std::move(ops_acceptor->first), health_idle_timeout, std::nullopt));
    ops_stop = ListenerStop{ops_server->control(), std::move(ops_acceptor->second)};
    asio::co_spawn(
        executor,
        [ops_server, router = build_ops_router(holder)]() -> asio::awaitable<void> {
          co_await ops_server->serve(router);
        },
        asio::detached);
  }

  auto drain = std::make_shared<DrainRecord>();
  asio::co_spawn(executor,
                 shutdown_drain(ShutdownInputs{.grace = grace,
                                               .shutdown_flag = shutdown_flag,
                                               .jobs = jobs,
                                               .holder = holder,
                                               .drain = drain,
                                               .stop_signal = std::move(stop_signal),
                                               .reload_trigger = reload_trigger,
                                               .main = std::move(main_stop),
                                               .ops = std::move(ops_stop)}),
                 asio::detached);

  // From here on only the holder, requests in flight and background work keep the application,
  // so a reload can retire it once they let go.
  const std::shared_ptr<RequestMetrics> request_metrics = app->telemetry.request_metrics;
  app.reset();

  co_await main_server->serve(build_service_router(holder));
  // The serving application's supervision ends with serving.
  holder->read()->background.stop_channel->stop();

  stop_jobs_runner(jobs);
  co_await jobs.finished->wait();
  log_drain_summary(*drain, *request_metrics);
  co_return holder->read();
}

}  // namespace vorel::server
