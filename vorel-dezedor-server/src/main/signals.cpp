#include "main/signals.hpp"

#include <csignal>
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

}  // namespace

void block_process_signals() {
  const sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void start_signal_watcher(std::function<void()> on_hangup) {
  static std::once_flag started;
  std::call_once(started, [&] {
    auto thread = platform::spawn_named_thread("vorel-signals", [on_hangup = std::move(on_hangup)] {
      const sigset_t set = watched_signals();
      for (;;) {
        int signal_number = 0;
        if (sigwait(&set, &signal_number) != 0) continue;
        if (signal_number == SIGHUP) {
          if (on_hangup) on_hangup();
        } else {
          interrupt_waiters().wake_all();
        }
      }
    });
    if (thread) thread->detach();
  });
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
