#pragma once
// A connection's byte stream with its guards: the idle guard, re-armed whenever a read or a
// write moves data, and the set-up limit, which bounds the time from accept until the protocol
// is known. Either one closes the socket, and the pending I/O then fails with its reason. The
// head clock bounds the time a request head may take; when it runs out the pending read fails
// with `head_timeout` and the socket stays open, so that the refusal can still be written.
// Every member is used on the connection's strand only.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "connection_error.hpp"

namespace vorel::platform::http {

namespace asio = boost::asio;

class IdleStream {
 public:
  using clock = std::chrono::steady_clock;

  IdleStream(asio::ip::tcp::socket socket, std::chrono::nanoseconds idle_timeout,
             std::chrono::nanoseconds setup_limit);

  /// Runs the guard until the stream closes; the caller keeps the stream alive meanwhile.
  asio::awaitable<void> guard();
  /// Ends the set-up limit: the protocol has been decided.
  void end_setup() noexcept { setup_pending_ = false; }
  /// Starts the head clock unless it runs: reads fail with `head_timeout` once `limit` has passed.
  void start_head_clock(std::chrono::nanoseconds limit) noexcept;
  /// Stops the head clock: the head is complete.
  void end_head_clock() noexcept { head_deadline_.reset(); }

  /// Reads some bytes; fails with the reason the stream was closed, if it was.
  asio::awaitable<std::expected<std::size_t, boost::system::error_code>> read_some(
      asio::mutable_buffer buffer);

  /// Writes every byte of `buffers`; fails with the reason the stream was closed, if it was.
  template <class ConstBufferSequence>
  asio::awaitable<boost::system::error_code> write_all(const ConstBufferSequence& buffers) {
    // The completion condition runs after every partial write: each one re-arms the guard.
    auto [error, written] = co_await asio::async_write(
        socket_, buffers,
        [this](const boost::system::error_code& partial_error, std::size_t total) -> std::size_t {
          if (total > 0) {
            touch();
          }
          return partial_error ? 0 : 65536;
        },
        asio::as_tuple(asio::use_awaitable));
    (void)written;
    co_return error ? reason_or(error) : boost::system::error_code();
  }

  /// Closes the socket for `reason`; pending and later I/O fail with it. The first reason stays.
  void close(boost::system::error_code reason) noexcept;
  /// Sends FIN after the last response, then closes.
  void shutdown_and_close() noexcept;
  [[nodiscard]] bool is_open() const noexcept { return socket_.is_open(); }
  [[nodiscard]] boost::system::error_code close_reason() const noexcept { return close_reason_; }
  [[nodiscard]] asio::ip::tcp::socket& socket() noexcept { return socket_; }

 private:
  void touch() noexcept { last_activity_ = clock::now(); }
  [[nodiscard]] boost::system::error_code reason_or(boost::system::error_code error) const noexcept {
    return close_reason_ ? close_reason_ : error;
  }

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  std::chrono::nanoseconds idle_timeout_;
  clock::time_point setup_deadline_;
  clock::time_point last_activity_;
  bool setup_pending_ = true;
  std::optional<clock::time_point> head_deadline_;
  bool head_expired_ = false;
  boost::system::error_code close_reason_;
  boost::system::error_code read_error_;  // the first failed read; later reads repeat it
};

}  // namespace vorel::platform::http
