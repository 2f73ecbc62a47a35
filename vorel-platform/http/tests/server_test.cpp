#include <vorel/platform/http/server.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

#include <vorel/platform/log_capture.hpp>

#include "test_handlers.hpp"
#include "test_server.hpp"

namespace vorel::platform::http::testing {
namespace {

std::vector<std::string> messages(const LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& event : capture.events()) {
    if (event.target == "http_server") {
      out.push_back(event.message);
    }
  }
  return out;
}

TEST(Http1Server, ServesRequestsOneAfterAnotherOnOneConnection) {
  TestServer server(test_handler());
  Client client(server.port());
  std::string pending;
  // Two requests in one write (pipelined), then a body that the handler reads, then a body that
  // the handler leaves unread: the connection must stay usable through all of them.
  client.send("GET /echo?a=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto first = read_response(client, pending);
  auto second = read_response(client, pending);
  client.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
  auto third = read_response(client, pending);
  client.send("POST /ignore-body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  auto fourth = read_response(client, pending);
  client.send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
  auto fifth = read_response(client, pending);

  ASSERT_TRUE(first && second && third && fourth && fifth);
  EXPECT_EQ(first->status, 200u);
  EXPECT_EQ(first->body, "GET /echo?a=1 query=a=1 body=");
  EXPECT_EQ(first->headers["content-type"], "text/plain");
  EXPECT_EQ(second->status, 200u) << "a response without status is sent as 200";
  EXPECT_EQ(second->body, "implicit");
  EXPECT_EQ(third->body, "POST /echo query= body=hello");
  EXPECT_EQ(fourth->status, 202u);
  EXPECT_FALSE(fourth->headers.contains("connection"));
  EXPECT_EQ(fifth->body, "GET /echo query= body=");
}

TEST(Http1Server, ReadsChunkedAndLargeBodies) {
  TestServer server(test_handler());
  Client client(server.port());
  std::string pending;
  const std::string large(300 * 1024, 'z');
  client.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n2\r\nef\r\n0\r\n\r\n");
  auto chunked = read_response(client, pending);
  client.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(large.size()) + "\r\n\r\n" + large);
  auto big = read_response(client, pending);
  ASSERT_TRUE(chunked && big);
  EXPECT_EQ(chunked->body, "POST /echo query= body=abcdef");
  EXPECT_EQ(big->body, "POST /echo query= body=" + large);
}

TEST(Http1Server, RefusesABodyOverTheLimitWithoutBufferingIt) {
  TestServer server(test_handler());
  std::string pending;
  {
    Client client(server.port());
    client.send("POST /too-large HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n01234567890");
    auto declared = read_response(client, pending);
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->status, 413u);
    EXPECT_EQ(declared->body, "request body too large");
  }
  pending.clear();
  Client client(server.port());
  client.send("POST /too-large HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n01234567\r\n8\r\n01234567\r\n0\r\n\r\n");
  auto streamed = read_response(client, pending);
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->status, 413u);
  client.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto next = read_response(client, pending);
  ASSERT_TRUE(next) << "the rest of the refused body was skipped, the connection goes on";
  EXPECT_EQ(next->body, "implicit");
}

TEST(Http1Server, HeadKeepsStatusAndHeadersButSendsNoBody) {
  TestServer server(test_handler());
  Client client(server.port());
  std::string pending;
  client.send("HEAD /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto head = read_response(client, pending, true);
  client.send("HEAD /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  auto head_stream = read_response(client, pending, true);
  client.send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
  auto after = read_response(client, pending);
  ASSERT_TRUE(head && head_stream && after);
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->headers["content-length"], "8") << "the length the body would have had";
  EXPECT_EQ(head_stream->headers["transfer-encoding"], "chunked");
  // Any body byte of the HEAD responses would have been read as the start of this response.
  EXPECT_EQ(after->status, 200u);
  EXPECT_EQ(after->body, "GET /echo query= body=");
  EXPECT_TRUE(pending.empty());
}

TEST(Http1Server, StreamsAResponseAsChunks) {
  TestServer server(test_handler());
  Client client(server.port());
  std::string pending;
  client.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\nGET /no-content HTTP/1.1\r\nHost: x\r\n\r\n");
  auto streamed = read_response(client, pending);
  auto no_content = read_response(client, pending);
  ASSERT_TRUE(streamed && no_content);
  EXPECT_EQ(streamed->headers["transfer-encoding"], "chunked");
  EXPECT_EQ(streamed->body, "alpha-beta-gamma");
  EXPECT_EQ(no_content->status, 204u);
  EXPECT_FALSE(no_content->headers.contains("content-length"));
}

TEST(Http1Server, AStreamThatKnowsItsEndClosesTheChunkedBodyWithItsLastChunk) {
  TestServer server(test_handler());
  Client client(server.port());
  std::string pending;
  client.send("GET /stream-known-end HTTP/1.1\r\nHost: x\r\n\r\nGET /no-content HTTP/1.1\r\nHost: x\r\n\r\n");
  auto streamed = read_response(client, pending);
  auto no_content = read_response(client, pending);
  ASSERT_TRUE(streamed && no_content);
  EXPECT_EQ(streamed->headers["transfer-encoding"], "chunked");
  // A body cut short, or one asked for a chunk past its end, would not be followed by the next answer.
  EXPECT_EQ(streamed->body, "alpha-beta-gamma");
  EXPECT_EQ(no_content->status, 204u);
  EXPECT_TRUE(pending.empty());
}

TEST(Http1Server, StreamsToAnHttp10ClientUntilClose) {
  TestServer server(test_handler());
  Client client(server.port());
  client.send("GET /stream HTTP/1.0\r\n\r\n");
  std::string received;
  for (auto more = client.read_some(); !more.empty(); more = client.read_some()) {
    received += more;
  }
  EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos);
  EXPECT_TRUE(received.ends_with("\r\n\r\nalpha-beta-gamma")) << received;
}

TEST(Http1Server, AnswersAFailedHandlerWith500AndKeepsTheConnection) {
  LogCapture capture;
  TestServer server(test_handler());
  Client client(server.port());
  std::string pending;
  client.send("GET /throw HTTP/1.1\r\nHost: x\r\n\r\nGET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto failed = read_response(client, pending);
  auto next = read_response(client, pending);
  ASSERT_TRUE(failed && next);
  EXPECT_EQ(failed->status, 500u);
  EXPECT_EQ(failed->body, "");
  EXPECT_EQ(next->body, "implicit");
  // The failure is logged with its cause, not dropped.
  const auto logged = capture.events_with_message("request handler failed");
  ASSERT_EQ(logged.size(), 1u);
  ASSERT_NE(logged[0].field("error"), nullptr);
  EXPECT_EQ(std::get<std::string>(*logged[0].field("error")), "handler failed");
}

struct BadRequest {
  std::string_view name;
  std::string bytes;
  unsigned status;
};

TEST(Http1Server, AnswersMalformedRequestsAndClosesOnlyThatConnection) {
  const BadRequest cases[] = {
      {"bad request line", "GARBAGE\r\n\r\n", 400},
      {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"bad version", "GET / HTTP/9.9\r\n\r\n", 400},
      {"bad content length", "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
      {"oversized header", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
  };
  TestServer server(test_handler());
  Client bystander(server.port());
  std::string bystander_pending;
  bystander.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(read_response(bystander, bystander_pending));
  for (const auto& [name, bytes, status] : cases) {
    SCOPED_TRACE(name);
    Client client(server.port());
    std::string pending;
    client.send(bytes);
    auto response = read_response(client, pending);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->headers["connection"], "close");
    EXPECT_TRUE(client.closed_by_peer());
  }
  bystander.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto still = read_response(bystander, bystander_pending);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->body, "implicit");
}

TEST(Http1Server, LetsTheRefusalWriterShapeTheServersOwnRefusals) {
  const RefusalWriter writer = [](Response& response) {
    response.headers.set("X-Refused", std::to_string(*response.status));
    response.body = "refused " + std::to_string(*response.status);
  };
  TestServer server(test_handler(), ServerOptions{.timings = {.head_limit = 200ms}, .refusal = writer});
  struct Case {
    const char* name;
    std::string bytes;
    unsigned status;
  };
  const Case cases[] = {
      {"bad request line", "GARBAGE\r\n\r\n", 400},
      {"NUL in a header", std::string("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 28), 400},
      {"oversized header", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"head never finished", "GET / HTTP/1.1\r\nHost: x\r\n", 408},
  };
  for (const auto& [name, bytes, status] : cases) {
    SCOPED_TRACE(name);
    Client client(server.port());
    std::string pending;
    client.send(bytes);
    auto response = read_response(client, pending);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->headers["x-refused"], std::to_string(status));
    EXPECT_EQ(response->body, "refused " + std::to_string(status));
    EXPECT_EQ(response->headers["connection"], "close");
    EXPECT_TRUE(client.closed_by_peer());
  }
}

TEST(Http1Server, SendsTheBareRefusalWhenTheRefusalWriterFails) {
  LogCapture capture;
  const RefusalWriter writer = [](Response&) { throw std::runtime_error("no ids left"); };
  TestServer server(test_handler(), ServerOptions{.refusal = writer});
  Client client(server.port());
  std::string pending;
  client.send("GARBAGE\r\n\r\n");
  auto response = read_response(client, pending);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400u);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(capture.events_with_message("the refusal writer failed").size(), 1u);
}

TEST(Http1Server, RefusesHeadsWhoseHostOrBodyFramingIsAmbiguous) {
  struct Case {
    const char* name;
    std::string bytes;
    unsigned status;
  };
  const Case cases[] = {
      {"no Host", "GET /echo HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET /echo HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"two Hosts, HTTP/1.0", "GET /echo HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      // Without chunked last the parser would take the body for the next request.
      {"coding other than chunked", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nGET /x HTTP/1.1\r\n\r\n", 400},
      {"chunked not last", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", 400},
      {"chunked then another field", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"chunked last", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip , Chunked \r\n\r\n2\r\nab\r\n0\r\n\r\n", 200},
      {"HTTP/1.0 without Host", "GET /echo HTTP/1.0\r\n\r\n", 200},
  };
  TestServer server(test_handler());
  for (const auto& [name, bytes, status] : cases) {
    SCOPED_TRACE(name);
    Client client(server.port());
    std::string pending;
    client.send(bytes);
    auto response = read_response(client, pending);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, status);
    if (status == 400) {
      EXPECT_EQ(response->headers["connection"], "close");
      EXPECT_TRUE(client.closed_by_peer());
    }
  }
}

TEST(Http1Server, AnswersAMalformedChunkSizeAsABadBodyAndCloses) {
  TestServer server(test_handler());
  Client client(server.port());
  std::string pending;
  client.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n");
  auto response = read_response(client, pending);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400u);
  EXPECT_EQ(response->headers["connection"], "close");
  EXPECT_TRUE(client.closed_by_peer());
}

TEST(Http1Server, ClosesAtOnceAfterRefusingALongDeclaredBodyItDidNotRead) {
  TestServer server(test_handler(), ServerOptions{.idle_timeout = 10s});
  Client client(server.port());
  std::string pending;
  const auto start = std::chrono::steady_clock::now();
  // The body is announced and never sent: skipping it would wait for the idle guard.
  client.send("POST /too-large HTTP/1.1\r\nHost: x\r\nContent-Length: 20000000\r\n\r\n");
  auto response = read_response(client, pending);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 413u);
  EXPECT_EQ(response->headers["connection"], "close");
  EXPECT_TRUE(client.closed_by_peer());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Http1Server, SurvivesAClientLeavingMidRequestAndMidResponse) {
  LogCapture capture;
  TestServer server(test_handler());
  {
    Client leaves_in_body(server.port());
    leaves_in_body.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\npartial");
  }
  {
    Client leaves_in_stream(server.port());
    leaves_in_stream.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  {
    Client leaves_in_hold(server.port());
    leaves_in_hold.send("GET /hold/50 HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  std::this_thread::sleep_for(100ms);
  Client client(server.port());
  std::string pending;
  client.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto response = read_response(client, pending);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "implicit");
  server.control().stop_graceful(std::nullopt);
  client.closed_by_peer();
  EXPECT_TRUE(server.wait_stopped(2s)) << "every connection task ended";
}

// Waits up to `limit` for `done`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 2000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(Http1Server, AClientThatHangsUpCancelsTheHandlerOfItsRequest) {
  auto probe = std::make_shared<HandlerProbe>();
  TestServer server(test_handler(probe));
  const std::string large(200 * 1024, 'x');  // more than one read: part of it is still on its way
  const std::string requests[] = {
      "POST /read-and-hold/60000 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nsmall",
      "POST /read-and-hold/60000 HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(large.size()) +
          "\r\n\r\n" + large,
  };
  int gone = 0;
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, 30));
    {
      Client leaves(server.port());
      leaves.send(request);
      ASSERT_TRUE(eventually([&] { return probe->entered_hold == gone + 1; }));
    }
    ++gone;
    EXPECT_TRUE(eventually([&] { return probe->cancelled_hold == gone; }))
        << "the handler ran on for a client that left";
  }
  EXPECT_EQ(probe->finished_hold, 0);

  // Clients that stay are answered in full, one request at a time or pipelined.
  Client stays(server.port());
  std::string pending;
  stays.send("GET /hold/100 HTTP/1.1\r\nHost: x\r\n\r\n");
  auto alone = read_response(stays, pending);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->body, "held");
  stays.send("GET /throw HTTP/1.1\r\nHost: x\r\n\r\n");  // a failure alone is answered at once too
  auto failed = read_response(stays, pending);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500u);
  stays.send("GET /hold/100 HTTP/1.1\r\nHost: x\r\n\r\nGET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto held = read_response(stays, pending);
  auto next = read_response(stays, pending);
  ASSERT_TRUE(held && next);
  EXPECT_EQ(held->body, "held");
  EXPECT_EQ(next->body, "implicit");
  EXPECT_EQ(probe->cancelled_hold, gone);
  EXPECT_EQ(probe->finished_hold, 2);
}

TEST(AcceptLoop, HoldsBackTheConnectionOverTheLimitUntilOneCloses) {
  TestServer server(test_handler(), ServerOptions{.limit = 2});
  std::string pending_a;
  std::string pending_c;
  auto a = std::make_unique<Client>(server.port());
  Client b(server.port());
  a->send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  b.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(read_response(*a, pending_a));
  std::string pending_b;
  ASSERT_TRUE(read_response(b, pending_b));

  // The third client's connect succeeds in the listen backlog, but nothing serves it yet.
  Client c(server.port(), 300ms);
  c.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read_some(), "");
  a.reset();
  // Same socket, no reconnect: it is accepted once a permit is back.
  Client* same = &c;
  std::optional<ParsedResponse> late;
  for (int attempt = 0; attempt < 10 && !late; ++attempt) {
    late = read_response(*same, pending_c);
  }
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body, "implicit");
}

TEST(AcceptLoop, StopWhileWaitingForAPermitEndsWithoutAccepting) {
  LogCapture capture;
  auto probe = std::make_shared<HandlerProbe>();
  TestServer server(test_handler(probe), ServerOptions{.limit = 1});
  Client held(server.port());
  held.send("GET /hold/200 HTTP/1.1\r\nHost: x\r\n\r\n");
  while (probe->entered_hold == 0) {
    std::this_thread::sleep_for(1ms);
  }
  Client waiting(server.port(), 300ms);
  waiting.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  server.control().stop_graceful(std::nullopt);
  std::string pending;
  auto held_response = read_response(held, pending);
  ASSERT_TRUE(held_response);
  EXPECT_EQ(held_response->body, "held");
  EXPECT_TRUE(server.wait_stopped(2s));
  EXPECT_EQ(waiting.read_some(), "") << "the connection waiting for a permit is never served";
  EXPECT_EQ(capture.events_with_message("wait for 1 connections to close.").size(), 1u);
}

TEST(AcceptLoop, GracefulStopWithoutConnectionsLogsNoWait) {
  LogCapture capture;
  TestServer server(test_handler());
  server.control().stop_graceful(30s);
  ASSERT_TRUE(server.wait_stopped(2s));
  const auto logged = messages(capture);
  const std::vector<std::string> expected{"listening 127.0.0.1:" + std::to_string(server.port()),
                                          "initiate graceful stop server", "server stopped"};
  EXPECT_EQ(logged, expected);
  const auto initiated = capture.events_with_message("initiate graceful stop server");
  ASSERT_EQ(initiated.size(), 1u);
  const auto* timeout = initiated[0].field("timeout_in_seconds");
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(std::get<double>(*timeout), 30.0);
  // A command to a server that has ended is dropped.
  server.control().stop_forced();
}

TEST(AcceptLoop, GracefulStopLetsTheRequestInFlightFinishThenCloses) {
  LogCapture capture;
  auto probe = std::make_shared<HandlerProbe>();
  TestServer server(test_handler(probe));
  Client busy(server.port());
  busy.send("GET /hold/300 HTTP/1.1\r\nHost: x\r\n\r\n");
  while (probe->entered_hold == 0) {
    std::this_thread::sleep_for(1ms);
  }
  server.control().stop_graceful(std::nullopt);
  server.control().stop_forced();  // only the first command acts
  std::string pending;
  auto response = read_response(busy, pending);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "held");
  EXPECT_EQ(response->headers["connection"], "close");
  EXPECT_TRUE(busy.closed_by_peer());
  EXPECT_TRUE(server.wait_stopped(2s));
  EXPECT_EQ(capture.events_with_message("wait for 1 connections to close.").size(), 1u);
  EXPECT_TRUE(capture.events_with_message("force stop server").empty());
  const auto initiated = capture.events_with_message("initiate graceful stop server");
  ASSERT_EQ(initiated.size(), 1u);
  EXPECT_EQ(initiated[0].field("timeout_in_seconds"), nullptr);
  EXPECT_EQ(messages(capture).back(), "server stopped");
}

TEST(AcceptLoop, GracefulStopClosesIdleKeepAliveConnectionsAtOnce) {
  TestServer server(test_handler());
  Client idle(server.port());
  std::string pending;
  idle.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(read_response(idle, pending));
  const auto start = std::chrono::steady_clock::now();
  server.control().stop_graceful(std::nullopt);
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_TRUE(server.wait_stopped(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(AcceptLoop, GraceTimeOutDropsWhatIsStillOpen) {
  LogCapture capture;
  auto probe = std::make_shared<HandlerProbe>();
  TestServer server(test_handler(probe));
  Client busy(server.port());
  busy.send("GET /hold/60000 HTTP/1.1\r\nHost: x\r\n\r\n");
  while (probe->entered_hold == 0) {
    std::this_thread::sleep_for(1ms);
  }
  const auto start = std::chrono::steady_clock::now();
  server.control().stop_graceful(200ms);
  ASSERT_TRUE(server.wait_stopped(3s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  EXPECT_TRUE(busy.closed_by_peer());
  EXPECT_EQ(probe->finished_hold, 0);
  const auto initiated = capture.events_with_message("initiate graceful stop server");
  ASSERT_EQ(initiated.size(), 1u);
  EXPECT_NEAR(std::get<double>(*initiated[0].field("timeout_in_seconds")), 0.2, 1e-9);
  EXPECT_EQ(messages(capture).back(), "server stopped");
}

TEST(AcceptLoop, ForcedStopDropsConnectionsWithoutWaiting) {
  LogCapture capture;
  auto probe = std::make_shared<HandlerProbe>();
  TestServer server(test_handler(probe));
  Client busy(server.port());
  Client idle(server.port());
  // One answer first, so that the idle connection is accepted and not still in the backlog.
  std::string pending;
  idle.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(read_response(idle, pending));
  busy.send("GET /hold/60000 HTTP/1.1\r\nHost: x\r\n\r\n");
  while (probe->entered_hold == 0) {
    std::this_thread::sleep_for(1ms);
  }
  server.control().stop_forced();
  ASSERT_TRUE(server.wait_stopped(1s));
  EXPECT_TRUE(busy.closed_by_peer());
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_EQ(capture.events_with_message("force stop server").size(), 1u);
  EXPECT_TRUE(capture.events_with_message("wait for 2 connections to close.").empty());
  EXPECT_EQ(messages(capture).back(), "server stopped");
}

TEST(AcceptLoop, StopAcceptingRefusesNewClientsAndKeepsOpenOnes) {
  TestServer server(test_handler());
  Client open(server.port());
  std::string pending;
  // One answer first, so that the connection is accepted and not still in the backlog.
  open.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(read_response(open, pending));
  const auto took = server.close_acceptor_and_wait();
  EXPECT_LT(took, 500ms) << "the closed acknowledgement arrives well within 2 seconds";
  EXPECT_EQ(try_connect(server.port()), ECONNREFUSED);
  open.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  auto response = read_response(open, pending);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "implicit");
  server.control().stop_graceful(std::nullopt);
  EXPECT_TRUE(server.wait_stopped(2s));
}

TEST(ConnectionGuard, ClosesAConnectionThatStaysSilent) {
  TestServer server(test_handler(), ServerOptions{.idle_timeout = 200ms});
  Client client(server.port());
  std::string pending;
  // The server's last byte moves after this instant, so the guard cannot fire before it + 200 ms.
  const auto sent_at = std::chrono::steady_clock::now();
  client.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(read_response(client, pending));
  EXPECT_TRUE(client.closed_by_peer());
  const auto waited = std::chrono::steady_clock::now() - sent_at;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);
}

TEST(ConnectionGuard, ActivityKeepsTheConnectionOpenPastTheIdleTimeOut) {
  TestServer server(test_handler(), ServerOptions{.idle_timeout = 300ms});
  Client client(server.port());
  std::string pending;
  for (int i = 0; i < 6; ++i) {
    client.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(read_response(client, pending)) << "request " << i;
    std::this_thread::sleep_for(100ms);
  }
}

TEST(ConnectionGuard, ClosesAClientThatSendsNothingAfterTheSetUpLimit) {
  LogCapture capture;
  TestServer server(test_handler(), ServerOptions{.idle_timeout = 10s, .timings = {.setup_limit = 200ms}});
  // The limit runs from the accept, which comes after this instant.
  const auto start = std::chrono::steady_clock::now();
  Client client(server.port());
  EXPECT_TRUE(client.closed_by_peer());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(capture.events_with_message("closing connection: protocol-detection read timed out").size(), 1u);
}

TEST(ConnectionGuard, AnswersAHeadThatTricklesInPastItsLimitWith408AndCloses) {
  TestServer server(test_handler(), ServerOptions{.idle_timeout = 10s, .timings = {.head_limit = 300ms}});
  Client client(server.port());
  const auto start = std::chrono::steady_clock::now();
  client.send("GET /echo HTTP/1.1\r\n");
  // Each line re-arms the idle guard; none of them extends the head's limit.
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(100ms);
    client.send("X-Slow-" + std::to_string(i) + ": 1\r\n");
  }
  std::string pending;
  auto refused = read_response(client, pending);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 408u);
  EXPECT_EQ(refused->headers["connection"], "close");
  EXPECT_TRUE(client.closed_by_peer());
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 2s);
}

TEST(ConnectionGuard, StartsTheHeadClockAtTheFirstByteNotAtTheIdleWait) {
  // The head limit leaves a loaded machine room between the two writes of the split head.
  TestServer server(test_handler(), ServerOptions{.idle_timeout = 10s, .timings = {.head_limit = 600ms}});
  Client client(server.port());
  std::string pending;
  client.send("GET /nostatus HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(read_response(client, pending));
  std::this_thread::sleep_for(800ms);  // idle between requests, longer than the head limit
  client.send("GET /nostatus HTTP/1.1\r\n");
  std::this_thread::sleep_for(50ms);  // a head split in two writes, within its limit
  client.send("Host: x\r\n\r\n");
  auto second = read_response(client, pending);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200u);
  EXPECT_EQ(second->body, "implicit");
}

}  // namespace
}  // namespace vorel::platform::http::testing
