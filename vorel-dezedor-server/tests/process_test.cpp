// End-to-end tests of the serving process: the real executable on 127.0.0.1 port 0.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

using namespace std::chrono_literals;

std::string config_text(const std::string& extra = {}, const std::string& service_extra = {}) {
  return demo_config_text("127.0.0.1:0", extra, service_extra);
}

struct Started {
  std::unique_ptr<ServerProcess> process;
  std::string address;
};

Started start(const std::string& config, const std::vector<std::string>& extra_args = {},
              const std::vector<std::string>& env = {}) {
  std::vector<std::string> args{"-c", write_temp_file("config.yaml", config)};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  Started started{std::make_unique<ServerProcess>(args, env), {}};
  auto address = started.process->wait_for_listening();
  EXPECT_TRUE(address.has_value()) << started.process->stderr_text();
  started.address = address.value_or("");
  return started;
}

TEST(ServerProcess, PrintsTheListeningLineWithThePortTheSystemPicked) {
  auto server = start(config_text());
  const std::regex line(R"(^vorel-dezedor-server listening on http://127\.0\.0\.1:([0-9]+) \(service root /demo\)\n$)");
  std::smatch match;
  const std::string out = server.process->stdout_text();
  ASSERT_TRUE(std::regex_match(out, match, line)) << out;
  EXPECT_NE(match[1].str(), "0");
  EXPECT_TRUE(server.process->wait_for_stderr("\"message\":\"server built\""));
  EXPECT_NE(server.process->stderr_text().find("\"listen\":\"" + server.address + "\""), std::string::npos);
}

TEST(ServerProcess, PrintsEveryRootWhenSeveralServicesAreServed) {
  auto server = start(
      "listen: 127.0.0.1:0\nservices:\n  c: {datasources: [c]}\n  a: {root: /x, datasources: [a]}\n"
      "  b: {datasources: [b]}\ndatabases: {main: {kind: memory}}\n");
  EXPECT_NE(server.process->stdout_text().find("(service roots /x, /b, /c)\n"), std::string::npos)
      << server.process->stdout_text();
}

struct RouteCase {
  const char* method;
  const char* target;
  int status;
  const char* body;
};

TEST(ServerProcess, AnswersHealthAndRefusesWhatNoServiceServes) {
  auto server = start(config_text());
  const std::string not_found =
      R"({"error":{"code":"NotFound","message":"no resource at /elsewhere; the service root is http://)" +
      server.address + R"(/demo"}})";
  const RouteCase cases[] = {
      {"GET", "/health", 200, R"({"status":"ok"})"},
      {"GET", "/health/ready", 200, R"({"status":"ready"})"},
      {"HEAD", "/health", 200, ""},
      {"GET", "/elsewhere", 404, not_found.c_str()},
      // The demo service has no definitions, so the service build refuses it.
      {"GET", "/demo/Products", 503,
       R"({"error":{"code":"ServiceUnavailable","message":"the service `demo` was not built at start-up; the server )"
       R"(log says what to change"}})"},
  };
  for (const auto& [method, target, status, body] : cases) {
    SCOPED_TRACE(std::string(method) + " " + target);
    auto reply = http_request(server.address, method, target);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, body);
  }
  // Liveness on the service port adds the uptime in seconds with one decimal.
  auto live = http_request(server.address, "GET", "/healthz");
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->status, 200);
  EXPECT_TRUE(std::regex_match(live->body, std::regex(R"(\{"status":"ok","uptime_s":[0-9]+\.[0-9]\})"))) << live->body;
  auto error = http_request(server.address, "GET", "/elsewhere");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->headers["content-type"], "application/json;odata.metadata=minimal");
  EXPECT_EQ(error->headers["odata-version"], "4.01");
}

TEST(ServerProcess, StopsInOrderOnTheFirstSignal) {
  auto server = start(config_text());
  server.process->send_signal(SIGTERM);
  EXPECT_EQ(server.process->wait_for_exit(), 0);
  const std::string log = server.process->stderr_text();
  const std::vector<std::string> in_order = {
      R"("message":"shutdown signal: not ready","ready_delay_seconds":0)",
      R"("message":"shutting down: draining requests in flight","grace_seconds":30,"in_flight":0)",
      R"("message":"drain summary","in_flight_at_start":0,"completed":0,"cut":0)",
      R"("message":"stopped")"};
  std::size_t at = 0;
  for (const std::string& text : in_order) {
    const auto found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << "\n" << log;
    at = found;
  }
}

TEST(ServerProcess, ReportsNotReadyDuringTheReadyDelayAndExitsAtOnceOnASecondSignal) {
  auto server = start(config_text("shutdown:\n  ready_delay_seconds: 30\n"));
  server.process->send_signal(SIGINT);
  ASSERT_TRUE(server.process->wait_for_stderr("shutdown signal: not ready"));
  auto ready = http_request(server.address, "GET", "/health/ready");
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->status, 503);
  EXPECT_EQ(ready->body, R"({"status":"unavailable","reason":"shutting down"})");
  auto live = http_request(server.address, "GET", "/health");
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->status, 200);

  server.process->send_signal(SIGINT);
  EXPECT_EQ(server.process->wait_for_exit(5s), 0);
  const std::string log = server.process->stderr_text();
  EXPECT_NE(log.find("second signal: exiting at once"), std::string::npos);
  EXPECT_EQ(log.find("drain summary"), std::string::npos);
  EXPECT_EQ(log.find("\"stopped\""), std::string::npos);
}

struct ExitCase {
  std::vector<std::string> args;
  int code;
  const char* stdout_has;
  const char* stderr_has;
};

TEST(ServerProcess, CommandLineExitCodes) {
  const std::string two_services = write_temp_file(
      "two.yaml", "services:\n  a: {datasources: []}\n  b: {datasources: []}\ndatabases: {main: {kind: memory}}\n");
  const ExitCase cases[] = {
      {{"--version"}, 0, "vorel-dezedor-server 0.3.69\n", ""},
      {{"-h"}, 0, "--public-url <URL>", ""},
      {{"-c", "/nonexistent/config.yaml"}, 2, "", "/nonexistent/config.yaml: No such file or directory"},
      {{"--frobnicate"}, 2, "", "unexpected argument '--frobnicate'"},
      {{"-c", two_services, "--public-url", "http://example.test/odata"},
       2,
       "",
       "--public-url sets the root URL of the one service; this configuration has several: set `public_url` in "
       "each service instead\n"},
      {{"-c", two_services, "--check", "--listen", "no-such-host.invalid:80"}, 2, "", "listen no-such-host.invalid:80: "},
  };
  for (const auto& [args, code, stdout_has, stderr_has] : cases) {
    SCOPED_TRACE(args.front());
    ServerProcess process(args);
    EXPECT_EQ(process.wait_for_exit(), code);
    EXPECT_NE(process.stdout_text().find(stdout_has), std::string::npos) << process.stdout_text();
    EXPECT_NE(process.stderr_text().find(stderr_has), std::string::npos) << process.stderr_text();
  }
}

TEST(ServerProcess, ABusyAddressFailsWithExitCodeOneAndNoListeningLine) {
  auto first = start(config_text());
  ServerProcess second({"-c", write_temp_file("config.yaml", config_text()), "--listen", first.address});
  EXPECT_EQ(second.wait_for_exit(), 1);
  EXPECT_EQ(second.stdout_text(), "");
  EXPECT_NE(second.stderr_text().find("listen " + first.address + ": Address already in use"), std::string::npos)
      << second.stderr_text();
}

TEST(ServerProcess, PublicUrlOverrideReplacesTheConfiguredOne) {
  auto server = start(config_text(), {"--public-url", "https://example.test/odata"});
  auto reply = http_request(server.address, "GET", "/nowhere");
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->body.find("the service root is https://example.test/odata"), std::string::npos) << reply->body;
}

TEST(ServerProcess, ServesHealthOnItsOwnListenerWhenAPortIsGiven) {
  auto server = start(config_text(), {}, {"VOREL_HEALTH_PORT=0"});
  ASSERT_TRUE(server.process->wait_for_stderr("server built"));
  const std::regex health(R"re("health_listener":"Some\((127\.0\.0\.1:[0-9]+)\)")re");
  std::smatch match;
  const std::string log = server.process->stderr_text();
  ASSERT_TRUE(std::regex_search(log, match, health)) << log;
  auto ops = http_request(match[1].str(), "GET", "/readyz");
  ASSERT_TRUE(ops.has_value());
  EXPECT_EQ(ops->status, 200);
  auto on_service_port = http_request(server.address, "GET", "/health");
  ASSERT_TRUE(on_service_port.has_value());
  EXPECT_EQ(on_service_port->status, 404);
}

TEST(ServerProcess, ReloadsOnHangupAndKeepsServingWhenTheNewConfigurationFails) {
  const std::string path = write_temp_file("config.yaml", config_text());
  ServerProcess process({"-c", path});
  auto address = process.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << process.stderr_text();

  std::ofstream(path) << config_text({}, "    public_url: https://reloaded.test/demo\n");
  // Keep the port: a reload re-reads the file but serves on the same listener.
  process.send_signal(SIGHUP);
  ASSERT_TRUE(process.wait_for_stderr("reload: the new service is serving; requests in flight finish on the old one"))
      << process.stderr_text();
  auto reply = http_request(*address, "GET", "/nowhere");
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->body.find("https://reloaded.test/demo"), std::string::npos) << reply->body;

  std::ofstream(path) << "services: [broken\n";
  process.send_signal(SIGHUP);
  ASSERT_TRUE(process.wait_for_stderr("reload failed: the running service is unchanged")) << process.stderr_text();
  auto after = http_request(*address, "GET", "/nowhere");
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after->body.find("https://reloaded.test/demo"), std::string::npos);

  process.send_signal(SIGTERM);
  EXPECT_EQ(process.wait_for_exit(), 0);
}

TEST(ServerProcess, SpeaksHttp2WithPriorKnowledgeOnTheSameListener) {
  auto server = start(config_text());
  const std::string command = "curl -s --max-time 10 --http2-prior-knowledge -o - -w ' %{http_version}' http://" +
                              server.address + "/health";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  EXPECT_EQ(std::string(buffer, n), R"({"status":"ok"} 2)");
}

struct RefusedConfig {
  std::string text;
  std::string message;
};

TEST(ServerProcess, RefusesABadConfigurationWithItsPathAndExitCodeTwo) {
  const std::string sound = "services:\n  demo: {datasources: []}\ndatabases: {main: {kind: memory}}\n";
  const RefusedConfig cases[] = {
      {sound + "disable_update_check: yes\n",
       "disable_update_check: invalid type: string \"yes\", expected a boolean at line 4 column 23"},
      {"services: {}\ndatabases: {main: {kind: memory}}\n", "services: name at least one service"},
      {"services:\n  demo: {datasources: [], database: other}\ndatabases: {main: {kind: memory}}\n",
       "services.demo.database: `other` is not a configured database"},
      {sound + "limits: {max_connections: 0}\n", "limits.max_connections: must be at least 1"},
      {sound + "auth: {kind: jwt}\n", "auth: kind jwt requires exactly one of jwt or issuers"},
      {sound + "jobs:\n  nightly:\n", "jobs.nightly: missing field `state` at line 5 column 3"},
      {sound + "listen: \"\xff\"\n", "stream did not contain valid UTF-8"},
      {"services:\n  demo: {datasources: [], root: '/demo?x'}\ndatabases: {main: {kind: memory}}\n",
       "services.demo.root: `/demo?x` must not contain `?` or `#`"},
      {"services:\n  demo: {datasources: [], root: /healthz}\ndatabases: {main: {kind: memory}}\n",
       "services.demo.root: `/healthz` is taken by the server's own `/healthz` route; the health, metrics and "
       "vocabulary paths (/health, /healthz, /readyz, /shapes, /metrics, /vocabularies/Vorel.Data.V1) cannot be "
       "service roots"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(message);
    const std::string path = write_temp_file("bad.yaml", text);
    ServerProcess process({"-c", path});
    EXPECT_EQ(process.wait_for_exit(), 2);
    EXPECT_EQ(process.stderr_text(), path + ": " + message + "\n");
    EXPECT_EQ(process.stdout_text(), "");
  }
}

// The configuration is read only from a regular file of at most 16 MiB: a device, a FIFO or
// anything longer is refused at once with exit code 2 and the path, never read until memory
// runs out or waited on for ever.
TEST(ServerProcess, RefusesAConfigurationThatIsNoRegularFileOrTooLong) {
  const std::string dir = std::filesystem::path(write_temp_file("sound.yaml", "")).parent_path().string();
  const std::string fifo = dir + "/config.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir + "/huge.yaml";
  std::ofstream(huge) << "services: {}\n";
  std::filesystem::resize_file(huge, (16U << 20) + 1);  // sparse: takes no room on disk
  const RefusedConfig cases[] = {
      {"/dev/zero", "/dev/zero: not a regular file"},
      {fifo, fifo + ": not a regular file"},
      {huge, huge + ": longer than 16777216 bytes"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    const auto started = std::chrono::steady_clock::now();
    ServerProcess process({"-c", path});
    EXPECT_EQ(process.wait_for_exit(5s), 2);
    EXPECT_EQ(process.stderr_text(), message + "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
}

TEST(ServerProcess, AReloadThatChangesListenSaysItNeedsARestartAndKeepsTheListener) {
  const std::string path = write_temp_file("config.yaml", config_text());
  ServerProcess process({"-c", path});
  auto address = process.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << process.stderr_text();

  std::ofstream(path) << demo_config_text("127.0.0.1:1");
  process.send_signal(SIGHUP);
  ASSERT_TRUE(process.wait_for_stderr("reload: the new service is serving")) << process.stderr_text();
  EXPECT_NE(process.stderr_text().find("reload: `listen` changed from 127.0.0.1:0 to 127.0.0.1:1; the server keeps "
                                       "listening on 127.0.0.1:0 until it is restarted"),
            std::string::npos)
      << process.stderr_text();
  auto reply = http_request(*address, "GET", "/health");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);

  process.send_signal(SIGTERM);
  EXPECT_EQ(process.wait_for_exit(), 0);
}

// An interrupt while the server is still starting (here: waiting to read a stream store's root
// from a FIFO nobody writes) ends it at once with a line that says so, not after start-up.
TEST(ServerProcess, AnInterruptDuringStartUpEndsTheProcessAtOnce) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const std::string dir = std::filesystem::path(write_temp_file("unused", "")).parent_path().string();
    const std::string fifo = dir + "/root.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ServerProcess process({"-c", write_temp_file("config.yaml", config_text("stream_stores:\n  s: {root_file: " +
                                                                            fifo + "}\n"))});
    // Wait until the server has the FIFO open for reading: a non-blocking open for writing fails
    // with ENXIO until then. The write end stays open, so its read blocks instead of seeing the end.
    int writer = -1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(writer, 0) << "the server never opened the stream store's root; " << process.stderr_text();
    // The start-up is blocked on the FIFO: it prints no listening line.
    EXPECT_EQ(process.stdout_text(), "");
    const auto sent = std::chrono::steady_clock::now();
    process.send_signal(signal_number);
    EXPECT_EQ(process.wait_for_exit(5s), 128 + signal_number);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    EXPECT_NE(process.stderr_text().find("interrupted during start-up: exiting"), std::string::npos)
        << process.stderr_text();
    ::close(writer);
  }
}

TEST(ServerProcess, AReloadThatFindsNoRegularConfigurationFileKeepsServing) {
  const std::string path = write_temp_file("config.yaml", config_text());
  ServerProcess process({"-c", path});
  auto address = process.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << process.stderr_text();

  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
  process.send_signal(SIGHUP);
  ASSERT_TRUE(process.wait_for_stderr("reload failed: the running service is unchanged")) << process.stderr_text();
  EXPECT_NE(process.stderr_text().find(path + ": not a regular file"), std::string::npos) << process.stderr_text();
  auto reply = http_request(*address, "GET", "/health");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);

  process.send_signal(SIGTERM);
  EXPECT_EQ(process.wait_for_exit(), 0);
}

}  // namespace
}  // namespace vorel::server::testing
