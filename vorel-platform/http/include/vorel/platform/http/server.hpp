#pragma once
// The HTTP server of one listener: the accept loop with its connection limit, the stop commands
// and the drain that ends serving. HTTP/1.1 and HTTP/2 (by the client preface) share the listener.
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include <vorel/platform/http/acceptor.hpp>
#include <vorel/platform/http/router.hpp>

namespace vorel::platform::http {

struct StopCommand {
  enum class Kind : std::uint8_t { graceful, forced };
  Kind kind = Kind::graceful;
  std::optional<std::chrono::nanoseconds> timeout;  // graceful only: then the rest is forced
};

namespace detail {
struct CommandQueue;
}  // namespace detail

/// Sends stop commands to a server; copies share one queue. Never blocks.
class ServerControl {
 public:
  explicit ServerControl(std::shared_ptr<detail::CommandQueue> queue) noexcept : queue_(std::move(queue)) {}

  /// Stops taking connections and lets open ones finish; after `timeout`, drops the rest.
  void stop_graceful(std::optional<std::chrono::nanoseconds> timeout) const;
  /// Stops taking connections and drops the open ones at once.
  void stop_forced() const;

 private:
  std::shared_ptr<detail::CommandQueue> queue_;
};

/// Limits that tests shorten; the defaults are the serving values.
struct ConnectionTimings {
  std::chrono::nanoseconds setup_limit = std::chrono::seconds(30);    // accept to protocol decided
  std::chrono::nanoseconds ping_interval = std::chrono::seconds(30);  // HTTP/2 keep-alive
  std::chrono::nanoseconds ping_timeout = std::chrono::seconds(20);   // unanswered ping closes
  // A request head must be complete this long after its first byte (HTTP/1: 408 and close;
  // HTTP/2: the stream is reset and the connection takes no new stream); bytes that trickle in
  // do not extend it.
  std::chrono::nanoseconds head_limit = std::chrono::seconds(30);
};

/// The largest connection limit; larger values are capped to it.
inline constexpr std::uint64_t max_connection_limit = (std::uint64_t{1} << 61) - 1;

class Server {
 public:
  Server(StoppableAcceptor acceptor, std::chrono::nanoseconds connection_idle_timeout,
         std::optional<std::uint64_t> connection_limit, ConnectionTimings timings);
  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  ~Server();

  /// Returns a control for this server; take it before serving.
  [[nodiscard]] ServerControl control() const;
  /// Returns the address the listener is bound to.
  [[nodiscard]] const asio::ip::tcp::endpoint& local_endpoint() const noexcept;
  /// Places accepted connections on the executors this returns in turn (default: the acceptor's).
  void set_connection_executors(std::function<asio::any_io_executor()> next_executor);
  /// Accepts and serves connections until a stop command ends the loop and the drain; call once.
  asio::awaitable<void> serve(std::shared_ptr<const Router> router);

 private:
  StoppableAcceptor acceptor_;
  std::chrono::nanoseconds connection_idle_timeout_;
  std::optional<std::uint64_t> connection_limit_;
  ConnectionTimings timings_;
  std::shared_ptr<detail::CommandQueue> commands_;
  std::function<asio::any_io_executor()> connection_executors_;
};

/// Builds the server of one listener; a limit is capped to 1 .. max_connection_limit.
[[nodiscard]] Server build_server(StoppableAcceptor acceptor, std::chrono::nanoseconds connection_idle_timeout,
                                  std::optional<std::uint64_t> connection_limit,
                                  ConnectionTimings timings = {});

}  // namespace vorel::platform::http
