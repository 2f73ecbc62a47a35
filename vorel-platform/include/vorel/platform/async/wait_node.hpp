#pragma once
// One waiting coroutine. The wake-up travels through a thread-safe channel bound to the waiting
// coroutine's executor, so it may come from any thread and the coroutine resumes on its own
// executor; the channel also gives the wait its cancellation and its clean-up when the executor's
// context shuts down.
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <vorel/platform/async/wait_list.hpp>

namespace vorel::platform::detail {

class WaitNode : public WaitLink {
 public:
  explicit WaitNode(const boost::asio::any_io_executor& executor) : channel_(executor, 1) {}

  /// Wakes the waiting coroutine; called under the owner's lock, after unlinking the node.
  void wake() {
    woken_ = true;
    channel_.try_send(boost::system::error_code());
  }

  /// Set under the owner's lock by wake().
  [[nodiscard]] bool woken() const noexcept { return woken_; }

  /// Suspends until wake(); returns false when the wait was cancelled instead.
  boost::asio::awaitable<bool> wait() {
    auto [error] = co_await channel_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !error;
  }

 private:
  // Room for one message, so a wake that comes before the receive starts is kept.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
  bool woken_ = false;
};

/// Takes the node out of its list when the wait ends in any way: woken, cancelled, or its
/// coroutine frame destroyed.
template <class Mutex>
class LinkedWait {
 public:
  LinkedWait(Mutex& mutex, WaitList& list, WaitNode& node) noexcept : mutex_(mutex), list_(list), node_(node) {}
  ~LinkedWait() {
    std::lock_guard lock(mutex_);
    if (node_.linked) list_.remove(node_);
  }
  LinkedWait(const LinkedWait&) = delete;
  LinkedWait& operator=(const LinkedWait&) = delete;

 private:
  Mutex& mutex_;
  WaitList& list_;
  WaitNode& node_;
};

}  // namespace vorel::platform::detail
