#pragma once
// A wake-up notification that keeps at most one wake-up when nobody waits. It can be woken from
// any thread (an asynchronous worker, a plain thread, a signal-watching thread), but not from
// inside a signal handler: waking takes a lock.
#include <mutex>

#include <boost/asio/awaitable.hpp>
#include <vorel/platform/async/wait_list.hpp>

namespace vorel::platform {

class Notify {
 public:
  constexpr Notify() noexcept = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  /// Wakes the oldest waiter, or stores one wake-up when none waits; while one is stored, further
  /// wakes add nothing.
  void notify_one();

  /// Completes when woken, at once when a wake-up is stored (taking it). Throws the usual
  /// operation_aborted system_error when the wait is cancelled; a wake-up that reached a cancelled
  /// or destroyed wait is passed on, never lost. The Notify must outlive its waits.
  [[nodiscard]] boost::asio::awaitable<void> wait();

 private:
  std::mutex mutex_;
  bool stored_ = false;
  detail::WaitList waiters_;
};

}  // namespace vorel::platform
