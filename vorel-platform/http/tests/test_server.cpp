#include "test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace vorel::platform::http::testing {

namespace {
sockaddr_in loopback(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int bind_listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  auto address = loopback(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0) {
    throw std::runtime_error("cannot bind the test listener");
  }
  return fd;
}
}  // namespace

TestServer::TestServer(Handler handler, ServerOptions options) {
  auto built = build_acceptor(io_.get_executor(), bind_listener());
  if (!built) {
    throw std::runtime_error(built.error());
  }
  port_ = built->first.local_endpoint().port();
  stop_handles_.emplace(std::move(built->second));
  server_.emplace(build_server(std::move(built->first), options.idle_timeout, options.limit, options.timings));
  control_.emplace(server_->control());
  stopped_future_ = stopped_.get_future().share();
  auto router = std::make_shared<const Router>(std::move(handler), options.refusal);
  boost::asio::co_spawn(io_, server_->serve(router), [this](std::exception_ptr) { stopped_.set_value(); });
  for (int i = 0; i < 4; ++i) {
    threads_.emplace_back([this] { io_.run(); });
  }
}

TestServer::~TestServer() {
  if (stopped_future_.wait_for(0s) != std::future_status::ready) {
    control_->stop_forced();
    stopped_future_.wait_for(5s);
  }
  // Whatever handlers are still parked (forced stop) end with the runtime.
  io_.stop();
  for (auto& thread : threads_) {
    thread.join();
  }
}

std::chrono::milliseconds TestServer::close_acceptor_and_wait() {
  const auto start = std::chrono::steady_clock::now();
  auto done = boost::asio::co_spawn(io_, close_acceptor(std::move(*stop_handles_)), boost::asio::use_future);
  done.wait_for(5s);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

bool TestServer::wait_stopped(std::chrono::milliseconds limit) {
  return stopped_future_.wait_for(limit) == std::future_status::ready;
}

Client::Client(unsigned short port, std::chrono::milliseconds receive_timeout) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("connect failed");
  }
  timeval timeout{};
  timeout.tv_sec = receive_timeout.count() / 1000;
  timeout.tv_usec = (receive_timeout.count() % 1000) * 1000;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

Client::~Client() { ::close(fd_); }

void Client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string Client::read_some() {
  char buffer[16384];
  const auto count = ::recv(fd_, buffer, sizeof(buffer), 0);
  return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

bool Client::closed_by_peer() {
  char buffer[4096];
  for (;;) {
    const auto count = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (count == 0 || (count < 0 && errno == ECONNRESET)) {
      return true;
    }
    if (count < 0) {
      return false;  // time-out: still open
    }
  }
}

namespace {
std::string lower(std::string text) {
  for (auto& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Makes `pending` hold at least `count` bytes; false when the stream ended first.
bool fill(Client& client, std::string& pending, std::size_t count) {
  while (pending.size() < count) {
    auto more = client.read_some();
    if (more.empty()) {
      return false;
    }
    pending += more;
  }
  return true;
}

bool fill_until(Client& client, std::string& pending, std::string_view marker, std::size_t& at) {
  while ((at = pending.find(marker)) == std::string::npos) {
    auto more = client.read_some();
    if (more.empty()) {
      return false;
    }
    pending += more;
  }
  return true;
}
}  // namespace

std::optional<ParsedResponse> read_response(Client& client, std::string& pending, bool head_request) {
  std::size_t end = 0;
  if (!fill_until(client, pending, "\r\n\r\n", end)) {
    return std::nullopt;
  }
  ParsedResponse response;
  const std::string head = pending.substr(0, end);
  pending.erase(0, end + 4);
  response.status = static_cast<unsigned>(std::stoul(head.substr(9, 3)));
  std::size_t line_start = head.find("\r\n");
  while (line_start != std::string::npos) {
    line_start += 2;
    const auto line_end = head.find("\r\n", line_start);
    const auto line = head.substr(line_start, line_end - line_start);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      response.headers[lower(line.substr(0, colon))] = line.substr(colon + 2);
    }
    line_start = line_end;
  }
  if (head_request || response.status == 204 || response.status == 304) {
    return response;
  }
  if (auto length = response.headers.find("content-length"); length != response.headers.end()) {
    const auto size = std::stoul(length->second);
    if (!fill(client, pending, size)) {
      return std::nullopt;
    }
    response.body = pending.substr(0, size);
    pending.erase(0, size);
  } else if (response.headers.contains("transfer-encoding")) {
    for (;;) {
      std::size_t line_end = 0;
      if (!fill_until(client, pending, "\r\n", line_end)) {
        return std::nullopt;
      }
      const auto size = std::stoul(pending.substr(0, line_end), nullptr, 16);
      pending.erase(0, line_end + 2);
      if (!fill(client, pending, size + 2)) {
        return std::nullopt;
      }
      response.body += pending.substr(0, size);
      pending.erase(0, size + 2);
      if (size == 0) {
        break;
      }
    }
  }
  return response;
}

int try_connect(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(port);
  const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace vorel::platform::http::testing
