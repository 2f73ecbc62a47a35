#pragma once
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/serving_state.hpp"
#include "net/socket.hpp"

namespace vorel::server {

/// Hands out the event loops that accepted connections are served on.
using ConnectionExecutors = std::function<asio::any_io_executor()>;

/// Serves the application on the listener until the main server stops; returns the application
/// current at the end (after a reload, the replacement).
[[nodiscard]] asio::awaitable<std::expected<std::shared_ptr<App>, std::string>> serve_main(
    std::chrono::seconds grace, std::shared_ptr<App> app, OwnedSocket listener, StopSignal stop_signal,
    std::optional<ReloadInput> reload, ConnectionExecutors connection_executors);

/// Returns the idle time-out of the service listener: the longest request deadline plus 30 s.
[[nodiscard]] std::chrono::nanoseconds service_connection_idle_timeout(const App& app);

}  // namespace vorel::server
