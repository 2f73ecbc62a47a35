#pragma once
// A channel that holds only the latest value: senders replace it, receivers wake on every change
// and read the newest value, skipping any they missed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <vorel/platform/async/wait_list.hpp>
#include <vorel/platform/async/wait_node.hpp>

namespace vorel::platform {

template <class T>
class WatchReceiver;

/// Shared by its senders and receivers (hold it in a shared_ptr); safe from any thread.
template <class T>
class WatchChannel {
 public:
  explicit WatchChannel(T initial) : value_(std::move(initial)) {}
  WatchChannel(const WatchChannel&) = delete;
  WatchChannel& operator=(const WatchChannel&) = delete;

  /// Replaces the value and wakes every waiting receiver.
  void send(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    ++version_;
    while (auto* link = waiters_.pop_front()) static_cast<detail::WaitNode*>(link)->wake();
  }

  /// Returns a copy of the latest value.
  [[nodiscard]] T borrow() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  friend class WatchReceiver<T>;

  mutable std::mutex mutex_;
  T value_;
  std::uint64_t version_ = 0;
  detail::WaitList waiters_;
};

/// One receiver; the value the channel holds when the receiver is made counts as seen.
/// A receiver is used by one coroutine at a time.
template <class T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<WatchChannel<T>> channel) : channel_(std::move(channel)) {
    std::lock_guard lock(channel_->mutex_);
    seen_ = channel_->version_;
  }

  /// Returns a copy of the latest value without marking it seen.
  [[nodiscard]] T borrow() const { return channel_->borrow(); }

  /// Waits until a value this receiver has not seen is sent (at once when one was sent already)
  /// and returns the latest one, marking it seen. Throws the usual operation_aborted
  /// system_error when the wait is cancelled.
  [[nodiscard]] boost::asio::awaitable<T> changed() {
    WatchChannel<T>& channel = *channel_;
    detail::WaitNode node(co_await boost::asio::this_coro::executor);
    {
      std::lock_guard lock(channel.mutex_);
      if (channel.version_ != seen_) {
        seen_ = channel.version_;
        co_return channel.value_;
      }
      channel.waiters_.push_back(node);
    }
    detail::LinkedWait<std::mutex> linked(channel.mutex_, channel.waiters_, node);
    if (!co_await node.wait()) throw boost::system::system_error(boost::asio::error::operation_aborted);
    // A wake always follows a send, so the version has moved on.
    std::lock_guard lock(channel.mutex_);
    seen_ = channel.version_;
    co_return channel.value_;
  }

 private:
  std::shared_ptr<WatchChannel<T>> channel_;
  std::uint64_t seen_ = 0;
};

}  // namespace vorel::platform
