#include <vorel/platform/http/router.hpp>

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <map>

#include <vorel/platform/log_capture.hpp>

#include "test_handlers.hpp"
#include "test_server.hpp"

namespace vorel::platform::http::testing {
namespace {

/// An in-process HTTP/2 client: nghttp2's client session over a blocking socket.
class H2Client {
 public:
  struct Result {
    unsigned status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
    bool closed = false;
    std::uint32_t error_code = 0;
  };

  explicit H2Client(unsigned short port) : socket_(port, 50ms) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
                      const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user_data) {
          auto& result = static_cast<H2Client*>(user_data)->results[frame->hd.stream_id];
          const std::string field(reinterpret_cast<const char*>(name), name_length);
          const std::string text(reinterpret_cast<const char*>(value), value_length);
          if (field == ":status") {
            result.status = static_cast<unsigned>(std::stoul(text));
          } else {
            result.headers[field] = text;
          }
          return 0;
        });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        callbacks, [](nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                      std::size_t length, void* user_data) {
          static_cast<H2Client*>(user_data)->results[stream_id].body.append(reinterpret_cast<const char*>(data), length);
          return 0;
        });
    nghttp2_session_callbacks_set_on_stream_close_callback(
        callbacks, [](nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* user_data) {
          auto& result = static_cast<H2Client*>(user_data)->results[stream_id];
          result.closed = true;
          result.error_code = error_code;
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
          if (frame->hd.type == NGHTTP2_GOAWAY) {
            static_cast<H2Client*>(user_data)->goaway_received = true;
          }
          return 0;
        });
    nghttp2_session_client_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
  }
  ~H2Client() { nghttp2_session_del(session_); }

  std::int32_t submit(const std::string& method, const std::string& path, std::optional<std::string> body = {}) {
    std::vector<std::pair<std::string, std::string>> fields{
        {":method", method}, {":scheme", "http"}, {":authority", "test"}, {":path", path}};
    std::vector<nghttp2_nv> nva;
    for (auto& [name, value] : fields) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(name.data()),
                               reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                               NGHTTP2_NV_FLAG_NONE});
    }
    if (!body) {
      return nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), nullptr, nullptr);
    }
    auto& upload = uploads_.emplace_back(std::make_unique<Upload>(Upload{std::move(*body), 0}));
    nghttp2_data_provider provider{};
    provider.source.ptr = upload.get();
    provider.read_callback = [](nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                                std::uint32_t* flags, nghttp2_data_source* source, void*) -> ssize_t {
      auto& data = *static_cast<Upload*>(source->ptr);
      const auto count = std::min(length, data.bytes.size() - data.offset);
      std::copy_n(data.bytes.data() + data.offset, count, buffer);
      data.offset += count;
      if (data.offset == data.bytes.size()) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
      }
      return static_cast<ssize_t>(count);
    };
    return nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), &provider, nullptr);
  }

  /// Resets a stream, as a client does that no longer wants the answer.
  void reset(std::int32_t stream_id) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
  }

  /// Moves bytes both ways until `done` holds, the connection ends or `limit` passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (connection_closed || std::chrono::steady_clock::now() > deadline) {
        return done();
      }
      const std::uint8_t* data = nullptr;
      for (auto count = nghttp2_session_mem_send(session_, &data); count > 0;
           count = nghttp2_session_mem_send(session_, &data)) {
        socket_.send(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count)));
      }
      pollfd ready{socket_.fd(), POLLIN, 0};
      if (::poll(&ready, 1, 10) > 0) {
        char buffer[16384];
        const auto count = ::recv(socket_.fd(), buffer, sizeof(buffer), 0);
        if (count <= 0) {
          connection_closed = true;
          continue;
        }
        nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(buffer),
                                 static_cast<std::size_t>(count));
      }
    }
    return true;
  }

  bool finish(std::initializer_list<std::int32_t> ids, std::chrono::milliseconds limit = 3000ms) {
    return pump_until(
        [&] {
          return std::all_of(ids.begin(), ids.end(), [&](std::int32_t id) { return results[id].closed; });
        },
        limit);
  }

  Client& socket() noexcept { return socket_; }

  std::map<std::int32_t, Result> results;
  bool goaway_received = false;
  bool connection_closed = false;

 private:
  struct Upload {
    std::string bytes;
    std::size_t offset;
  };
  Client socket_;
  nghttp2_session* session_ = nullptr;
  std::vector<std::unique_ptr<Upload>> uploads_;
};

/// Adds /together: each such request waits until two of them are in the handler at once.
Handler concurrent_handler(std::shared_ptr<std::atomic<int>> inside) {
  auto fallback = test_handler();
  return [inside, fallback](Request& request, Response& response) -> asio::awaitable<void> {
    if (request.path() != "/together") {
      co_await fallback(request, response);
      co_return;
    }
    ++*inside;
    for (int i = 0; i < 1000 && *inside < 2; ++i) {
      co_await sleep_for(2ms);
    }
    response.body = *inside >= 2 ? "together" : "alone";
  };
}

TEST(Http2Server, ServesTheStreamsOfOneConnectionConcurrently) {
  auto inside = std::make_shared<std::atomic<int>>(0);
  TestServer server(concurrent_handler(inside));
  H2Client client(server.port());
  const auto first = client.submit("GET", "/together");
  const auto second = client.submit("GET", "/together");
  ASSERT_TRUE(client.finish({first, second}));
  EXPECT_EQ(client.results[first].body, "together");
  EXPECT_EQ(client.results[second].body, "together");
  EXPECT_EQ(client.results[first].status, 200u);
}

TEST(Http2Server, AnswersLikeHttp1OnTheSameListener) {
  struct Case {
    std::string method;
    std::string path;
    unsigned status;
    std::string body;
    std::optional<std::string> content_length;
  };
  const Case cases[] = {
      {"GET", "/nostatus", 200, "implicit", "8"},
      {"HEAD", "/nostatus", 200, "", "8"},
      {"GET", "/echo?x=1", 200, "GET /echo?x=1 query=x=1 body=", std::nullopt},
      {"GET", "/stream", 200, "alpha-beta-gamma", std::nullopt},
      {"HEAD", "/stream", 200, "", std::nullopt},
      {"GET", "/throw", 500, "", "0"},
      {"GET", "/no-content", 204, "", std::nullopt},
  };
  LogCapture capture;
  TestServer server(test_handler());
  H2Client client(server.port());
  std::vector<std::int32_t> ids;
  for (const auto& c : cases) {
    ids.push_back(client.submit(c.method, c.path));
  }
  ASSERT_TRUE(client.pump_until([&] {
    return std::all_of(ids.begin(), ids.end(), [&](std::int32_t id) { return client.results[id].closed; });
  }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.method + " " + c.path);
    auto& result = client.results[ids[i]];
    EXPECT_EQ(result.error_code, 0u);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.body);
    if (c.content_length) {
      EXPECT_EQ(result.headers["content-length"], *c.content_length);
    }
  }
  EXPECT_EQ(client.results[ids[2]].headers["content-type"], "text/plain") << "header names sent in lower case";
  const auto failures = capture.events_with_message("request handler failed");
  ASSERT_EQ(failures.size(), 1u) << "the /throw stream's failure is logged once";
  ASSERT_NE(failures[0].field("error"), nullptr);
  EXPECT_EQ(std::get<std::string>(*failures[0].field("error")), "handler failed");

  // The same listener still speaks HTTP/1.1.
  Client plain(server.port());
  std::string pending;
  plain.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto response = read_response(plain, pending);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "implicit");
}

TEST(Http2Server, ReadsRequestBodiesLargerThanTheFlowControlWindow) {
  TestServer server(test_handler());
  H2Client client(server.port());
  const std::string large(200 * 1024, 'q');
  const auto echoed = client.submit("POST", "/echo", large);
  const auto ignored = client.submit("POST", "/ignore-body", large);
  ASSERT_TRUE(client.finish({echoed, ignored}));
  EXPECT_EQ(client.results[echoed].body, "POST /echo query= body=" + large);
  EXPECT_EQ(client.results[ignored].status, 202u);
  // An unread body does not stall the connection's window: a further upload still goes through.
  const auto again = client.submit("POST", "/echo", large);
  ASSERT_TRUE(client.finish({again}));
  EXPECT_EQ(client.results[again].body.size(), large.size() + 23);
}

TEST(Http2Server, GracefulStopFinishesOpenStreamsAfterGoaway) {
  LogCapture capture;
  auto probe = std::make_shared<HandlerProbe>();
  TestServer server(test_handler(probe));
  H2Client client(server.port());
  const auto held = client.submit("GET", "/hold/200");
  ASSERT_TRUE(client.pump_until([&] { return probe->entered_hold > 0; }));
  server.control().stop_graceful(std::nullopt);
  ASSERT_TRUE(client.finish({held}));
  EXPECT_TRUE(client.goaway_received);
  EXPECT_EQ(client.results[held].body, "held");
  EXPECT_TRUE(client.pump_until([&] { return client.connection_closed; }));
  EXPECT_TRUE(server.wait_stopped(2s));
  EXPECT_EQ(capture.events_with_message("wait for 1 connections to close.").size(), 1u);
}

TEST(Http2Server, AResetStreamCancelsItsHandlerAndLeavesTheOthers) {
  auto probe = std::make_shared<HandlerProbe>();
  TestServer server(test_handler(probe));
  H2Client client(server.port());
  const auto dropped = client.submit("GET", "/hold/60000");
  const auto kept = client.submit("GET", "/hold/200");
  ASSERT_TRUE(client.pump_until([&] { return probe->entered_hold == 2; }));
  client.reset(dropped);
  ASSERT_TRUE(client.pump_until([&] { return probe->cancelled_hold == 1; })) << "the reset stream's handler ran on";
  ASSERT_TRUE(client.finish({kept}));
  EXPECT_EQ(client.results[kept].status, 200u);
  EXPECT_EQ(client.results[kept].body, "held");
  EXPECT_EQ(probe->finished_hold, 1);
  EXPECT_FALSE(client.connection_closed);
}

TEST(Http2Server, ForcedStopCutsOpenStreams) {
  auto probe = std::make_shared<HandlerProbe>();
  TestServer server(test_handler(probe));
  H2Client client(server.port());
  client.submit("GET", "/hold/60000");
  ASSERT_TRUE(client.pump_until([&] { return probe->entered_hold > 0; }));
  server.control().stop_forced();
  EXPECT_TRUE(server.wait_stopped(1s));
  EXPECT_TRUE(client.pump_until([&] { return client.connection_closed; }, 1000ms));
}

TEST(Http2Server, ClosesAConnectionWhoseClientStopsAnsweringPings) {
  const ServerOptions options{.idle_timeout = 10s, .timings = {.ping_interval = 100ms, .ping_timeout = 100ms}};
  TestServer server(test_handler(), options);

  // A client that keeps reading answers every ping and stays connected.
  H2Client answering(server.port());
  answering.pump_until([] { return false; }, 600ms);
  EXPECT_FALSE(answering.connection_closed);
  const auto later = answering.submit("GET", "/nostatus");
  ASSERT_TRUE(answering.finish({later}));
  EXPECT_EQ(answering.results[later].body, "implicit");

  // A client that goes quiet leaves the first ping unanswered and is cut off.
  H2Client silent(server.port());
  const auto first = silent.submit("GET", "/nostatus");
  ASSERT_TRUE(silent.finish({first}));
  const auto quiet_since = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(silent.socket().closed_by_peer());
  EXPECT_LT(std::chrono::steady_clock::now() - quiet_since, 1s);
}

/// An HTTP/2 client that writes its frames by hand, so that a request's header block can be cut
/// into CONTINUATION frames and sent slowly. It reads what the server sends frame by frame.
class RawH2Client {
 public:
  static constexpr std::uint8_t data_type = 0x0;
  static constexpr std::uint8_t headers_type = 0x1;
  static constexpr std::uint8_t rst_stream_type = 0x3;
  static constexpr std::uint8_t settings_type = 0x4;
  static constexpr std::uint8_t goaway_type = 0x7;
  static constexpr std::uint8_t continuation_type = 0x9;
  static constexpr std::uint8_t end_stream = 0x1;
  static constexpr std::uint8_t ack = 0x1;
  static constexpr std::uint8_t end_headers = 0x4;

  struct StreamResult {
    unsigned status = 0;
    std::string body;
    bool ended = false;
    std::optional<std::uint32_t> reset_code;
    std::chrono::steady_clock::time_point reset_at;
  };

  explicit RawH2Client(unsigned short port) : socket_(port, 50ms) {
    nghttp2_hd_deflate_new(&deflater_, 4096);
    nghttp2_hd_inflate_new(&inflater_);
    socket_.send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
    send_frame(settings_type, 0, 0, "");
  }
  ~RawH2Client() {
    nghttp2_hd_deflate_del(deflater_);
    nghttp2_hd_inflate_del(inflater_);
  }

  /// Encodes the header block of a GET of `path`, padded by a long field so that it can be cut.
  std::string header_block(const std::string& path, std::size_t padding = 0) {
    std::vector<std::pair<std::string, std::string>> fields{
        {":method", "GET"}, {":scheme", "http"}, {":authority", "test"}, {":path", path}};
    if (padding > 0) {
      fields.emplace_back("x-padding", std::string(padding, 'p'));
    }
    std::vector<nghttp2_nv> nva;
    for (auto& [name, value] : fields) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(name.data()),
                               reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                               NGHTTP2_NV_FLAG_NONE});
    }
    std::string block(nghttp2_hd_deflate_bound(deflater_, nva.data(), nva.size()), '\0');
    const auto size = nghttp2_hd_deflate_hd(deflater_, reinterpret_cast<std::uint8_t*>(block.data()), block.size(),
                                            nva.data(), nva.size());
    block.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return block;
  }

  void send_frame(std::uint8_t type, std::uint8_t flags, std::int32_t stream_id, std::string_view payload) {
    socket_.send(frame(type, flags, stream_id, payload));
  }
  void send_bytes(std::string_view bytes) { socket_.send(bytes); }

  static std::string frame(std::uint8_t type, std::uint8_t flags, std::int32_t stream_id, std::string_view payload) {
    std::string frame;
    const auto length = static_cast<std::uint32_t>(payload.size());
    frame.push_back(static_cast<char>(length >> 16));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length));
    frame.push_back(static_cast<char>(type));
    frame.push_back(static_cast<char>(flags));
    for (const int shift : {24, 16, 8, 0}) {
      frame.push_back(static_cast<char>(static_cast<std::uint32_t>(stream_id) >> shift));
    }
    frame.append(payload);
    return frame;
  }

  /// Reads frames until `done` holds, the connection ends or `limit` passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (closed || std::chrono::steady_clock::now() > deadline) {
        return done();
      }
      pollfd ready{socket_.fd(), POLLIN, 0};
      if (::poll(&ready, 1, 10) > 0) {
        char buffer[16384];
        const auto count = ::recv(socket_.fd(), buffer, sizeof(buffer), 0);
        if (count <= 0) {
          closed = true;
          continue;
        }
        received_.append(buffer, static_cast<std::size_t>(count));
        read_frames();
      }
    }
    return true;
  }

  std::map<std::int32_t, StreamResult> streams;
  bool settings_received = false;
  bool goaway_received = false;
  bool closed = false;

 private:
  void read_frames() {
    while (received_.size() >= 9) {
      const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<std::uint8_t>(received_[i])}; };
      const auto length = (byte(0) << 16) | (byte(1) << 8) | byte(2);
      if (received_.size() < 9 + length) {
        return;
      }
      const auto type = static_cast<std::uint8_t>(byte(3));
      const auto flags = static_cast<std::uint8_t>(byte(4));
      const auto stream_id =
          static_cast<std::int32_t>(((byte(5) & 0x7f) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8));
      const std::string payload = received_.substr(9, length);
      received_.erase(0, 9 + length);
      on_frame(type, flags, stream_id, payload);
    }
  }

  void on_frame(std::uint8_t type, std::uint8_t flags, std::int32_t stream_id, const std::string& payload) {
    auto payload_byte = [&](std::size_t i) { return std::uint32_t{static_cast<std::uint8_t>(payload[i])}; };
    if (type == settings_type && (flags & ack) == 0) {
      settings_received = true;
      send_frame(settings_type, ack, 0, "");
    } else if (type == goaway_type) {
      goaway_received = true;
    } else if (type == rst_stream_type && payload.size() == 4) {
      auto& result = streams[stream_id];
      result.reset_code = (payload_byte(0) << 24) | (payload_byte(1) << 16) | (payload_byte(2) << 8) | payload_byte(3);
      result.reset_at = std::chrono::steady_clock::now();
    } else if (type == headers_type) {
      inflate(stream_id, payload);
      streams[stream_id].ended = streams[stream_id].ended || (flags & end_stream) != 0;
    } else if (type == data_type) {
      streams[stream_id].body += payload;
      streams[stream_id].ended = streams[stream_id].ended || (flags & end_stream) != 0;
    }
  }

  // The server neither pads nor prioritises its HEADERS, and its small answers fit one frame.
  void inflate(std::int32_t stream_id, const std::string& block) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
    auto left = block.size();
    for (;;) {
      nghttp2_nv field{};
      int inflate_flags = 0;
      const auto used = nghttp2_hd_inflate_hd2(inflater_, &field, &inflate_flags, in, left, 1);
      if (used < 0) {
        return;
      }
      in += used;
      left -= static_cast<std::size_t>(used);
      if ((inflate_flags & NGHTTP2_HD_INFLATE_EMIT) != 0 &&
          std::string_view(reinterpret_cast<const char*>(field.name), field.namelen) == ":status") {
        streams[stream_id].status =
            static_cast<unsigned>(std::stoul(std::string(reinterpret_cast<const char*>(field.value), field.valuelen)));
      }
      if ((inflate_flags & NGHTTP2_HD_INFLATE_FINAL) != 0) {
        nghttp2_hd_inflate_end_headers(inflater_);
        return;
      }
      if ((inflate_flags & NGHTTP2_HD_INFLATE_EMIT) == 0 && left == 0) {
        return;
      }
    }
  }

  Client socket_;
  nghttp2_hd_deflater* deflater_ = nullptr;
  nghttp2_hd_inflater* inflater_ = nullptr;
  std::string received_;
};

TEST(Http2Server, ResetsAStreamWhoseHeadTricklesPastItsLimitAndFinishesTheOthers) {
  auto probe = std::make_shared<HandlerProbe>();
  LogCapture capture;
  TestServer server(test_handler(probe), ServerOptions{.idle_timeout = 10s, .timings = {.head_limit = 300ms}});
  RawH2Client client(server.port());
  ASSERT_TRUE(client.pump_until([&] { return client.settings_received; }));
  client.send_frame(RawH2Client::headers_type, RawH2Client::end_stream | RawH2Client::end_headers, 1,
                    client.header_block("/hold/1200"));
  ASSERT_TRUE(client.pump_until([&] { return probe->entered_hold == 1; }));

  // Stream 3's head comes ten bytes every 100 ms: each piece keeps the connection busy, none
  // extends the head's limit. (The session refuses more than a few CONTINUATION frames in one
  // block, so the trickle is inside the frames.)
  const auto block = client.header_block("/nostatus", 400);
  const auto wire = RawH2Client::frame(RawH2Client::headers_type, RawH2Client::end_stream, 3, block.substr(0, 20)) +
                    RawH2Client::frame(RawH2Client::continuation_type, RawH2Client::end_headers, 3, block.substr(20));
  constexpr std::size_t piece = 10;
  std::size_t sent = piece;
  const auto start = std::chrono::steady_clock::now();
  client.send_bytes(wire.substr(0, piece));
  auto trickle_until = [&](const std::function<bool()>& done) {
    while (!done() && !client.closed && sent + piece < wire.size()) {
      client.pump_until(done, 100ms);
      if (!done() && !client.closed) {
        client.send_bytes(wire.substr(sent, piece));
        sent += piece;
      }
    }
    return done();
  };
  ASSERT_TRUE(trickle_until([&] { return client.streams[3].reset_code.has_value(); }));
  EXPECT_EQ(*client.streams[3].reset_code, std::uint32_t{NGHTTP2_PROTOCOL_ERROR});
  const auto waited = client.streams[3].reset_at - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 2s);
  EXPECT_TRUE(client.goaway_received) << "no new stream is taken on a connection held by an open header block";
  EXPECT_EQ(capture.events_with_message("resetting stream: request head timed out").size(), 1u);

  // The stream begun before still gets its answer, and then the connection closes although
  // the trickle goes on.
  EXPECT_TRUE(trickle_until([&] { return client.streams[1].ended; }));
  EXPECT_EQ(client.streams[1].status, 200u);
  EXPECT_EQ(client.streams[1].body, "held");
  EXPECT_FALSE(client.streams[1].reset_code.has_value());
  EXPECT_EQ(probe->finished_hold, 1);
  trickle_until([&] { return client.closed; });
  EXPECT_TRUE(client.closed) << "the trickled block held the connection open";
  EXPECT_LT(sent + piece, wire.size()) << "the block ran out before the connection closed";
}

TEST(Http2Server, AnswersHeadsSplitOverContinuationFramesWithinTheLimit) {
  // The head limit leaves a loaded machine room for the pauses between the pieces.
  TestServer server(test_handler(), ServerOptions{.idle_timeout = 10s, .timings = {.head_limit = 600ms}});
  RawH2Client client(server.port());
  ASSERT_TRUE(client.pump_until([&] { return client.settings_received; }));
  auto send_split = [&](std::int32_t stream_id) {
    const auto block = client.header_block("/nostatus", 40);
    const auto third = block.size() / 3;
    client.send_frame(RawH2Client::headers_type, RawH2Client::end_stream, stream_id, block.substr(0, third));
    std::this_thread::sleep_for(50ms);
    client.send_frame(RawH2Client::continuation_type, 0, stream_id, block.substr(third, third));
    std::this_thread::sleep_for(50ms);
    client.send_frame(RawH2Client::continuation_type, RawH2Client::end_headers, stream_id, block.substr(2 * third));
  };
  send_split(1);
  ASSERT_TRUE(client.pump_until([&] { return client.streams[1].ended; }));
  EXPECT_EQ(client.streams[1].status, 200u);
  EXPECT_EQ(client.streams[1].body, "implicit");
  // The clock runs per head: a connection idle for longer than the limit still takes the next.
  std::this_thread::sleep_for(800ms);
  send_split(3);
  ASSERT_TRUE(client.pump_until([&] { return client.streams[3].ended; }));
  EXPECT_EQ(client.streams[3].status, 200u);
  EXPECT_EQ(client.streams[3].body, "implicit");
  EXPECT_FALSE(client.streams[3].reset_code.has_value());
  EXPECT_FALSE(client.goaway_received);
}

}  // namespace
}  // namespace vorel::platform::http::testing
