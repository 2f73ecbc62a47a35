#pragma once
// Process signals. SIGINT and SIGTERM are the interrupt that stops serving; SIGHUP asks for a reload.
// They are blocked in every thread and received by one watcher thread, so no signal ever takes the
// default action. Until serving starts, an interrupt ends the process at once with a line saying
// so: reading the configuration and building the services may take long, and nothing is served
// yet that a graceful stop would protect.
#include <functional>

#include <boost/asio/awaitable.hpp>

namespace vorel::platform {
class Notify;
}

namespace vorel::server {

namespace asio = boost::asio;

/// Blocks the stop and reload signals in the calling thread; call first thing in main, before any thread starts.
void block_process_signals();

/// Starts the watcher thread once. Until `serve_signals`, an interrupt exits the process with
/// 128 plus the signal's number after logging "interrupted during start-up: exiting", and a
/// hangup is ignored (the configuration is being read anyway).
void start_signal_watcher();

/// Ends the start-up phase: from now on an interrupt wakes `wait_for_signal`, and `on_hangup` runs
/// on the watcher thread for every SIGHUP. Starts the watcher when it is not running yet.
void serve_signals(std::function<void()> on_hangup);

/// The process-wide stop notification with one stored wake-up (a service stop reaches shutdown through it).
[[nodiscard]] platform::Notify& stop_notification();

/// Completes at the first interrupt that arrives after the call, or at a wake-up of the stop notification.
[[nodiscard]] asio::awaitable<void> wait_for_signal();

}  // namespace vorel::server
