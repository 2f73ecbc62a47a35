// The request pipeline and dispatcher through real HTTP: ids, refusals in check order, admission
// under the in-flight limit, failures of handlers, streamed reads.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <thread>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

using namespace std::chrono_literals;

std::string config_text(const std::string& extra = {}) {
  return demo_config_text("127.0.0.1:0", "log: {level: info}\n" + extra);
}

struct Started {
  std::unique_ptr<ServerProcess> process;
  std::string address;
};

// Starts the server with the scripted engine (see seam_server_main.cpp).
Started start(const std::string& config) {
  Started started{std::make_unique<ServerProcess>(std::vector<std::string>{"-c", write_temp_file("config.yaml", config)},
                                                  std::vector<std::string>{}, VOREL_SEAM_SERVER_BINARY),
                  {}};
  auto address = started.process->wait_for_listening();
  EXPECT_TRUE(address.has_value()) << started.process->stderr_text();
  started.address = address.value_or("");
  return started;
}

const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

TEST(RequestPipeline, GivesEveryAnswerARequestIdAndAnOperationId) {
  auto server = start(config_text());
  const std::string id_128(128, 'r');
  struct IdCase {
    std::vector<std::string> headers;
    const char* target;
    std::string expected_id;
  };
  const IdCase cases[] = {
      {{}, "/health", "1"},
      {{}, "/nowhere", "2"},                                   // 404 answers carry them too
      {{"x-request-id: " + std::string(129, 'x')}, "/health", "3"},  // too long: replaced, counter moves on
      {{"x-request-id: " + id_128}, "/demo/Products", id_128},       // kept unchanged
      {{"x-request-id: caller-1"}, "/demo/Throw", "caller-1"},
      {{}, "/demo/Products", "4"},
  };
  std::string previous_operation;
  for (const auto& [headers, target, expected_id] : cases) {
    SCOPED_TRACE(target);
    auto reply = http_request(server.address, "GET", target, headers);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->headers["x-request-id"], expected_id);
    const std::string operation = reply->headers["x-vorel-operation-id"];
    EXPECT_TRUE(std::regex_match(operation, uuid_v4)) << operation;
    EXPECT_NE(operation, previous_operation);
    previous_operation = operation;
  }
}

TEST(RequestPipeline, GivesTheHttpLayersOwnRefusalsTheJsonErrorAndTheIds) {
  auto server = start(config_text());
  struct Refusal {
    const char* name;
    std::string request;
    int status;
    std::string body;
  };
  const Refusal cases[] = {
      {"bad request line", "GARBAGE\r\n\r\n", 400,
       R"({"error":{"code":"BadRequest","message":"the request is not well-formed HTTP/1.1"}})"},
      {"NUL in a header", std::string("GET /demo HTTP/1.1\r\nHost: h\r\nX-A: a\0b\r\n\r\n", 41), 400,
       R"({"error":{"code":"BadRequest","message":"the request is not well-formed HTTP/1.1"}})"},
      {"bare CR in a header", "GET /demo HTTP/1.1\r\nHost: h\r\nX-A: a\rb\r\n\r\n", 400,
       R"({"error":{"code":"BadRequest","message":"the request is not well-formed HTTP/1.1"}})"},
      {"oversized head", "GET /demo HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431,
       R"({"error":{"code":"RequestHeaderFieldsTooLarge","message":"the request head is too large"}})"},
  };
  std::string previous_id;
  for (const auto& [name, request, status, body] : cases) {
    SCOPED_TRACE(name);
    auto reply = raw_exchange(server.address, request);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, body);
    EXPECT_EQ(reply->headers["content-type"], "application/json;odata.metadata=minimal");
    EXPECT_TRUE(std::regex_match(reply->headers["x-vorel-operation-id"], uuid_v4)) << reply->headers["x-vorel-operation-id"];
    const std::string id = reply->headers["x-request-id"];
    EXPECT_TRUE(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) << id;
    EXPECT_NE(id, previous_id);
    previous_id = id;
  }
}

TEST(RequestPipeline, RefusesBadBodyFramingAndALongDeclaredBodyAtOnce) {
  auto server = start(config_text());
  struct Refusal {
    const char* name;
    std::string request;
    int status;
    std::string body;
  };
  const Refusal cases[] = {
      {"malformed chunk size",
       "POST /demo/Products HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
       400, R"({"error":{"code":"BadRequest","message":"the request body's chunked framing is malformed"}})"},
      // The body is announced and never sent: the answer and the close must not wait for it.
      {"declared length over the limit",
       "POST /demo/Products HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nContent-Length: 20000000\r\n\r\n",
       413, R"({"error":{"code":"PayloadTooLarge","message":"the request body exceeds 16777216 bytes"}})"},
      {"no Host", "GET /demo/Products HTTP/1.1\r\n\r\n", 400,
       R"({"error":{"code":"BadRequest","message":"the request is not well-formed HTTP/1.1"}})"},
      {"Transfer-Encoding not ending in chunked",
       "POST /demo/Products HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", 400,
       R"({"error":{"code":"BadRequest","message":"the request is not well-formed HTTP/1.1"}})"},
  };
  for (const auto& [name, request, status, body] : cases) {
    SCOPED_TRACE(name);
    const auto sent = std::chrono::steady_clock::now();
    auto reply = raw_exchange(server.address, request);  // reads until the server closes
    ASSERT_TRUE(reply.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, body);
    EXPECT_EQ(reply->headers["connection"], "close");
  }
}

TEST(RequestPipeline, AnswersAHeadThatTricklesInFor30SecondsWith408AndCloses) {
  auto server = start(config_text());
  // One header line every two seconds keeps the connection from looking idle, and never ends
  // the head; the head's limit runs from its first byte all the same.
  std::vector<std::string> pieces = {"GET /demo/Products HTTP/1.1\r\nHost: h\r\n"};
  for (int i = 0; i < 25; ++i) pieces.push_back("X-Slow-" + std::to_string(i) + ": 1\r\n");
  const auto started = std::chrono::steady_clock::now();
  auto reply = raw_exchange(server.address, pieces, 2s);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 408);
  EXPECT_EQ(reply->body, R"({"error":{"code":"RequestTimeout","message":"the request head did not arrive in time"}})");
  EXPECT_EQ(reply->headers["connection"], "close");
  EXPECT_FALSE(reply->headers["x-request-id"].empty());
  EXPECT_GE(waited, 29s);
  EXPECT_LT(waited, 40s);
}

TEST(RequestPipeline, RefusesServiceRequestsInCheckOrder) {
  auto server = start(config_text());
  struct Refusal {
    const char* method;
    const char* target;
    std::vector<std::string> headers;
    std::string body;
    int status;
    std::string body_text;  // expected in the reply body
  };
  const Refusal cases[] = {
      {"TRACE", "/demo/Products", {}, "", 405, R"({"error":{"code":"MethodNotAllowed","message":"TRACE is not served"}})"},
      {"get", "/demo/Products", {}, "", 405, R"("message":"get is not served")"},
      {"POST", "/demo/Products", {"OData-Version: 4.1"}, "{}", 400,
       R"({"error":{"code":"UnsupportedVersion","message":"OData-Version 4.1 is not supported; this service speaks 4.0 and 4.01"}})"},
      // The version check comes before the method check.
      {"TRACE", "/demo/Products", {"OData-MaxVersion: 3.0"}, "", 400,
       R"("message":"OData-MaxVersion 3.0: the service speaks 4.0 and 4.01 only")"},
      {"POST", "/demo/Products", {}, "{}", 415,
       R"({"error":{"code":"UnsupportedMediaType","message":"the request has a body and no Content-Type"}})"},
      {"POST", "/demo/Products", {"Content-Type:   "}, "x", 415, R"("code":"UnsupportedMediaType")"},
      {"POST", "/demo/Products", {"Content-Type: text/plain"}, "\xff", 400,
       R"({"error":{"code":"BadRequest","message":"the request body is not UTF-8"}})"},
      {"PUT", "/demo", {"Content-Type: application/json"}, "{}", 405,
       R"({"error":{"code":"MethodNotAllowed","message":"the service document is read-only"}})"},
      {"GET", "/demo/%24batch", {}, "", 405, R"("message":"$batch takes POST")"},
      {"POST", "/demo/$batch", {"Content-Type: multipart/mixed; boundary=x"}, "--x--", 501, R"("code":"NotImplemented")"},
      {"POST", "/demo/$batch", {"Content-Type: text/plain"}, "x", 415, R"("message":"a batch is application/json")"},
  };
  for (const auto& [method, target, headers, body, status, body_text] : cases) {
    SCOPED_TRACE(std::string(method) + " " + target);
    auto reply = http_request(server.address, method, target, headers, body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
    EXPECT_NE(reply->body.find(body_text), std::string::npos) << reply->body;
    EXPECT_EQ(reply->headers["odata-version"], "4.01");
  }
  auto head = http_request(server.address, "HEAD", "/demo/Products");
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 405);
  EXPECT_EQ(head->headers["allow"], "GET, POST, PATCH, PUT, DELETE, OPTIONS");
  auto batch = http_request(server.address, "PATCH", "/demo/$batch", {"Content-Type: application/json"}, "{}");
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->headers["allow"], "POST, OPTIONS");
}

TEST(RequestPipeline, RefusesABodyOverTheLimitBeforeReadingIt) {
  auto server = start(config_text());
  // The client waits for "100 Continue", so it never sends the 16 MiB it announced.
  auto reply = http_request(server.address, "POST", "/demo/Products",
                            {"Content-Type: application/json", "Content-Length: 16777217", "Expect: 100-continue"});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 413);
  EXPECT_EQ(reply->body, R"({"error":{"code":"PayloadTooLarge","message":"the request body exceeds 16777216 bytes"}})");
}

TEST(RequestPipeline, HandsWritesAndReadsToTheEngineWithTheirTargets) {
  auto server = start(config_text());
  struct Handed {
    const char* method;
    const char* target;
    std::vector<std::string> headers;
    std::string body;
    int status;
    std::string reply_body;
  };
  const Handed cases[] = {
      {"POST", "/demo/Products", {"Content-Type: application/json"}, "{\"a\":1}", 200, "write /Products body={\"a\":1}"},
      {"MERGE", "/demo/Products(1)", {"Content-Type: application/json"}, "{}", 200, "write /Products(1) body={}"},
      {"DELETE", "/demo/Products(1)", {}, "", 200, "write /Products(1)"},
      {"GET", "/demo/Products?vorel.explain=TRUE&$top=1", {}, "", 200, "read /Products?$top=1"},
      {"GET", "/demo/Products?vorel.explain=false", {}, "", 200, "read /Products"},
      {"GET", "/demo/Pages", {}, "", 200, "one,two,three"},
      {"GET", "/demo", {}, "", 200, "root /"},
      {"GET", "/demo/$metadata", {}, "", 200, "root /$metadata"},
      {"GET", "/demo/$METADATA?$format=json", {}, "", 200, "root /$METADATA?$format=json"},
      {"POST", "/demo/%24batch", {"Content-Type: Application/JSON; charset=utf-8"}, "{}", 200, "batch /%24batch body={}"},
      {"GET", "/vocabularies/Vorel.Data.V1.xml", {}, "", 200, "vocabulary"},
      {"GET", "/vocabularies/Vorel.Data.V1", {}, "", 404, "no resource at /vocabularies/Vorel.Data.V1"},
  };
  for (const auto& [method, target, headers, body, status, reply_body] : cases) {
    SCOPED_TRACE(std::string(method) + " " + target);
    auto reply = http_request(server.address, method, target, headers, body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
    EXPECT_NE(reply->body.find(reply_body), std::string::npos) << reply->body;
  }
  auto options = http_request(server.address, "OPTIONS", "/demo/$metadata");
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->status, 204);
  EXPECT_EQ(options->headers["allow"], "GET, OPTIONS");
  EXPECT_EQ(options->headers["odata-version"], "4.01");
  EXPECT_EQ(options->headers["vary"], "Accept, Prefer, OData-MaxVersion, Vorel-Context");
}

TEST(RequestPipeline, ServesEveryPathBelowARootOfSlash) {
  auto server = start("listen: 127.0.0.1:0\nlog: {level: info}\nservices:\n  demo:\n    root: /\n"
                      "    datasources: [datasources]\ndatabases:\n  main:\n    kind: memory\n");
  struct Served {
    const char* method;
    const char* target;
    std::vector<std::string> headers;
    int status;
    std::string reply_body;
  };
  const Served cases[] = {
      {"GET", "/Products", {}, 200, "read /Products"},
      {"GET", "/Products(1)?$select=Name", {}, 200, "read /Products(1)?$select=Name"},
      {"POST", "/Products", {"Content-Type: application/json"}, 200, "write /Products body={}"},
      {"GET", "/", {}, 200, "root /"},
      {"GET", "/$metadata", {}, 200, "root /$metadata"},
      {"GET", "/health", {}, 200, R"({"status":"ok"})"},  // the health routes come before the service
      {"GET", "/vocabularies/Vorel.Data.V1.xml", {}, 200, "vocabulary"},
  };
  for (const auto& [method, target, headers, status, reply_body] : cases) {
    SCOPED_TRACE(std::string(method) + " " + target);
    auto reply = http_request(server.address, method, target, headers, std::string(method) == "POST" ? "{}" : "");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
    EXPECT_NE(reply->body.find(reply_body), std::string::npos) << reply->body;
  }
}

TEST(RequestPipeline, TurnsHandlerFailuresIntoTheFailureReplyAndKeepsServing) {
  auto server = start(config_text());
  const std::string failed = R"({"error":{"code":"InternalError","message":"the request failed"}})";
  struct Failure {
    const char* method;
    const char* target;
    std::string body;
    std::string event;
    std::string cause;  // the exception's text, logged with the event
  };
  const Failure cases[] = {
      {"DELETE", "/demo/Throw", failed, "a request task failed", ""},  // thrown on the request pool
      {"GET", "/demo/Panic", failed, "a request handler panicked",     // thrown on the runtime thread
       "label lookup failed on purpose"},
      {"GET", "/demo/FailEarly",
       R"({"error":{"code":"InternalError","message":"the request failed before its response started"}})", "", ""},
  };
  for (const auto& [method, target, body, event, cause] : cases) {
    SCOPED_TRACE(target);
    auto reply = http_request(server.address, method, target);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, body);
    EXPECT_FALSE(reply->headers["x-request-id"].empty());
    if (!event.empty()) {
      EXPECT_TRUE(server.process->wait_for_stderr(event));
    }
    if (!cause.empty()) {
      EXPECT_TRUE(server.process->wait_for_stderr(cause));
    }
    auto after = http_request(server.address, "GET", "/health");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, 200);
  }
  EXPECT_TRUE(server.process->wait_for_stderr(R"("message":"request")"));
}

TEST(RequestPipeline, WaitsForAnInFlightPermitUpToTheDeadlineThenAnswersBusy) {
  auto server = start(config_text("limits: {max_in_flight: 1, request_deadline_ms: 300}\n"));
  auto slow = std::async(std::launch::async, [&] { return http_request(server.address, "GET", "/demo/Slow"); });
  std::this_thread::sleep_for(300ms);  // the slow read holds the only permit
  const auto asked = std::chrono::steady_clock::now();
  auto busy = http_request(server.address, "POST", "/demo/Products", {"Content-Type: application/json"}, "{}");
  const auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->body,
            R"({"error":{"code":"ServiceBusy","message":"the server is already serving 1 requests; try again shortly"}})");
  EXPECT_EQ(busy->headers["retry-after"], "1");
  EXPECT_GE(waited, 250ms);
  // Health answers are never held back by the limit.
  auto health = http_request(server.address, "GET", "/health");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->status, 200);
  auto slow_reply = slow.get();
  ASSERT_TRUE(slow_reply.has_value());
  EXPECT_EQ(slow_reply->status, 200);
  auto after = http_request(server.address, "GET", "/demo/Products");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 200);
}

TEST(RequestPipeline, AnswersCorsPreflightsAndStampsAllowedOrigins) {
  auto server = start(config_text(
      "cors: {allowed_origins: ['https://app.example'], max_age_seconds: 90, extra_allowed_headers: [X-Extra]}\n"
      "auth: {kind: dev-headers}\n"));
  auto preflight = http_request(server.address, "OPTIONS", "/anywhere",
                                {"Origin: https://app.example", "Access-Control-Request-Method: POST"});
  ASSERT_TRUE(preflight.has_value());
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->body, "");
  EXPECT_EQ(preflight->headers["access-control-allow-methods"], "GET, POST, PATCH, PUT, DELETE, OPTIONS");
  EXPECT_TRUE(preflight->headers["access-control-allow-headers"].ends_with("X-Vorel-User, X-Vorel-Roles, X-Extra"));
  EXPECT_EQ(preflight->headers["access-control-max-age"], "90");
  EXPECT_EQ(preflight->headers["access-control-allow-origin"], "https://app.example");
  EXPECT_FALSE(preflight->headers["x-vorel-operation-id"].empty());
  EXPECT_EQ(preflight->headers.count("access-control-allow-credentials"), 0u);

  // An origin that differs in letter case only is not allowed: no CORS headers, and the OPTIONS
  // request goes to the dispatcher like any other.
  auto other = http_request(server.address, "OPTIONS", "/demo/$batch",
                            {"Origin: https://APP.example", "Access-Control-Request-Method: POST"});
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->status, 204);
  EXPECT_EQ(other->headers["allow"], "POST, OPTIONS");
  EXPECT_EQ(other->headers.count("access-control-allow-origin"), 0u);

  auto signed_in = http_request(server.address, "POST", "/demo/Products",
                                {"Origin: https://app.example", "X-Vorel-User: ada", "Content-Type: application/json"}, "{}");
  ASSERT_TRUE(signed_in.has_value());
  EXPECT_EQ(signed_in->body, "write /Products body={} user=ada");
  EXPECT_EQ(signed_in->headers["access-control-allow-origin"], "https://app.example");
  EXPECT_EQ(signed_in->headers["vary"], "Accept, Prefer, OData-MaxVersion, X-Vorel-User, X-Vorel-Roles, Vorel-Context, Origin");
  // The description needs a signed-in caller once the authenticator can name one.
  auto anonymous = http_request(server.address, "GET", "/demo/$metadata");
  ASSERT_TRUE(anonymous.has_value());
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_NE(anonymous->body.find("sign in to read the description of this service"), std::string::npos);
}

}  // namespace
}  // namespace vorel::server::testing
