#pragma once
// A listener that can be told to stop accepting. The caller keeps the stop handles; sending on
// (or dropping) the stop sender closes the listening socket, and the acceptor acknowledges that
// through the closed channel.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vorel::platform::http {

namespace asio = boost::asio;

namespace detail {
struct OneShot;  // a signal that fires once, by a send or by its sender going away
}  // namespace detail

/// The sending end of a one-shot signal; dropping it fires the signal too.
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShot> shot) noexcept : shot_(std::move(shot)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept;
  ~OneShotSender();

  /// Fires the signal; returns false when the receiver is gone.
  bool send() noexcept;

 private:
  std::shared_ptr<detail::OneShot> shot_;
};

/// The receiving end of a one-shot signal.
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShot> shot) noexcept : shot_(std::move(shot)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver();

  /// Waits until the signal fires; returns false when `limit` passed first.
  asio::awaitable<bool> wait_for(std::chrono::nanoseconds limit);
  [[nodiscard]] bool fired() const noexcept;
  [[nodiscard]] const std::shared_ptr<detail::OneShot>& shot() const noexcept { return shot_; }

 private:
  std::shared_ptr<detail::OneShot> shot_;
};

/// One bound listener, registered with the runtime, with the stop signal that closes it.
class StoppableAcceptor {
 public:
  StoppableAcceptor(asio::ip::tcp::acceptor listener, asio::ip::tcp::endpoint local,
                    OneShotReceiver stop, OneShotSender closed);
  StoppableAcceptor(StoppableAcceptor&&) noexcept;
  StoppableAcceptor& operator=(StoppableAcceptor&&) noexcept;
  ~StoppableAcceptor();

  /// Returns the address the listener is bound to.
  [[nodiscard]] const asio::ip::tcp::endpoint& local_endpoint() const noexcept { return local_; }
  /// Returns the executor the listener was registered with; accepted sockets use it too.
  [[nodiscard]] const asio::any_io_executor& executor() const noexcept { return executor_; }
  /// Returns false once the stop signal closed the listener.
  [[nodiscard]] bool is_open() const noexcept { return listener_.has_value(); }

  // Used by the accept loop.
  asio::ip::tcp::acceptor& listener() noexcept { return *listener_; }
  const OneShotReceiver& stop() const noexcept { return stop_; }
  /// Closes the listening socket, then acknowledges through the closed channel.
  void close_listener() noexcept;

 private:
  asio::any_io_executor executor_;
  std::optional<asio::ip::tcp::acceptor> listener_;
  asio::ip::tcp::endpoint local_;
  OneShotReceiver stop_;
  OneShotSender closed_;
};

/// What the caller keeps to stop an acceptor: the stop sender and the closed receiver.
struct AcceptorStopHandles {
  OneShotSender stop;
  OneShotReceiver closed;
};

/// Registers a bound, listening, non-blocking socket; on failure returns the OS error text and
/// closes the socket.
[[nodiscard]] std::expected<std::pair<StoppableAcceptor, AcceptorStopHandles>, std::string>
build_acceptor(asio::any_io_executor executor, int native_listen_fd);

/// Stops accepting and waits at most 2 seconds for the acknowledgement; a gone acceptor counts
/// as done.
asio::awaitable<void> close_acceptor(AcceptorStopHandles handles);

}  // namespace vorel::platform::http
