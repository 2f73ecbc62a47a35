#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <vorel/platform/http/acceptor.hpp>
#include <vorel/platform/http/server.hpp>

#include "app/serving_state.hpp"

namespace vorel::server {

/// A server's stop handles: its command handle and its acceptor's.
struct ListenerStop {
  platform::http::ServerControl control;
  platform::http::AcceptorStopHandles acceptor;
};

struct ShutdownInputs {
  std::chrono::seconds grace{30};
  std::shared_ptr<ShutdownFlag> shutdown_flag;
  JobsRunnerHandle jobs;
  std::shared_ptr<AppHolder> holder;
  std::shared_ptr<DrainRecord> drain;
  StopSignal stop_signal;
  std::shared_ptr<ReloadTrigger> reload_trigger;  // null without a reload input
  ListenerStop main;
  std::optional<ListenerStop> ops;
};

/// Waits for the first stop request, then clears readiness, waits the ready delay and drains.
[[nodiscard]] asio::awaitable<void> shutdown_drain(ShutdownInputs inputs);

}  // namespace vorel::server
