#include "app/shutdown.hpp"

#include <algorithm>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vorel/platform/log.hpp>

namespace vorel::server {

asio::awaitable<void> shutdown_drain(ShutdownInputs inputs) {
  constexpr std::string_view log_target = "vorel_dezedor_server";
  co_await inputs.stop_signal();

  inputs.shutdown_flag->store(true);
  stop_jobs_runner(inputs.jobs);
  if (inputs.reload_trigger) inputs.reload_trigger->notify_one();

  const std::shared_ptr<App> app = inputs.holder->read();
  app->telemetry.ops->ready.store(false, std::memory_order_release);
  platform::log_event(log_target, platform::LogLevel::info, "shutdown signal: not ready",
                      {{"ready_delay_seconds", static_cast<std::uint64_t>(app->background.ready_delay.count())}});
  if (app->background.ready_delay.count() > 0) {
    asio::steady_timer delay(co_await asio::this_coro::executor, app->background.ready_delay);
    co_await delay.async_wait(asio::use_awaitable);
  }

  const std::int64_t in_flight = app->telemetry.request_metrics->in_flight.load();
  const std::uint64_t in_flight_at_start = static_cast<std::uint64_t>(std::max<std::int64_t>(in_flight, 0));
  {
    std::lock_guard lock(inputs.drain->mutex);
    inputs.drain->start = DrainStart{.started = std::chrono::steady_clock::now(),
                                     .in_flight_at_start = in_flight_at_start,
                                     .completed_at_start = app->telemetry.request_metrics->completed.load()};
  }
  platform::log_event(log_target, platform::LogLevel::info, "shutting down: draining requests in flight",
                      {{"grace_seconds", static_cast<std::uint64_t>(inputs.grace.count())},
                       {"in_flight", in_flight_at_start}});

  co_await platform::http::close_acceptor(std::move(inputs.main.acceptor));
  if (inputs.ops) {
    co_await platform::http::close_acceptor(std::move(inputs.ops->acceptor));
    inputs.ops->control.stop_graceful(inputs.grace);
  }
  inputs.main.control.stop_graceful(inputs.grace);
}

}  // namespace vorel::server
