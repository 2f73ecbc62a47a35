#pragma once
// A channel for exactly one value, sent from any thread and awaited by one coroutine. A sender
// dropped without sending closes the channel, so the receiver never waits for a value that
// cannot come.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <vorel/platform/async/wait_list.hpp>
#include <vorel/platform/async/wait_node.hpp>

namespace vorel::platform {

namespace detail {
template <class T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool closed = false;  // the value was sent or the sender is gone
  WaitList waiters;
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~OneshotSender() { close(); }

  /// Sends the value; a second send does nothing.
  void send(T value) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->value.emplace(std::move(value));
      finish_locked();
    }
    state_.reset();
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      finish_locked();
    }
    state_.reset();
  }
  void finish_locked() {
    state_->closed = true;
    if (auto* link = state_->waiters.pop_front()) static_cast<detail::WaitNode*>(link)->wake();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  /// Waits for the value; none when the sender went without sending. Throws the usual
  /// operation_aborted system_error when the wait is cancelled. Call it once.
  [[nodiscard]] boost::asio::awaitable<std::optional<T>> receive() {
    detail::OneshotState<T>& state = *state_;
    detail::WaitNode node(co_await boost::asio::this_coro::executor);
    {
      std::lock_guard lock(state.mutex);
      if (state.closed) co_return std::exchange(state.value, std::nullopt);
      state.waiters.push_back(node);
    }
    detail::LinkedWait<std::mutex> linked(state.mutex, state.waiters, node);
    if (!co_await node.wait()) throw boost::system::system_error(boost::asio::error::operation_aborted);
    std::lock_guard lock(state.mutex);
    co_return std::exchange(state.value, std::nullopt);
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> state_;
};

/// Makes a connected sender and receiver.
template <class T>
[[nodiscard]] std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace vorel::platform
