// End-to-end: a streamed read through real HTTP that the client stops taking is cut after the
// statement timeout and counted; a failure after the first page ends the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

struct Started {
  std::unique_ptr<ServerProcess> process;
  std::string address;
};

// Starts the server with the scripted engine (see seam_server_main.cpp).
Started start(const std::string& extra) {
  const std::string config = demo_config_text("127.0.0.1:0", "log: {level: info}\n" + extra);
  Started started{std::make_unique<ServerProcess>(std::vector<std::string>{"-c", write_temp_file("config.yaml", config)},
                                                  std::vector<std::string>{}, VOREL_SEAM_SERVER_BINARY),
                  {}};
  auto address = started.process->wait_for_listening();
  EXPECT_TRUE(address.has_value()) << started.process->stderr_text();
  started.address = address.value_or("");
  return started;
}

// A client connection with a small receive buffer, so that a client that stops reading stalls
// the server after little data.
class SlowClient {
 public:
  explicit SlowClient(const std::string& address) {
    const auto colon = address.rfind(':');
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
    ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
  }
  ~SlowClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  // Reads until `text` has arrived; false when the connection ends first.
  bool read_until(const std::string& text) {
    std::string all;
    char buffer[1024];
    while (all.find(text) == std::string::npos) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      all.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  // Closes with unread data, which resets the connection at once.
  void close_now() {
    ::close(fd_);
    fd_ = -1;
  }
  bool send(const std::string& text) { return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); }
  // Reads until the server closes the connection.
  std::string read_to_close() {
    std::string all;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return all;
      all.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

constexpr std::string_view cut_warning =
    "the client accepted no bytes of a streamed response for the statement timeout; cut";

TEST(StreamedReadProcess, AClientThatStopsReadingIsCutAfterTheStatementTimeoutAndCounted) {
  auto server = start("limits: {statement_timeout_ms: 300}\nhealth: {metrics_on_service_port: true}\n");
  ASSERT_TRUE(server.process->wait_for_stderr("server built"));
  SlowClient client(server.address);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send("GET /demo/Endless HTTP/1.1\r\nHost: test\r\n\r\n"));
  // The client reads nothing until the server has given up on it.
  ASSERT_TRUE(server.process->wait_for_stderr(std::string(cut_warning)));
  const std::string log = server.process->stderr_text();
  EXPECT_NE(log.find(R"("stalled_ms":"300")"), std::string::npos) << log;

  const std::string received = client.read_to_close();
  ASSERT_TRUE(received.starts_with("HTTP/1.1 200")) << received.substr(0, 200);
  EXPECT_GT(received.size(), std::size_t{65536});     // the pages queued before the cut still arrive
  EXPECT_FALSE(received.ends_with("0\r\n\r\n"));     // but the body never completes

  // The server goes on serving, and the cut is counted under the service's name.
  const auto metrics = http_request(server.address, "GET", "/metrics");
  ASSERT_TRUE(metrics.has_value());
  EXPECT_EQ(metrics->status, 200) << metrics->body;
  EXPECT_NE(metrics->body.find("vorel_dezedor_http_server_stream_cuts_total{vorel_dezedor_service=\"demo\"} 1\n"),
            std::string::npos)
      << metrics->body;
}

TEST(StreamedReadProcess, AClientThatGoesAwayEndsTheReadAtOnceWithoutACut) {
  // One request at a time, and a statement timeout far longer than the test: the second request
  // is admitted only once the first read has given its permit back.
  auto server = start("limits: {max_in_flight: 1, statement_timeout_ms: 60000}\n");
  ASSERT_TRUE(server.process->wait_for_stderr("server built"));
  {
    SlowClient client(server.address);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /demo/Endless HTTP/1.1\r\nHost: test\r\n\r\n"));
    ASSERT_TRUE(client.read_until("\r\n\r\n"));
    client.close_now();
  }
  const auto started = std::chrono::steady_clock::now();
  const auto next = http_request(server.address, "GET", "/demo/Pages");
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->status, 200) << next->body;
  EXPECT_EQ(next->body, "one,two,three");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(server.process->stderr_text().find(std::string(cut_warning)), std::string::npos);
}

TEST(StreamedReadProcess, AFailureAfterTheFirstPageEndsTheConnectionAfterThatPage) {
  auto server = start("");
  ASSERT_TRUE(server.process->wait_for_stderr("server built"));
  SlowClient client(server.address);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send("GET /demo/FailLate HTTP/1.1\r\nHost: test\r\n\r\n"));
  const std::string received = client.read_to_close();
  EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received;
  EXPECT_NE(received.find("first page,"), std::string::npos) << received;
  EXPECT_FALSE(received.ends_with("0\r\n\r\n")) << received;
  ASSERT_TRUE(server.process->wait_for_stderr("a streamed response failed after its first page; ending the connection"));
  const std::string log = server.process->stderr_text();
  EXPECT_NE(log.find(R"("error":"502 BadGateway: the source broke off")"), std::string::npos) << log;
  EXPECT_EQ(log.find(std::string(cut_warning)), std::string::npos) << log;
}

}  // namespace
}  // namespace vorel::server::testing
