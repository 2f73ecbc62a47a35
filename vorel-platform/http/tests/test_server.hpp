#pragma once
// A server on 127.0.0.1 port 0 run by several threads, and blocking raw-socket clients for it.
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include <vorel/platform/http/acceptor.hpp>
#include <vorel/platform/http/router.hpp>
#include <vorel/platform/http/server.hpp>

namespace vorel::platform::http::testing {

using namespace std::chrono_literals;

struct ServerOptions {
  std::chrono::nanoseconds idle_timeout = 10s;
  std::optional<std::uint64_t> limit;
  ConnectionTimings timings;
  RefusalWriter refusal;
};

class TestServer {
 public:
  TestServer(Handler handler, ServerOptions options = {});
  ~TestServer();

  [[nodiscard]] unsigned short port() const noexcept { return port_; }
  [[nodiscard]] ServerControl& control() noexcept { return *control_; }
  [[nodiscard]] boost::asio::io_context& io() noexcept { return io_; }
  /// Runs close_acceptor on the runtime and waits for it; returns how long it took.
  std::chrono::milliseconds close_acceptor_and_wait();
  /// Waits until serve has returned; false when `limit` passed first.
  bool wait_stopped(std::chrono::milliseconds limit);

 private:
  boost::asio::io_context io_;
  std::optional<Server> server_;
  std::optional<ServerControl> control_;
  std::optional<AcceptorStopHandles> stop_handles_;
  std::promise<void> stopped_;
  std::shared_future<void> stopped_future_;
  std::vector<std::thread> threads_;
  unsigned short port_ = 0;
};

/// A connected client socket with a receive time-out; closed on destruction.
class Client {
 public:
  explicit Client(unsigned short port, std::chrono::milliseconds receive_timeout = 3000ms);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  [[nodiscard]] int fd() const noexcept { return fd_; }
  void send(std::string_view bytes);
  /// Reads until `count` bytes or the stream ends or the time-out passes.
  std::string read_some();
  /// Returns true when the server closed the connection (read sees the end or a reset).
  bool closed_by_peer();

 private:
  int fd_ = -1;
};

struct ParsedResponse {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

/// Reads one response from the client: Content-Length, chunked, or (for HEAD) head only.
std::optional<ParsedResponse> read_response(Client& client, std::string& pending, bool head_request = false);

/// Returns a connect attempt's errno, 0 when it connected.
int try_connect(unsigned short port);

}  // namespace vorel::platform::http::testing
