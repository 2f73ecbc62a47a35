#pragma once
// Process signals. SIGINT and SIGTERM are the interrupt that stops serving; SIGHUP asks for a reload.
// They are blocked in every thread and received by one watcher thread, so no signal ever takes the
// default action while the process serves.
#include <functional>

#include <boost/asio/awaitable.hpp>

namespace vorel::platform {
class Notify;
}

namespace vorel::server {

namespace asio = boost::asio;

/// Blocks the stop and reload signals in the calling thread; call first thing in main, before any thread starts.
void block_process_signals();

/// Starts the watcher thread once; `on_hangup` runs on it for every SIGHUP.
void start_signal_watcher(std::function<void()> on_hangup);

/// The process-wide stop notification with one stored wake-up (a service stop reaches shutdown through it).
[[nodiscard]] platform::Notify& stop_notification();

/// Completes at the first interrupt that arrives after the call, or at a wake-up of the stop notification.
[[nodiscard]] asio::awaitable<void> wait_for_signal();

}  // namespace vorel::server
