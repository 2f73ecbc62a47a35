// HTTP/2 on one connection (prior knowledge, by the client preface): an nghttp2 server session
// driven over the guarded stream. Streams are served concurrently on the connection's strand;
// request bodies flow under flow control, response bodies are pulled as the peer accepts bytes.
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/log.hpp>

#include "caught_failure.hpp"
#include "connection.hpp"
#include "header_block_watch.hpp"
#include "response_framing.hpp"

namespace vorel::platform::http {

namespace {

constexpr std::size_t read_size = 16 * 1024;
constexpr std::size_t write_batch = 64 * 1024;
constexpr std::uint32_t max_concurrent_streams = 200;
// Durations beyond this are "never"; it keeps time point arithmetic from overflowing.
constexpr std::chrono::nanoseconds longest_head_limit = std::chrono::hours(24 * 365 * 10);

class Http2Session;

/// Sleeps until woken; wake-ups while nobody sleeps are not kept, so sleepers re-check their
/// condition first. Used on the connection's strand only.
class Waker {
 public:
  explicit Waker(const asio::any_io_executor& executor) : timer_(executor) {}
  asio::awaitable<void> sleep() {
    timer_.expires_at(asio::steady_timer::time_point::max());
    co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  void wake() { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

struct Stream final : BodySource {
  Stream(Http2Session& owner, std::int32_t stream_id, const asio::any_io_executor& executor)
      : session(owner), id(stream_id), waker(executor) {}

  asio::awaitable<std::expected<bool, BodyError>> read_some_into(std::string& out) override;

  Http2Session& session;
  std::int32_t id;
  Request request;
  Response response;
  Waker waker;  // the handler waits here for body bytes or for the next pull of its stream
  // Shared with the task's completion, which still uses it after the stream is gone.
  std::shared_ptr<asio::cancellation_signal> cancel = std::make_shared<asio::cancellation_signal>();

  std::string body_in;  // received request body bytes not yet handed to the handler
  bool body_end = false;
  bool closed = false;
  bool handler_running = false;
  bool discard_body = false;  // the handler is done: received bytes are dropped at once

  // Response body handed to nghttp2 piece by piece.
  std::string out;
  std::size_t out_offset = 0;
  bool out_end = false;
  bool wants_chunk = false;
  std::string status_text;
  std::vector<std::string> header_names;  // lower-cased copies; nghttp2 keeps pointers to them
};

class Http2Session final : public ConnectionProtocol {
 public:
  explicit Http2Session(Connection& connection)
      : connection_(connection),
        write_waker_(connection.executor()),
        tasks_done_(connection.executor()),
        ping_timer_(connection.executor()),
        head_timer_(connection.executor()) {}
  ~Http2Session() {
    if (session_ != nullptr) {
      nghttp2_session_del(session_);
    }
  }

  asio::awaitable<void> run();

  void on_graceful_stop() override {
    if (session_ == nullptr || done_) {
      return;
    }
    // Streams already begun finish; later ones are refused by the GOAWAY's last stream id.
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
    write_waker_.wake();
  }
  void on_forced_stop() override { cancel_handlers(); }

  // Called by streams.
  void consumed(Stream& stream, std::size_t count) {
    if (!done_ && count > 0) {
      nghttp2_session_consume(session_, stream.id, count);
      write_waker_.wake();
    }
  }
  [[nodiscard]] bool done() const noexcept { return done_; }

 private:
  static nghttp2_session_callbacks* make_callbacks();
  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data);
  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
                       const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user_data);
  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data);
  static int on_data_chunk_recv(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                                std::size_t length, void* user_data);
  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data);
  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void*);

  Stream* find(std::int32_t id) {
    auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : found->second.get();
  }
  void spawn(asio::awaitable<void> task, std::shared_ptr<asio::cancellation_signal> signal = nullptr);
  asio::awaitable<void> tracked(asio::awaitable<void> task);
  asio::awaitable<void> write_loop();
  asio::awaitable<void> ping_loop();
  asio::awaitable<void> head_loop();
  // Starts the head clock when a new header block has begun, stops it when none is open.
  void follow_header_blocks(std::span<const std::uint8_t> received);
  void time_out_head();
  asio::awaitable<void> serve_stream(Stream& stream);
  void submit_response(Stream& stream);
  void release_stream(Stream& stream);
  void cancel_handlers();
  // Moves the frames the session has ready into the output buffer, stopping once it holds `limit` bytes.
  void collect_frames(std::size_t limit);
  asio::awaitable<void> flush();
  void finish(boost::system::error_code reason);

  Connection& connection_;
  nghttp2_session* session_ = nullptr;
  std::unordered_map<std::int32_t, std::unique_ptr<Stream>> streams_;
  Waker write_waker_;
  Waker tasks_done_;
  asio::steady_timer ping_timer_;
  // A header block must be complete this long after it began; its CONTINUATION frames do not
  // extend the limit.
  struct PendingHead {
    std::int32_t stream_id;
    std::uint64_t sequence;
    std::chrono::steady_clock::time_point deadline;
    bool expired = false;
  };
  HeaderBlockWatch header_blocks_;
  std::optional<PendingHead> pending_head_;
  asio::steady_timer head_timer_;
  bool head_loop_idle_ = false;
  bool head_goaway_sent_ = false;
  std::string out_buffer_;
  std::size_t tasks_ = 0;
  bool ping_outstanding_ = false;
  bool done_ = false;
};

asio::awaitable<std::expected<bool, BodyError>> Stream::read_some_into(std::string& into) {
  for (;;) {
    if (!body_in.empty()) {
      const auto count = body_in.size();
      if (into.empty()) {
        into.swap(body_in);
      } else {
        into.append(body_in);
        body_in.clear();
      }
      session.consumed(*this, count);  // opens the flow-control window for more
      co_return true;
    }
    if (body_end) {
      co_return false;
    }
    if (closed || session.done()) {
      co_return std::unexpected(
          BodyError{BodyErrorCode::read_failed, "stream closed before the end of the request body"});
    }
    co_await waker.sleep();
  }
}

nghttp2_session_callbacks* Http2Session::make_callbacks() {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &on_frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &on_data_chunk_recv);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &on_stream_close);
  return callbacks;
}

int Http2Session::on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  auto& self = *static_cast<Http2Session*>(user_data);
  if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) {
    return 0;
  }
  auto stream = std::make_unique<Stream>(self, frame->hd.stream_id, self.connection_.executor());
  stream->request.version = HttpVersion::http2;
  stream->request.peer = self.connection_.peer();
  self.streams_.emplace(frame->hd.stream_id, std::move(stream));
  return 0;
}

int Http2Session::on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                            std::size_t name_length, const std::uint8_t* value, std::size_t value_length,
                            std::uint8_t, void* user_data) {
  auto& self = *static_cast<Http2Session*>(user_data);
  auto* stream = self.find(frame->hd.stream_id);
  if (stream == nullptr || frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) {
    return 0;  // trailers and unknown streams carry nothing the handler sees
  }
  const std::string_view field(reinterpret_cast<const char*>(name), name_length);
  const std::string_view text(reinterpret_cast<const char*>(value), value_length);
  if (field == ":method") {
    stream->request.method.assign(text);
  } else if (field == ":path") {
    stream->request.target.assign(text);
  } else if (field == ":authority") {
    if (!stream->request.headers.get("host")) {
      stream->request.headers.add("host", text);
    }
  } else if (!field.starts_with(':')) {
    stream->request.headers.add(field, text);
  }
  return 0;
}

int Http2Session::on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  auto& self = *static_cast<Http2Session*>(user_data);
  if (frame->hd.type == NGHTTP2_PING) {
    if ((frame->hd.flags & NGHTTP2_FLAG_ACK) != 0) {
      self.ping_outstanding_ = false;
    }
    return 0;
  }
  if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) {
    return 0;
  }
  auto* stream = self.find(frame->hd.stream_id);
  if (stream == nullptr) {
    return 0;
  }
  if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
    stream->body_end = true;
    stream->waker.wake();
  }
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
    std::optional<std::uint64_t> declared;
    if (auto length = stream->request.headers.get("content-length")) {
      std::uint64_t parsed = 0;
      const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), parsed);
      if (error == std::errc() && end == length->data() + length->size()) {
        declared = parsed;
      }
    }
    stream->request.body = RequestBody(stream->body_end && stream->body_in.empty() ? nullptr : stream, declared);
    stream->handler_running = true;
    self.spawn(self.serve_stream(*stream), stream->cancel);
  }
  return 0;
}

int Http2Session::on_data_chunk_recv(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                                     std::size_t length, void* user_data) {
  auto& self = *static_cast<Http2Session*>(user_data);
  auto* stream = self.find(stream_id);
  if (stream == nullptr || stream->discard_body) {
    nghttp2_session_consume(self.session_, stream_id, length);
    return 0;
  }
  stream->body_in.append(reinterpret_cast<const char*>(data), length);
  stream->waker.wake();
  return 0;
}

int Http2Session::on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
  auto& self = *static_cast<Http2Session*>(user_data);
  auto* stream = self.find(stream_id);
  if (stream == nullptr) {
    return 0;
  }
  stream->closed = true;
  if (stream->handler_running) {
    // The client reset the stream: nobody waits for the answer, so the handler's work is cancelled.
    // It ends and releases the stream then.
    stream->cancel->emit(asio::cancellation_type::terminal);
    stream->waker.wake();
  } else {
    self.streams_.erase(stream_id);
  }
  return 0;
}

ssize_t Http2Session::read_body(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                                std::uint32_t* flags, nghttp2_data_source* source, void*) {
  auto& stream = *static_cast<Stream*>(source->ptr);
  const auto left = stream.out.size() - stream.out_offset;
  if (left > 0) {
    const auto count = std::min(length, left);
    std::copy_n(stream.out.data() + stream.out_offset, count, buffer);
    stream.out_offset += count;
    if (stream.out_offset == stream.out.size() && stream.out_end) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
    }
    return static_cast<ssize_t>(count);
  }
  if (stream.out_end) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return 0;
  }
  // The peer can take more: ask the stream's task for its next piece.
  stream.wants_chunk = true;
  stream.waker.wake();
  return NGHTTP2_ERR_DEFERRED;
}

void Http2Session::spawn(asio::awaitable<void> task, std::shared_ptr<asio::cancellation_signal> signal) {
  ++tasks_;
  if (!signal) {
    asio::co_spawn(connection_.executor(), tracked(std::move(task)), asio::detached);
    return;
  }
  auto slot = signal->slot();
  asio::co_spawn(connection_.executor(), tracked(std::move(task)),
                 asio::bind_cancellation_slot(slot, [signal = std::move(signal)](std::exception_ptr) {}));
}

asio::awaitable<void> Http2Session::tracked(asio::awaitable<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // A cancelled or failed task ends alone; the connection's end is decided elsewhere.
    log_caught_failure(LogLevel::debug, "stream task failed");
  }
  if (--tasks_ == 0) {
    tasks_done_.wake();
  }
}

asio::awaitable<void> Http2Session::serve_stream(Stream& stream) {
  bool failed = false;
  try {
    co_await connection_.router().handle(stream.request, stream.response);
  } catch (...) {
    failed = true;
    if (!done_ && !stream.closed) log_caught_failure(LogLevel::error, "request handler failed");
  }
  if (failed) {
    reset_to_internal_error(stream.response);
  }
  if (!done_ && !stream.closed) {
    submit_response(stream);
    write_waker_.wake();
    // Pull the body stream one piece at a time, each time nghttp2 has sent the previous one.
    while (stream.response.stream && !stream.out_end && !done_ && !stream.closed) {
      if (!stream.wants_chunk) {
        co_await stream.waker.sleep();
        continue;
      }
      stream.wants_chunk = false;
      std::optional<std::string> chunk;
      try {
        chunk = co_await stream.response.stream->next_chunk();
      } catch (...) {
        log_caught_failure(LogLevel::debug, "response body failed");
        if (!done_ && !stream.closed) {
          nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_INTERNAL_ERROR);
          write_waker_.wake();
        }
        break;
      }
      if (done_ || stream.closed) {
        break;
      }
      if (chunk) {
        stream.out = std::move(*chunk);
      } else {
        stream.out.clear();
        stream.out_end = true;
      }
      stream.out_offset = 0;
      nghttp2_session_resume_data(session_, stream.id);
      write_waker_.wake();
    }
  }
  release_stream(stream);
}

void Http2Session::submit_response(Stream& stream) {
  auto& response = stream.response;
  const unsigned status = response.status.value_or(200);
  const bool head_request = is_head_method(stream.request.method);
  const bool body_allowed = status_allows_body(status);
  stream.status_text = fmt::format("{}", status);

  std::vector<nghttp2_nv> fields;
  fields.reserve(response.headers.size() + 2);
  auto add = [&fields](std::string_view name, std::string_view value) {
    fields.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                                reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                                value.size(), NGHTTP2_NV_FLAG_NONE});
  };
  add(":status", stream.status_text);
  stream.header_names.clear();
  stream.header_names.reserve(response.headers.size() + 1);
  bool has_length = false;
  for (const auto& field : response.headers) {
    auto& name = stream.header_names.emplace_back(field.name);
    for (char& c : name) c = ascii_lower(c);
    // Connection-level fields of HTTP/1.1 are not allowed in HTTP/2.
    if (name == "connection" || name == "keep-alive" || name == "transfer-encoding" || name == "upgrade" ||
        name == "proxy-connection") {
      stream.header_names.pop_back();
      continue;
    }
    has_length = has_length || name == "content-length";
    add(name, field.value);
  }
  const bool streamed = response.stream != nullptr;
  if (body_allowed && !streamed && !has_length) {
    stream.header_names.push_back(fmt::format("{}", response.body.size()));
    add("content-length", stream.header_names.back());
  }

  const bool sends_body = body_allowed && !head_request && (streamed || !response.body.empty());
  if (!sends_body) {
    response.stream.reset();
    stream.out_end = true;
    nghttp2_submit_response(session_, stream.id, fields.data(), fields.size(), nullptr);
    return;
  }
  if (!streamed) {
    stream.out = std::move(response.body);
    stream.out_end = true;
  }
  nghttp2_data_provider provider{};
  provider.source.ptr = &stream;
  provider.read_callback = &read_body;
  nghttp2_submit_response(session_, stream.id, fields.data(), fields.size(), &provider);
}

void Http2Session::release_stream(Stream& stream) {
  stream.handler_running = false;
  if (stream.closed || done_) {
    streams_.erase(stream.id);
    return;
  }
  if (!stream.body_end) {
    // The handler left the request body unread: take what came and what still comes, so that
    // flow control never stalls the connection.
    stream.discard_body = true;
    consumed(stream, stream.body_in.size());
    stream.body_in.clear();
  }
}

void Http2Session::cancel_handlers() {
  for (auto& [id, stream] : streams_) {
    if (stream->handler_running) {
      stream->cancel->emit(asio::cancellation_type::terminal);
      stream->waker.wake();
    }
  }
}

asio::awaitable<void> Http2Session::write_loop() {
  auto& stream = connection_.stream();
  while (!done_ && stream.is_open()) {
    collect_frames(write_batch);
    if (!out_buffer_.empty()) {
      if (co_await stream.write_all(asio::buffer(out_buffer_))) {
        stream.close(stream.close_reason() ? stream.close_reason() : make_error_code(ConnectionError::graceful_stop));
        co_return;
      }
      continue;
    }
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) {
      // Everything is said (a GOAWAY with no stream left, or a fatal error): end the connection.
      stream.shutdown_and_close();
      co_return;
    }
    co_await write_waker_.sleep();
  }
}

asio::awaitable<void> Http2Session::ping_loop() {
  const auto interval = connection_.settings().ping_interval;
  const auto timeout = connection_.settings().ping_timeout;
  auto wait = interval;
  while (!done_) {
    ping_timer_.expires_after(wait);
    co_await ping_timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (done_) {
      co_return;
    }
    nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
    ping_outstanding_ = true;
    write_waker_.wake();
    ping_timer_.expires_after(timeout);
    co_await ping_timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (done_) {
      co_return;
    }
    if (ping_outstanding_) {
      log_event(log_target, LogLevel::debug, "closing connection: keep-alive ping timed out");
      connection_.stream().close(ConnectionError::idle_timeout);
      co_return;
    }
    // The next ping goes out one interval after this one.
    wait = interval > timeout ? interval - timeout : std::chrono::nanoseconds(0);
  }
}

void Http2Session::follow_header_blocks(std::span<const std::uint8_t> received) {
  header_blocks_.take(received);
  const auto open = header_blocks_.open_block();
  if (!open) {
    pending_head_.reset();
    return;
  }
  if (pending_head_ && pending_head_->sequence == open->sequence) {
    return;  // more of the same block: its clock runs on
  }
  const auto limit = std::clamp(connection_.settings().head_limit, std::chrono::nanoseconds(0), longest_head_limit);
  pending_head_ = PendingHead{open->stream_id, open->sequence, std::chrono::steady_clock::now() + limit};
  if (head_loop_idle_) {
    head_timer_.cancel();  // the loop sleeps without a deadline: wake it to take this one
  }
}

asio::awaitable<void> Http2Session::head_loop() {
  // The timer is not moved for every block: when it fires for a block that has ended meanwhile,
  // it sleeps again until the deadline of the block open now, if any.
  while (!done_) {
    if (!pending_head_ || pending_head_->expired) {
      head_loop_idle_ = true;
      head_timer_.expires_at(std::chrono::steady_clock::time_point::max());
      co_await head_timer_.async_wait(asio::as_tuple(asio::use_awaitable));
      head_loop_idle_ = false;
      continue;
    }
    if (std::chrono::steady_clock::now() >= pending_head_->deadline) {
      time_out_head();
      continue;
    }
    head_timer_.expires_at(pending_head_->deadline);
    co_await head_timer_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

void Http2Session::time_out_head() {
  pending_head_->expired = true;
  const auto stream_id = pending_head_->stream_id;
  log_event(log_target, LogLevel::debug, "resetting stream: request head timed out",
            {LogField{"stream", std::int64_t{stream_id}}});
  // Refused like a malformed request. A stream the session already refused has nothing to reset.
  if (nghttp2_session_find_stream(session_, stream_id) != nullptr) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_PROTOCOL_ERROR);
  }
  // Until the block ends the peer can send nothing else on this connection, and it may never end:
  // the streams already begun are answered, no new one is taken, and the connection then closes.
  if (!head_goaway_sent_) {
    head_goaway_sent_ = true;
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
  }
  write_waker_.wake();
}

void Http2Session::collect_frames(std::size_t limit) {
  out_buffer_.clear();
  while (out_buffer_.size() < limit) {
    const std::uint8_t* data = nullptr;
    const auto count = nghttp2_session_mem_send(session_, &data);
    if (count <= 0) {
      break;
    }
    out_buffer_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
  }
}

asio::awaitable<void> Http2Session::flush() {
  collect_frames(std::numeric_limits<std::size_t>::max());
  if (!out_buffer_.empty() && connection_.stream().is_open()) {
    co_await connection_.stream().write_all(asio::buffer(out_buffer_));
  }
}

void Http2Session::finish(boost::system::error_code reason) {
  done_ = true;
  connection_.stream().close(reason);
  write_waker_.wake();
  ping_timer_.cancel();
  head_timer_.cancel();
  cancel_handlers();
}

asio::awaitable<void> Http2Session::run() {
  auto* callbacks = make_callbacks();
  nghttp2_option* options = nullptr;
  nghttp2_option_new(&options);
  // Request body bytes count against the window only once the handler has taken them.
  nghttp2_option_set_no_auto_window_update(options, 1);
  const int created = nghttp2_session_server_new2(&session_, callbacks, this, options);
  nghttp2_option_del(options);
  nghttp2_session_callbacks_del(callbacks);
  if (created != 0) {
    co_return;
  }
  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, max_concurrent_streams}};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  // The session outlives its tasks only if this coroutine reaches their end: a forced stop's
  // cancellation must not throw out of it.
  co_await asio::this_coro::throw_if_cancelled(false);
  if (connection_.graceful_requested()) {
    on_graceful_stop();
  }

  spawn(write_loop());
  spawn(ping_loop());
  spawn(head_loop());

  auto& buffer = connection_.buffer();
  auto& stream = connection_.stream();
  boost::system::error_code end_reason = make_error_code(ConnectionError::graceful_stop);
  bool protocol_error = false;
  for (;;) {
    if (buffer.size() > 0) {
      const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
      const auto used = nghttp2_session_mem_recv(session_, data, buffer.size());
      if (used < 0) {
        log_event(log_target, LogLevel::debug, "connection error",
                  {LogField{"error", std::string(nghttp2_strerror(static_cast<int>(used)))}});
        protocol_error = true;
        break;
      }
      follow_header_blocks(std::span(data, buffer.size()));
      buffer.consume(buffer.size());
      write_waker_.wake();
    }
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) {
      break;
    }
    auto read = co_await stream.read_some(buffer.prepare(read_size));
    if (!read) {
      end_reason = read.error();
      break;
    }
    buffer.commit(*read);
  }
  if (protocol_error) {
    co_await flush();  // the GOAWAY that tells the client why
  }
  finish(end_reason);
  while (tasks_ > 0) {
    co_await tasks_done_.sleep();
  }
}

}  // namespace

asio::awaitable<void> serve_http2(Connection& connection) {
  Http2Session session(connection);
  connection.set_protocol(&session);
  co_await session.run();
  connection.set_protocol(nullptr);
}

}  // namespace vorel::platform::http
