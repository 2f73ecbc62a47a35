#pragma once
// One accepted connection: its guarded byte stream, the protocol decision from the first bytes,
// and the stop requests that reach it from the serving loop.
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <vorel/platform/http/router.hpp>

#include "idle_stream.hpp"
#include "loop_state.hpp"

namespace vorel::platform::http {

/// What the protocol being served does when a stop reaches its connection.
class ConnectionProtocol {
 public:
  /// Lets the requests in flight finish, then closes; new requests are not taken.
  virtual void on_graceful_stop() = 0;
  /// Cancels the running handlers; the stream is already closed.
  virtual void on_forced_stop() = 0;

 protected:
  ~ConnectionProtocol() = default;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer,
             std::shared_ptr<LoopState> loop, std::shared_ptr<const Router> router);

  /// Serves the connection until it ends; runs on the connection's strand.
  asio::awaitable<void> run();

  /// Posts a graceful stop to the connection's strand; callable from any thread.
  void post_graceful_stop();
  /// Posts a forced stop to the connection's strand; callable from any thread.
  void post_forced_stop();

  [[nodiscard]] asio::any_io_executor executor() noexcept { return stream_.socket().get_executor(); }
  [[nodiscard]] IdleStream& stream() noexcept { return stream_; }
  [[nodiscard]] boost::beast::flat_buffer& buffer() noexcept { return buffer_; }
  [[nodiscard]] const Router& router() const noexcept { return *router_; }
  [[nodiscard]] const asio::ip::tcp::endpoint& peer() const noexcept { return peer_; }
  [[nodiscard]] const ConnectionSettings& settings() const noexcept { return loop_->settings(); }
  [[nodiscard]] bool graceful_requested() const noexcept { return graceful_; }
  [[nodiscard]] bool forced() const noexcept { return forced_; }
  [[nodiscard]] asio::cancellation_signal& cancel_signal() noexcept { return cancel_signal_; }
  void set_protocol(ConnectionProtocol* protocol) noexcept { protocol_ = protocol; }

 private:
  friend class LoopState;
  enum class Protocol : std::uint8_t { http1, http2 };

  asio::awaitable<std::optional<Protocol>> detect_protocol();
  void on_graceful_stop();
  void on_forced_stop();

  IdleStream stream_;
  boost::beast::flat_buffer buffer_;
  asio::ip::tcp::endpoint peer_;
  std::shared_ptr<LoopState> loop_;
  std::shared_ptr<const Router> router_;
  ConnectionProtocol* protocol_ = nullptr;
  asio::cancellation_signal cancel_signal_;
  bool graceful_ = false;
  bool forced_ = false;
  Connection* previous_ = nullptr;  // LoopState's registry, guarded by its mutex
  Connection* next_ = nullptr;
};

/// Serves HTTP/1.1 on a connection whose first bytes are in its buffer.
asio::awaitable<void> serve_http1(Connection& connection);
/// Serves HTTP/2 on a connection whose buffer starts with the client connection preface.
asio::awaitable<void> serve_http2(Connection& connection);

}  // namespace vorel::platform::http
