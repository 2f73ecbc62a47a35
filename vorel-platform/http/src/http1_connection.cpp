// HTTP/1.1 on one connection: requests one after another, body read on demand, responses with
// a length or chunked, keep-alive until the client, an error or a stop ends it.
#include <array>
#include <exception>
#include <iterator>
#include <optional>
#include <string>

#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/log.hpp>

#include "caught_failure.hpp"
#include "connection.hpp"
#include "request_parser.hpp"
#include "response_framing.hpp"

namespace vorel::platform::http {

namespace {
namespace beast_http = boost::beast::http;

constexpr std::size_t read_size = 16 * 1024;
// A body the handler left unread is skipped up to this size to keep the connection; beyond it,
// closing is cheaper than reading.
constexpr std::size_t drain_limit = 256 * 1024;
// Response bodies above this are kept between requests only if they are small.
constexpr std::size_t kept_body_capacity = 64 * 1024;

// While a handler still reads the request body from the socket, the hang-up watch waits this
// long between looks.
constexpr std::chrono::milliseconds body_poll_interval{50};

constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view crlf = "\r\n";
constexpr std::string_view last_chunk = "0\r\n\r\n";

enum class HeaderRead : std::uint8_t { ready, closed, bad_request, too_large, timed_out };

enum class Framing : std::uint8_t { none, length, chunked, until_close };

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// An HTTP/1.1 request names exactly one host (an HTTP/1.0 one at most one), and a body's end
// must be known from the head: a Transfer-Encoding must end in chunked, or the parser would read
// the body as the next request.
bool head_is_acceptable(const Request& request) {
  std::size_t hosts = 0;
  bool has_transfer_encoding = false;
  std::string_view last_coding;
  for (const auto& field : request.headers) {
    if (platform::equals_ignoring_ascii_case(field.name, "host")) {
      ++hosts;
    } else if (platform::equals_ignoring_ascii_case(field.name, "transfer-encoding")) {
      has_transfer_encoding = true;
      const std::string_view value = field.value;
      const auto comma = value.rfind(',');
      last_coding = trim_whitespace(comma == std::string_view::npos ? value : value.substr(comma + 1));
    }
  }
  if (hosts > 1 || (hosts == 0 && request.version == HttpVersion::http1_1)) {
    return false;
  }
  return !has_transfer_encoding || platform::equals_ignoring_ascii_case(last_coding, "chunked");
}

std::string_view reason_phrase(unsigned status) {
  const auto known = beast_http::int_to_status(status);
  if (known == beast_http::status::unknown) {
    return {};
  }
  const auto text = beast_http::obsolete_reason(known);
  return {text.data(), text.size()};
}

class Http1Session final : public ConnectionProtocol, public BodySource {
 public:
  explicit Http1Session(Connection& connection) : connection_(connection) {}

  asio::awaitable<void> run();

  void on_graceful_stop() override {
    // Idle between requests: nothing is in flight, so close now. Otherwise the current request
    // finishes and its response says "Connection: close".
    if (waiting_for_request_ && connection_.buffer().size() == 0) {
      connection_.stream().close(ConnectionError::graceful_stop);
    }
  }
  void on_forced_stop() override {}

  asio::awaitable<std::expected<bool, BodyError>> read_some_into(std::string& out) override;

 private:
  asio::awaitable<HeaderRead> read_header();
  asio::awaitable<void> handle_until_hangup();
  asio::awaitable<void> watch_for_hangup();
  asio::awaitable<bool> drain_body();
  asio::awaitable<bool> write_response(bool keep_alive, bool head_request);
  asio::awaitable<bool> write_stream(Framing framing, bool with_head);
  asio::awaitable<void> write_error(unsigned status);
  void reset_for_next_request();

  Connection& connection_;
  Request request_;
  Response response_;
  std::optional<RequestParser> parser_;
  std::string head_;
  bool waiting_for_request_ = false;
  bool continue_pending_ = false;
};

asio::awaitable<void> Http1Session::run() {
  auto& stream = connection_.stream();
  for (;;) {
    if (connection_.graceful_requested() || !stream.is_open()) {
      co_return;
    }
    reset_for_next_request();
    waiting_for_request_ = true;
    const auto header = co_await read_header();
    waiting_for_request_ = false;
    if (header == HeaderRead::closed) {
      co_return;
    }
    if (header != HeaderRead::ready) {
      co_await write_error(header == HeaderRead::too_large   ? 431
                           : header == HeaderRead::timed_out ? 408
                                                             : 400);
      stream.shutdown_and_close();
      co_return;
    }

    const bool has_body = !parser_->is_done();
    // The parser knows a Content-Length from the head; a handler can refuse an oversized body
    // before any of it arrives.
    const auto length = parser_->content_length();
    request_.body = RequestBody(has_body ? this : nullptr,
                                length ? std::optional<std::uint64_t>(*length) : parser_->declared_length());
    request_.peer = connection_.peer();
    parser_->eager(true);
    const auto expect = request_.headers.get("expect");
    continue_pending_ = has_body && request_.version == HttpVersion::http1_1 && expect &&
                        platform::equals_ignoring_ascii_case(*expect, "100-continue");
    bool keep_alive = parser_->keep_alive();

    bool handler_failed = false;
    try {
      if (has_body) {
        co_await handle_until_hangup();
      } else {
        co_await connection_.router().handle(request_, response_);
      }
    } catch (...) {
      handler_failed = true;
      if (stream.is_open()) log_caught_failure(LogLevel::error, "request handler failed");
    }
    if (!stream.is_open()) {
      co_return;
    }
    if (handler_failed) {
      reset_to_internal_error(response_);
    }
    if (!parser_->is_done()) {
      // A client that awaits "100 Continue" never sends the body, and one that announced more
      // than the drain would skip is cheaper to close on: neither body is read.
      const auto remaining = parser_->content_length_remaining();
      if (continue_pending_ || (remaining && *remaining > drain_limit) || !(co_await drain_body())) {
        keep_alive = false;
      }
    }
    if (connection_.graceful_requested()) {
      keep_alive = false;
    }
    if (!(co_await write_response(keep_alive, is_head_method(request_.method))) || !keep_alive) {
      stream.shutdown_and_close();
      co_return;
    }
  }
}

void Http1Session::reset_for_next_request() {
  request_.headers.clear();
  request_.body = RequestBody();
  response_.status.reset();
  response_.headers.clear();
  if (response_.body.capacity() > kept_body_capacity) {
    std::string().swap(response_.body);
  } else {
    response_.body.clear();
  }
  response_.stream.reset();
  parser_.emplace(request_);
}

// Runs the handler; a client that hangs up meanwhile cancels it, so that work nobody waits for
// stops (the handler sees the cancellation of what it awaits) and the connection closes. Only a
// request with a body is watched: it is the one whose work grows with what the client sends (a
// request without one is bounded by the head's size), and the watch costs a request of the cheap
// kind a large share of its time.
asio::awaitable<void> Http1Session::handle_until_hangup() {
  const auto executor = co_await asio::this_coro::executor;
  // The first of the two to end, however it ends, cancels the other and waits for it.
  auto [order, handler_failure, watch_failure] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, connection_.router().handle(request_, response_), asio::deferred),
          asio::co_spawn(executor, watch_for_hangup(), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 1 && !watch_failure) {
    log_event(log_target, LogLevel::debug, "client hung up while its request was handled");
    connection_.stream().close(boost::asio::error::make_error_code(boost::asio::error::connection_aborted));
    co_return;
  }
  if (handler_failure) std::rethrow_exception(handler_failure);
}

// Ends when the client's end of the stream arrives while its request is handled, once the handler
// has read the request body (before that, the socket is the body's); waits until it is cancelled
// when the client sends more instead (it is still there) or the handler never reads its body.
asio::awaitable<void> Http1Session::watch_for_hangup() {
  auto& socket = connection_.stream().socket();
  asio::steady_timer pause(co_await asio::this_coro::executor);
  while (!parser_->is_done()) {  // the handler may still read the body from the socket
    pause.expires_after(body_poll_interval);
    co_await pause.async_wait(asio::use_awaitable);
  }
  // Bytes of a next request are already here: a client that pipelines may half-close after its
  // last request and still read every answer, so its end of stream says nothing.
  const bool pipelined = connection_.buffer().size() > 0;
  while (!pipelined) {
    co_await socket.async_wait(asio::ip::tcp::socket::wait_read, asio::use_awaitable);
    char byte = 0;
    const ssize_t peeked = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) break;
    if (peeked == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) co_return;
  }
  pause.expires_at(asio::steady_timer::time_point::max());
  co_await pause.async_wait(asio::use_awaitable);
}

asio::awaitable<HeaderRead> Http1Session::read_header() {
  auto& buffer = connection_.buffer();
  auto& stream = connection_.stream();
  for (;;) {
    if (buffer.size() > 0) {
      // The head's time runs from its first byte; waiting for a request on an idle keep-alive
      // connection is the idle guard's business.
      stream.start_head_clock(connection_.settings().head_limit);
      boost::system::error_code error;
      const auto used = parser_->put(buffer.data(), error);
      buffer.consume(used);
      if (!error && parser_->is_header_done()) {
        stream.end_head_clock();
        co_return head_is_acceptable(request_) ? HeaderRead::ready : HeaderRead::bad_request;
      }
      if (error == beast_http::error::header_limit) {
        co_return HeaderRead::too_large;
      }
      if (error && error != beast_http::error::need_more) {
        co_return HeaderRead::bad_request;
      }
      if (!error && used > 0) {
        continue;
      }
    }
    auto read = co_await stream.read_some(buffer.prepare(read_size));
    if (!read) {
      if (read.error() == ConnectionError::head_timeout) {
        log_event(log_target, LogLevel::debug, "closing connection: request head timed out");
        co_return HeaderRead::timed_out;
      }
      if (buffer.size() > 0 && read.error() != asio::error::eof) {
        log_event(log_target, LogLevel::debug, "connection error",
                  {LogField{"error", read.error().message()}});
      }
      co_return HeaderRead::closed;
    }
    buffer.commit(*read);
  }
}

asio::awaitable<std::expected<bool, BodyError>> Http1Session::read_some_into(std::string& out) {
  if (!parser_ || parser_->is_done()) {
    co_return false;
  }
  auto& buffer = connection_.buffer();
  if (continue_pending_) {
    continue_pending_ = false;
    if (auto error = co_await connection_.stream().write_all(asio::buffer(continue_line))) {
      co_return std::unexpected(BodyError{BodyErrorCode::read_failed, error.message()});
    }
  }
  const auto before = out.size();
  for (;;) {
    if (buffer.size() > 0) {
      boost::system::error_code error;
      parser_->body_sink = &out;
      const auto used = parser_->put(buffer.data(), error);
      parser_->body_sink = nullptr;
      buffer.consume(used);
      if (error && error != beast_http::error::need_more) {
        co_return std::unexpected(BodyError{BodyErrorCode::malformed, error.message()});
      }
      if (out.size() > before) {
        co_return true;
      }
      if (parser_->is_done()) {
        co_return false;
      }
      if (!error && used > 0) {
        continue;
      }
    }
    auto read = co_await connection_.stream().read_some(buffer.prepare(read_size));
    if (!read) {
      co_return std::unexpected(BodyError{BodyErrorCode::read_failed, read.error().message()});
    }
    buffer.commit(*read);
  }
}

asio::awaitable<bool> Http1Session::drain_body() {
  std::string skipped;
  std::size_t total = 0;
  for (;;) {
    skipped.clear();
    auto more = co_await read_some_into(skipped);
    if (!more) {
      co_return false;
    }
    if (!*more) {
      co_return true;
    }
    total += skipped.size();
    if (total > drain_limit) {
      co_return false;
    }
  }
}

asio::awaitable<bool> Http1Session::write_response(bool keep_alive, bool head_request) {
  const unsigned status = response_.status.value_or(200);
  const bool body_allowed = status_allows_body(status);
  const bool has_length = response_.headers.get("content-length").has_value();

  Framing framing = Framing::none;
  if (body_allowed) {
    if (response_.stream) {
      if (has_length) {
        framing = Framing::until_close;  // the handler's length delimits the raw bytes
      } else if (request_.version == HttpVersion::http1_1) {
        framing = Framing::chunked;
      } else {
        framing = Framing::until_close;
        keep_alive = false;  // an HTTP/1.0 client learns the end from the close
      }
    } else {
      framing = Framing::length;
    }
  }

  head_.clear();
  auto out = std::back_inserter(head_);
  fmt::format_to(out, "HTTP/1.1 {} {}\r\n", status, reason_phrase(status));
  for (const auto& field : response_.headers) {
    fmt::format_to(out, "{}: {}\r\n", field.name, field.value);
  }
  if (framing == Framing::length && !has_length) {
    fmt::format_to(out, "Content-Length: {}\r\n", response_.body.size());
  } else if (framing == Framing::chunked) {
    head_.append("Transfer-Encoding: chunked\r\n");
  }
  if (!keep_alive) {
    head_.append("Connection: close\r\n");
  } else if (request_.version == HttpVersion::http1_0) {
    head_.append("Connection: keep-alive\r\n");
  }
  head_.append(crlf);

  auto& stream = connection_.stream();
  if (head_request || framing == Framing::none) {
    co_return !(co_await stream.write_all(asio::buffer(head_)));
  }
  if (response_.stream) {
    const bool written = co_await write_stream(framing, true);
    co_return written;
  }
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(response_.body)};
  co_return !(co_await stream.write_all(buffers));
}

asio::awaitable<bool> Http1Session::write_stream(Framing framing, bool with_head) {
  auto& stream = connection_.stream();
  std::string prefix;
  for (;;) {
    std::optional<std::string> chunk;
    try {
      chunk = co_await response_.stream->next_chunk();
    } catch (...) {
      // The head is already out: the body cannot be replaced, only cut.
      log_caught_failure(LogLevel::debug, "response body failed");
      co_return false;
    }
    prefix.clear();
    if (with_head) {
      prefix.swap(head_);
      with_head = false;
    }
    if (!chunk) {
      if (framing == Framing::chunked) {
        prefix.append(last_chunk);
      }
      co_return prefix.empty() || !(co_await stream.write_all(asio::buffer(prefix)));
    }
    if (chunk->empty()) {
      // An empty chunk would end a chunked body early; only the head may need to go out.
      if (!prefix.empty() && (co_await stream.write_all(asio::buffer(prefix)))) {
        co_return false;
      }
      continue;
    }
    if (framing == Framing::chunked) {
      fmt::format_to(std::back_inserter(prefix), "{:x}\r\n", chunk->size());
    }
    // A body whose last chunk is already known ends in the same write: one send per response.
    const bool last = response_.stream->ended();
    std::string_view suffix;
    if (framing == Framing::chunked) suffix = last ? std::string_view("\r\n0\r\n\r\n") : crlf;
    const std::array<asio::const_buffer, 3> buffers{asio::buffer(prefix), asio::buffer(*chunk), asio::buffer(suffix)};
    if (co_await stream.write_all(buffers)) {
      co_return false;
    }
    if (last) co_return true;
  }
}

asio::awaitable<void> Http1Session::write_error(unsigned status) {
  response_ = Response{};
  response_.status = status;
  bool written = false;
  try {
    written = connection_.router().write_refusal(response_);
  } catch (...) {
    log_caught_failure(LogLevel::error, "the refusal writer failed");
  }
  if (written && !response_.stream) {
    co_await write_response(false, false);
    co_return;
  }
  head_.clear();
  fmt::format_to(std::back_inserter(head_), "HTTP/1.1 {} {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                 status, reason_phrase(status));
  co_await connection_.stream().write_all(asio::buffer(head_));
}

}  // namespace

asio::awaitable<void> serve_http1(Connection& connection) {
  Http1Session session(connection);
  connection.set_protocol(&session);
  try {
    co_await session.run();
  } catch (...) {
    connection.set_protocol(nullptr);
    throw;
  }
  connection.set_protocol(nullptr);
}

}  // namespace vorel::platform::http
