#include "idle_stream.hpp"

#include <algorithm>

namespace vorel::platform::http {

namespace {
// Durations beyond this are "never"; it keeps time point arithmetic from overflowing.
constexpr std::chrono::nanoseconds longest_guard = std::chrono::hours(24 * 365 * 10);
}  // namespace

IdleStream::IdleStream(asio::ip::tcp::socket socket, std::chrono::nanoseconds idle_timeout,
                       std::chrono::nanoseconds setup_limit)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      idle_timeout_(std::clamp(idle_timeout, std::chrono::nanoseconds(0), longest_guard)),
      setup_deadline_(clock::now() + std::clamp(setup_limit, std::chrono::nanoseconds(0), longest_guard)),
      last_activity_(clock::now()) {}

asio::awaitable<void> IdleStream::guard() {
  // The timer is not moved on every I/O: when it fires, it checks the last activity and sleeps
  // again for the remainder if data moved meanwhile.
  while (socket_.is_open()) {
    auto deadline = last_activity_ + idle_timeout_;
    if (setup_pending_) {
      deadline = std::min(deadline, setup_deadline_);
    }
    if (head_deadline_) {
      deadline = std::min(deadline, *head_deadline_);
    }
    timer_.expires_at(deadline);
    co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!socket_.is_open()) {
      co_return;
    }
    const auto now = clock::now();
    if (setup_pending_ && now >= setup_deadline_) {
      close(ConnectionError::setup_timeout);
    } else if (head_deadline_ && now >= *head_deadline_) {
      // Only the read waits for the head; a write of the refusal must still get through.
      head_deadline_.reset();
      head_expired_ = true;
      boost::system::error_code ignored;
      socket_.cancel(ignored);
    } else if (now >= last_activity_ + idle_timeout_) {
      close(ConnectionError::idle_timeout);
    }
  }
}

void IdleStream::start_head_clock(std::chrono::nanoseconds limit) noexcept {
  if (head_deadline_ || head_expired_) {
    return;
  }
  head_deadline_ = clock::now() + std::clamp(limit, std::chrono::nanoseconds(0), longest_guard);
  timer_.cancel();  // the guard wakes and takes the new deadline into account
}

asio::awaitable<std::expected<std::size_t, boost::system::error_code>> IdleStream::read_some(
    asio::mutable_buffer buffer) {
  if (head_expired_ && !close_reason_) {
    co_return std::unexpected(make_error_code(ConnectionError::head_timeout));
  }
  if (close_reason_ || read_error_) {
    co_return std::unexpected(reason_or(read_error_));
  }
  auto [error, count] = co_await socket_.async_read_some(buffer, asio::as_tuple(asio::use_awaitable));
  if (count > 0) {
    touch();
  }
  if (head_expired_ && !close_reason_) {
    read_error_ = make_error_code(ConnectionError::head_timeout);
    co_return std::unexpected(read_error_);
  }
  if (error) {
    // The reactor waits for a new readiness edge before reading again, and after the end of
    // the stream none comes: a second read would never complete.
    read_error_ = error;
    co_return std::unexpected(reason_or(error));
  }
  co_return count;
}

void IdleStream::close(boost::system::error_code reason) noexcept {
  if (!close_reason_) {
    close_reason_ = reason;
  }
  boost::system::error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
}

void IdleStream::shutdown_and_close() noexcept {
  boost::system::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  close(ConnectionError::graceful_stop);
}

}  // namespace vorel::platform::http
