#include "main/signals.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <pthread.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vorel/platform/async/notify.hpp>
#include <vorel/platform/log.hpp>
#include <vorel/platform/named_thread.hpp>

namespace vorel::server {
namespace {

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Waiters registered for the next interrupt. An interrupt that finds no waiter is kept for the
// next one, so a stop request that comes while serving starts up, or between the first and the
// second stage of shutdown, is never lost.
struct InterruptWaiters {
  std::mutex mutex;
  std::list<std::shared_ptr<platform::Notify>> waiters;
  bool pending = false;

  std::shared_ptr<platform::Notify> add() {
    auto waiter = std::make_shared<platform::Notify>();
    std::lock_guard lock(mutex);
    if (pending) {
      pending = false;
      waiter->notify_one();
    } else {
      waiters.push_back(waiter);
    }
    return waiter;
  }
  void remove(const std::shared_ptr<platform::Notify>& waiter) {
    std::lock_guard lock(mutex);
    waiters.remove(waiter);
  }
  void wake_all() {
    std::lock_guard lock(mutex);
    pending = waiters.empty();
    for (auto& waiter : waiters) waiter->notify_one();
    waiters.clear();
  }
};

InterruptWaiters& interrupt_waiters() {
  static InterruptWaiters waiters;
  return waiters;
}

// What the watcher does with a signal: before serving starts an interrupt ends the process, after
// it the interrupt goes to the waiters and a hangup to the reload handler.
struct SignalRoutes {
  std::mutex mutex;
  bool serving = false;
  std::function<void()> on_hangup;
};

SignalRoutes& signal_routes() {
  static SignalRoutes routes;
  return routes;
}

[[noreturn]] void exit_during_start_up(int signal_number) {
  constexpr std::string_view target = "vorel_dezedor_server";
  constexpr std::string_view line = "interrupted during start-up: exiting";
  const std::string_view name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
  if (platform::log_enabled(target, platform::LogLevel::warn)) {
    platform::log_event(target, platform::LogLevel::warn, line, {{"signal", std::string(name)}});
  } else {
    std::fprintf(stderr, "%.*s (%.*s)\n", static_cast<int>(line.size()), line.data(), static_cast<int>(name.size()),
                 name.data());
  }
  std::fflush(nullptr);
  std::_Exit(128 + signal_number);
}

void route_signal(int signal_number) {
  SignalRoutes& routes = signal_routes();
  std::function<void()> on_hangup;
  {
    std::lock_guard lock(routes.mutex);
    if (signal_number != SIGHUP && !routes.serving) exit_during_start_up(signal_number);
    if (signal_number == SIGHUP) on_hangup = routes.on_hangup;
  }
  if (signal_number == SIGHUP) {
    if (on_hangup) on_hangup();
  } else {
    interrupt_waiters().wake_all();
  }
}

}  // namespace

void block_process_signals() {
  const sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void start_signal_watcher() {
  static std::once_flag started;
  std::call_once(started, [] {
    auto thread = platform::spawn_named_thread("vorel-signals", [] {
      const sigset_t set = watched_signals();
      for (;;) {
        int signal_number = 0;
        if (sigwait(&set, &signal_number) != 0) continue;
        route_signal(signal_number);
      }
    });
    if (thread) thread->detach();
  });
}

void serve_signals(std::function<void()> on_hangup) {
  {
    SignalRoutes& routes = signal_routes();
    std::lock_guard lock(routes.mutex);
    routes.on_hangup = std::move(on_hangup);
    routes.serving = true;
  }
  start_signal_watcher();
}

platform::Notify& stop_notification() {
  static platform::Notify notification;
  return notification;
}

asio::awaitable<void> wait_for_signal() {
  using namespace asio::experimental::awaitable_operators;
  auto waiter = interrupt_waiters().add();
  co_await (stop_notification().wait() || waiter->wait());
  interrupt_waiters().remove(waiter);
}

}  // namespace vorel::server
