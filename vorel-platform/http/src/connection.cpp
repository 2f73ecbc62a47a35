#include "connection.hpp"

#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <vorel/platform/exception_cause.hpp>
#include <vorel/platform/log.hpp>

namespace vorel::platform::http {

namespace {
constexpr std::string_view client_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::size_t detection_read_size = 4096;
}  // namespace

namespace {
// Keeps the connection alive while its guard runs.
asio::awaitable<void> guard(std::shared_ptr<Connection> connection) { co_await connection->stream().guard(); }
}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer,
                       std::shared_ptr<LoopState> loop, std::shared_ptr<const Router> router)
    : stream_(std::move(socket), loop->settings().idle_timeout, loop->settings().setup_limit),
      peer_(std::move(peer)),
      loop_(std::move(loop)),
      router_(std::move(router)) {}

void Connection::post_graceful_stop() {
  asio::post(executor(), [self = shared_from_this()] { self->on_graceful_stop(); });
}

void Connection::post_forced_stop() {
  asio::post(executor(), [self = shared_from_this()] { self->on_forced_stop(); });
}

void Connection::on_graceful_stop() {
  if (graceful_ || forced_) {
    return;
  }
  graceful_ = true;
  if (protocol_ != nullptr) {
    protocol_->on_graceful_stop();
  } else {
    stream_.close(ConnectionError::graceful_stop);  // no request can be in flight yet
  }
}

void Connection::on_forced_stop() {
  if (forced_) {
    return;
  }
  forced_ = true;
  stream_.close(ConnectionError::forced_stop);
  if (protocol_ != nullptr) {
    protocol_->on_forced_stop();
  }
  cancel_signal_.emit(asio::cancellation_type::terminal);
}

asio::awaitable<std::optional<Connection::Protocol>> Connection::detect_protocol() {
  for (;;) {
    const std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const auto compared = std::min(seen.size(), client_preface.size());
    if (seen.substr(0, compared) != client_preface.substr(0, compared)) {
      co_return Protocol::http1;
    }
    if (seen.size() >= client_preface.size()) {
      co_return Protocol::http2;
    }
    auto read = co_await stream_.read_some(buffer_.prepare(detection_read_size));
    if (!read) {
      if (read.error() == make_error_code(ConnectionError::setup_timeout)) {
        log_event(log_target, LogLevel::debug, "closing connection: protocol-detection read timed out");
      }
      co_return std::nullopt;
    }
    buffer_.commit(*read);
  }
}

asio::awaitable<void> Connection::run() {
  boost::system::error_code ignored;
  stream_.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  asio::co_spawn(executor(), guard(shared_from_this()), asio::detached);
  try {
    const auto protocol = co_await detect_protocol();
    if (protocol) {
      stream_.end_setup();
      if (*protocol == Protocol::http2) {
        co_await serve_http2(*this);
      } else {
        co_await serve_http1(*this);
      }
    }
  } catch (const std::exception& error) {
    log_event(log_target, LogLevel::debug, "connection error", {LogField{"error", std::string(error.what())}});
  } catch (...) {
    log_event(log_target, LogLevel::debug, "connection error", {LogField{"error", current_exception_cause()}});
  }
  protocol_ = nullptr;
  stream_.close(ConnectionError::graceful_stop);
}

}  // namespace vorel::platform::http
