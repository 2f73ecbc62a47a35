// End-to-end: the health listener's readiness and liveness around a shutdown, and a metrics scrape
// read by a strict parser of the Prometheus text format 0.0.4.
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/platform/json.hpp>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

struct Started {
  std::unique_ptr<ServerProcess> process;
  std::string address;         // the service port
  std::string health_address;  // the separate health listener
};

Started start_config_with_health_listener(const std::string& config) {
  Started started{std::make_unique<ServerProcess>(std::vector<std::string>{"-c", write_temp_file("config.yaml", config)},
                                                  std::vector<std::string>{"VOREL_HEALTH_PORT=0"}),
                  {},
                  {}};
  started.address = started.process->wait_for_listening().value_or("");
  EXPECT_FALSE(started.address.empty()) << started.process->stderr_text();
  EXPECT_TRUE(started.process->wait_for_stderr("server built"));
  const std::regex health(R"re("health_listener":"Some\((127\.0\.0\.1:[0-9]+)\)")re");
  std::smatch match;
  const std::string log = started.process->stderr_text();
  if (std::regex_search(log, match, health)) started.health_address = match[1].str();
  EXPECT_FALSE(started.health_address.empty()) << log;
  return started;
}

Started start_with_health_listener(const std::string& extra) {
  return start_config_with_health_listener(demo_config_text("127.0.0.1:0", "log: {level: info}\n" + extra));
}

TEST(HealthProcess, ReadinessTurnsNotReadyAtTheShutdownSignalWhileLivenessStaysOk) {
  auto server = start_with_health_listener("shutdown: {ready_delay_seconds: 30, grace_seconds: 1}\n");
  ASSERT_FALSE(server.health_address.empty());

  const auto before = http_request(server.health_address, "GET", "/readyz");
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->status, 200) << before->body;
  EXPECT_NE(before->body.find(R"("checks":{"definitions_loaded":true})"), std::string::npos) << before->body;
  EXPECT_TRUE(before->body.ends_with(R"("status":"ready"})")) << before->body;

  server.process->send_signal(SIGTERM);
  ASSERT_TRUE(server.process->wait_for_stderr("shutdown signal: not ready"));

  struct Case {
    std::string address;
    const char* target;
    int status;
    std::string body_part;
  };
  const Case cases[] = {
      {server.health_address, "/readyz", 503, R"("services":{"demo":{"root":"/demo","status":"not_ready"}},"status":"not_ready"})"},
      {server.health_address, "/healthz", 200, R"({"status":"ok","uptime_s":)"},
      {server.health_address, "/health/ready", 404, R"({"error":"not found"})"},
      {server.address, "/health/ready", 404, R"({"error":{"code":"NotFound")"},
  };
  for (const auto& [address, target, status, body_part] : cases) {
    SCOPED_TRACE(target);
    const auto reply = http_request(address, "GET", target);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status) << reply->body;
    EXPECT_NE(reply->body.find(body_part), std::string::npos) << reply->body;
  }
  server.process->send_signal(SIGKILL);
}

TEST(HealthProcess, GivesTheHealthListenersRefusalsTheBodiesAndIdsOfTheServicePorts) {
  auto server = start_with_health_listener("");
  ASSERT_FALSE(server.health_address.empty());
  const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  struct Refusal {
    const char* name;
    std::string request;
    int status;
    std::string body;
    std::string request_id;  // empty: a counter value
    std::string allow;
  };
  const Refusal cases[] = {
      {"bad request line", "GARBAGE\r\n\r\n", 400,
       R"({"error":{"code":"BadRequest","message":"the request is not well-formed HTTP/1.1"}})", "", ""},
      {"oversized head", "GET /healthz HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431,
       R"({"error":{"code":"RequestHeaderFieldsTooLarge","message":"the request head is too large"}})", "", ""},
      {"unknown path", "GET /nowhere HTTP/1.1\r\nHost: h\r\nx-request-id: probe-7\r\nConnection: close\r\n\r\n", 404,
       R"({"error":"not found"})", "probe-7", ""},
      {"unknown path without an id", "GET /nowhere HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 404,
       R"({"error":"not found"})", "", ""},
      {"method", "POST /readyz HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405,
       R"({"error":"method not allowed"})", "", "GET, HEAD"},
  };
  std::string previous_operation;
  for (const auto& [name, request, status, body, request_id, allow] : cases) {
    SCOPED_TRACE(name);
    auto reply = raw_exchange(server.health_address, request);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, body);
    const std::string operation = reply->headers["x-vorel-operation-id"];
    EXPECT_TRUE(std::regex_match(operation, uuid_v4)) << operation;
    EXPECT_NE(operation, previous_operation);
    previous_operation = operation;
    const std::string id = reply->headers["x-request-id"];
    if (request_id.empty()) {
      EXPECT_TRUE(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) << id;
    } else {
      EXPECT_EQ(id, request_id);
    }
    if (!allow.empty()) EXPECT_EQ(reply->headers["allow"], allow);
  }
  server.process->send_signal(SIGKILL);
}

// A strict reader of the text format: every line is a HELP or TYPE comment or a sample; names,
// label names and escapes follow the format; a family's TYPE comes before its samples, once, and
// its samples are not interleaved with another family's; histogram buckets are cumulative and end
// with "+Inf" equal to "_count".
class StrictExposition {
 public:
  // Returns an empty text when `body` is well formed, else what is wrong with which line.
  std::string check(const std::string& body) {
    if (body.empty() || body.back() != '\n') return "the body does not end with a line feed";
    std::size_t start = 0;
    int number = 0;
    while (start < body.size()) {
      const std::size_t end = body.find('\n', start);
      const std::string line = body.substr(start, end - start);
      start = end + 1;
      ++number;
      const std::string problem = line.starts_with("#") ? comment(line) : sample(line);
      if (!problem.empty()) return "line " + std::to_string(number) + " `" + line + "`: " + problem;
    }
    return finish_histogram();
  }
  std::map<std::string, double> values;  // "name{labels}" as written -> value

 private:
  static bool metric_name(const std::string& name) {
    static const std::regex pattern("[a-zA-Z_:][a-zA-Z0-9_:]*");
    return std::regex_match(name, pattern);
  }
  static bool label_name(const std::string& name) {
    static const std::regex pattern("[a-zA-Z_][a-zA-Z0-9_]*");
    return std::regex_match(name, pattern);
  }
  static std::optional<double> number(const std::string& text) {
    if (text == "NaN") return 0.0;
    if (text == "+Inf" || text == "-Inf") return text == "+Inf" ? 1e308 : -1e308;
    static const std::regex pattern(R"([-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?)");
    if (!std::regex_match(text, pattern)) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
  }

  std::string comment(const std::string& line) {
    const bool help = line.starts_with("# HELP ");
    const bool type = line.starts_with("# TYPE ");
    if (!help && !type) return {};  // other comments are allowed
    const std::string rest = line.substr(7);
    const auto space = rest.find(' ');
    if (space == std::string::npos) return "a comment without its text";
    const std::string name = rest.substr(0, space);
    const std::string text = rest.substr(space + 1);
    if (!metric_name(name)) return "a bad metric name";
    if (help) {
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != 'n'))) return "a bad HELP escape";
        if (text[i] == '\\') ++i;
      }
      return {};
    }
    static const std::set<std::string> types = {"counter", "gauge", "histogram", "summary", "untyped"};
    if (!types.contains(text)) return "an unknown type";
    if (!typed_.emplace(name, text).second) return "a second TYPE line";
    if (seen_samples_.contains(name)) return "a TYPE line after its samples";
    return {};
  }

  // The family a sample belongs to: a histogram's _bucket, _sum and _count belong to it.
  std::string family_of(const std::string& name) const {
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      if (name.ends_with(suffix)) {
        const std::string base = name.substr(0, name.size() - std::string(suffix).size());
        if (auto found = typed_.find(base); found != typed_.end() && found->second == "histogram") return base;
      }
    }
    return name;
  }

  std::string sample(const std::string& line) {
    std::size_t at = line.find_first_of("{ ");
    if (at == std::string::npos) return "a sample without a value";
    const std::string name = line.substr(0, at);
    if (!metric_name(name)) return "a bad metric name";
    std::map<std::string, std::string> labels;
    if (line[at] == '{') {
      ++at;
      while (line.at(at) != '}') {
        const auto equals = line.find('=', at);
        if (equals == std::string::npos) return "a label without a value";
        const std::string label = line.substr(at, equals - at);
        if (!label_name(label)) return "a bad label name `" + label + "`";
        if (line.at(equals + 1) != '"') return "an unquoted label value";
        std::string value;
        std::size_t i = equals + 2;
        for (;; ++i) {
          if (i >= line.size()) return "an unterminated label value";
          const char c = line[i];
          if (c == '"') break;
          if (c == '\\') {
            const char next = i + 1 < line.size() ? line[i + 1] : '\0';
            if (next != '\\' && next != '"' && next != 'n') return "a bad label escape";
            value += next == 'n' ? '\n' : next;
            ++i;
            continue;
          }
          value += c;
        }
        if (!labels.emplace(label, value).second) return "a repeated label";
        at = i + 1;
        if (line.at(at) == ',') ++at;
      }
      ++at;
    }
    if (line.at(at) != ' ') return "no blank before the value";
    const std::string tail = line.substr(at + 1);
    const auto blank = tail.find(' ');
    const auto value = number(tail.substr(0, blank));
    if (!value) return "a bad value `" + tail + "`";
    if (blank != std::string::npos && !std::regex_match(tail.substr(blank + 1), std::regex("-?[0-9]+"))) return "a bad timestamp";

    const std::string family = family_of(name);
    if (family != current_family_) {
      if (auto problem = finish_histogram(); !problem.empty()) return problem;
      if (seen_samples_.contains(family)) return "family samples interleaved with another family";
      current_family_ = family;
    }
    seen_samples_.insert(family);
    values[line.substr(0, at)] = *value;
    if (typed_.contains(family) && typed_.at(family) == "histogram") return histogram_line(name, family, labels, *value);
    return {};
  }

  std::string histogram_line(const std::string& name, const std::string& family, std::map<std::string, std::string> labels,
                             double value) {
    if (name == family + "_bucket") {
      const auto le = labels.find("le");
      if (le == labels.end()) return "a bucket without le";
      if (value < last_bucket_) return "buckets are not cumulative";
      last_bucket_ = value;
      if (le->second == "+Inf") infinity_bucket_ = value;
      return {};
    }
    if (name == family + "_count") {
      if (!infinity_bucket_ || *infinity_bucket_ != value) return "the +Inf bucket differs from _count";
      last_bucket_ = 0;
      infinity_bucket_.reset();
    }
    return {};
  }
  std::string finish_histogram() {
    if (infinity_bucket_) return "a histogram series without _count";
    last_bucket_ = 0;
    return {};
  }

  std::map<std::string, std::string> typed_;
  std::set<std::string> seen_samples_;
  std::string current_family_;
  double last_bucket_ = 0;
  std::optional<double> infinity_bucket_;
};

TEST(HealthProcess, AMetricsScrapeIsWellFormedPrometheusText) {
  auto server = start_with_health_listener("");
  ASSERT_FALSE(server.health_address.empty());
  // Some traffic, so that request counters and duration histograms have series.
  for (const char* target : {"/health", "/nowhere", "/demo/Products", "/demo/$metadata"}) {
    ASSERT_TRUE(http_request(server.address, "GET", target).has_value());
  }
  const auto scrape = http_request(server.health_address, "GET", "/metrics");
  ASSERT_TRUE(scrape.has_value());
  ASSERT_EQ(scrape->status, 200) << scrape->body;
  EXPECT_EQ(scrape->headers.at("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  StrictExposition parser;
  EXPECT_EQ(parser.check(scrape->body), "") << scrape->body;
  EXPECT_GT(parser.values.size(), 5u) << scrape->body;
  EXPECT_NE(scrape->body.find("# TYPE vorel_dezedor_http_server_stream_cuts_total counter\n"), std::string::npos)
      << scrape->body;

  // Plan shapes are shown on the health listener only; the table of each service starts empty.
  const auto shapes = http_request(server.health_address, "GET", "/shapes?n=3");
  ASSERT_TRUE(shapes.has_value());
  EXPECT_EQ(shapes->status, 200);
  EXPECT_NE(shapes->body.find(R"("demo":{"bounds_ns":[500000,)"), std::string::npos) << shapes->body;
  EXPECT_NE(scrape->body.find("vorel_dezedor_plan_shapes_max{service=\"demo\"} 1000\n"), std::string::npos)
      << scrape->body;

  // The service port does not serve metrics unless told to.
  const auto on_service_port = http_request(server.address, "GET", "/metrics");
  ASSERT_TRUE(on_service_port.has_value());
  EXPECT_EQ(on_service_port->status, 404);
}

TEST(HealthProcess, ReadsAreCountedByPlanShapeOnTheHealthListener) {
  // The basic example's sets, empty on the in-memory store, answer reads.
  auto server = start_config_with_health_listener(
      "listen: 127.0.0.1:0\nservices:\n  demo:\n    root: /demo\n    datasources: [" + std::string(VOREL_EXAMPLES_DIR) +
      "/basic/datasources]\n    security: {default: open}\ndatabases:\n  main: {kind: memory}\nlog: {level: info}\n");
  ASSERT_FALSE(server.health_address.empty());
  for (int i = 0; i < 3; ++i) {
    const auto read = http_request(server.address, "GET", "/demo/Products");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->status, 200) << read->body;
  }
  const auto shapes = http_request(server.health_address, "GET", "/shapes");
  ASSERT_TRUE(shapes.has_value());
  ASSERT_EQ(shapes->status, 200);
  const auto document = platform::parse_json(shapes->body);
  ASSERT_TRUE(document.has_value()) << shapes->body;
  const auto* demo = document->find("services")->find("demo");
  ASSERT_NE(demo, nullptr) << shapes->body;
  EXPECT_EQ(*demo->find("tracked")->as_uint64(), 1U) << shapes->body;
  const auto& top = *demo->find("top")->if_array();
  ASSERT_EQ(top.size(), 1U) << shapes->body;
  EXPECT_EQ(*top[0].find("set")->if_string(), "Products");
  EXPECT_FALSE(top[0].find("text")->if_string()->empty());
  EXPECT_EQ(*top[0].find("requests")->as_uint64(), 3U);
  std::uint64_t timed = 0;
  for (const auto& count : *top[0].find("engine")->find("counts")->if_array()) timed += *count.as_uint64();
  EXPECT_EQ(timed, 3U);

  // The counted shape reaches the scrape, which stays well-formed with it.
  const auto scrape = http_request(server.health_address, "GET", "/metrics");
  ASSERT_TRUE(scrape.has_value());
  ASSERT_EQ(scrape->status, 200);
  StrictExposition parser;
  EXPECT_EQ(parser.check(scrape->body), "") << scrape->body;
  EXPECT_NE(scrape->body.find("vorel_dezedor_plan_shapes_tracked{service=\"demo\"} 1\n"), std::string::npos) << scrape->body;
  EXPECT_NE(scrape->body.find("vorel_dezedor_plan_shape_requests_total{service=\"demo\",set=\"Products\",shape=\""),
            std::string::npos)
      << scrape->body;
}

TEST(HealthProcess, MetricsAnswer503WhenTheTelemetryPipelineIsSwitchedOff) {
  auto server = start_with_health_listener("observability: {disabled: true}\n");
  ASSERT_FALSE(server.health_address.empty());
  const auto scrape = http_request(server.health_address, "GET", "/metrics");
  ASSERT_TRUE(scrape.has_value());
  EXPECT_EQ(scrape->status, 503);
  EXPECT_EQ(scrape->body, "# no metrics pipeline (OpenTelemetry not initialised, or OTEL_SDK_DISABLED)\n");
}

}  // namespace
}  // namespace vorel::server::testing
