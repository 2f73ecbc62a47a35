#include "health/health_endpoint.hpp"

#include <gtest/gtest.h>

#include <vorel/observe/server_metrics.hpp>

#include "serving/telemetry.hpp"

namespace vorel::server {
namespace {

using platform::Json;

class FixedProbe final : public observe::DatabaseProbe {
 public:
  explicit FixedProbe(bool up) : up_(up) {}
  std::string name() const override { return "db"; }
  bool up() const override { return up_; }
  std::uint64_t failed_attempts() const override { return 0; }

 private:
  bool up_;
};

// Ready, one check passed, service `shop` (root empty) on an up and a down database, service
// `blog` on the up one, and a third database never reached.
std::shared_ptr<HealthState> ready_state() {
  auto state = std::make_shared<HealthState>();
  state->readiness = std::make_shared<OpsState>();
  state->readiness->ready = true;
  health_check_flag(*state, "definitions_loaded")->store(true);
  auto up = std::make_shared<FixedProbe>(true);
  auto down = std::make_shared<FixedProbe>(false);
  set_health_services(*state, {{.name = "shop", .root = "", .databases = {up, down}},
                               {.name = "blog", .root = "/blog", .databases = {up}}});
  set_health_databases(*state, {{.name = "main", .kind = "memory", .reached = true, .probe = up},
                                {.name = "orders", .kind = "memory", .reached = true, .probe = down},
                                {.name = "spare", .kind = "memory", .reached = false, .probe = nullptr}});
  return state;
}

TEST(HealthEndpoint, ServesFourPathsWithTrailingSlashesAndTestsThePathBeforeTheMethod) {
  struct Case {
    const char* method;
    const char* target;
    int status;  // 0: not served
  };
  const Case cases[] = {
      {"GET", "/healthz", 200},     {"GET", "/healthz/", 200},  {"GET", "/healthz//", 200},
      {"GET", "/healthz?x=1", 200}, {"HEAD", "/readyz", 200},   {"GET", "//healthz", 0},
      {"GET", "/HEALTHZ", 0},       {"GET", "/", 0},            {"GET", "", 0},
      {"GET", "/health", 0},        {"GET", "/health/ready", 0}, {"POST", "/readyz", 405},
      {"POST", "/elsewhere", 0},    {"QUERY", "/metrics", 405},
  };
  auto state = ready_state();
  for (const auto& [method, target, status] : cases) {
    SCOPED_TRACE(std::string(method) + " " + target);
    const auto reply = health_endpoint(*state, method, target, false);
    if (status == 0) {
      EXPECT_FALSE(reply.has_value());
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, status);
    if (status == 405) {
      EXPECT_EQ(reply->body, R"({"error":"method not allowed"})");
      EXPECT_EQ(reply->allow, std::optional<std::string_view>("GET, HEAD"));
    }
  }
}

TEST(HealthEndpoint, UptimeHasOneDecimalWithHalvesRoundedUp) {
  using std::chrono::milliseconds;
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {milliseconds(0), "0.0"},     {milliseconds(40), "0.0"},       {milliseconds(49), "0.0"},
      {milliseconds(50), "0.1"},    {milliseconds(12340), "12.3"},   {milliseconds(12350), "12.4"},
      {std::chrono::hours(1), "3600.0"}, {milliseconds(-5), "0.0"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(uptime_text(elapsed), text) << elapsed.count();
}

TEST(HealthEndpoint, ReadinessShowsCountsOnTheServicePortAndEachDatabaseOnTheHealthListener) {
  auto state = ready_state();
  const auto counted = health_endpoint(*state, "GET", "/readyz", false);
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->status, 200);  // a degraded service does not change the status
  EXPECT_EQ(counted->body,
            R"({"checks":{"definitions_loaded":true},"databases":{"down":2,"up":1},)"
            R"("services":{"blog":{"root":"/blog","status":"ready"},"shop":{"root":"/","status":"degraded"}},)"
            R"("status":"ready"})");
  const auto detailed = health_endpoint(*state, "GET", "/readyz", true);
  ASSERT_TRUE(detailed.has_value());
  EXPECT_EQ(detailed->body,
            R"({"checks":{"definitions_loaded":true},"databases":{"main":"up","orders":"down","spare":"unavailable"},)"
            R"("services":{"blog":{"root":"/blog","status":"ready"},"shop":{"root":"/","status":"degraded"}},)"
            R"("status":"ready"})");
}

TEST(HealthEndpoint, NotReadyDuringShutdownOrWithAFailedCheckOrUnhealthy) {
  struct Case {
    const char* label;
    void (*change)(HealthState&);
  };
  const Case cases[] = {
      {"shutting down", [](HealthState& state) { state.readiness->ready = false; }},
      {"a check not passed", [](HealthState& state) { health_check_flag(state, "late_check"); }},
      {"unhealthy", [](HealthState& state) { state.healthy = false; }},
  };
  for (const auto& [label, change] : cases) {
    SCOPED_TRACE(label);
    auto state = ready_state();
    change(*state);
    EXPECT_FALSE(is_ready(*state));
    const auto reply = health_endpoint(*state, "GET", "/readyz", false);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 503);
    EXPECT_NE(reply->body.find(R"("services":{"blog":{"root":"/blog","status":"not_ready"},"shop":{"root":"/","status":"not_ready"}})"),
              std::string::npos)
        << reply->body;
    EXPECT_TRUE(reply->body.ends_with(R"("status":"not_ready"})")) << reply->body;
  }
}

TEST(HealthEndpoint, LivenessShowsTheJobRecordsOnlyOnTheHealthListener) {
  auto state = ready_state();
  set_health_jobs(*state, {{"nightly", *platform::parse_json(R"({"status":"ok","stale":false})")}});
  const auto plain = health_endpoint(*state, "GET", "/healthz", false);
  const auto detailed = health_endpoint(*state, "GET", "/healthz", true);
  ASSERT_TRUE(plain && detailed);
  EXPECT_EQ(plain->body.find("jobs"), std::string::npos) << plain->body;
  EXPECT_TRUE(detailed->body.starts_with(R"({"jobs":{"nightly":{"stale":false,"status":"ok"}},"status":"ok","uptime_s":)"))
      << detailed->body;
  state->healthy = false;
  const auto unhealthy = health_endpoint(*state, "GET", "/healthz", false);
  ASSERT_TRUE(unhealthy.has_value());
  EXPECT_EQ(unhealthy->status, 503);
  EXPECT_TRUE(unhealthy->body.starts_with(R"({"status":"unhealthy",)")) << unhealthy->body;
}

TEST(HealthEndpoint, MetricsWithoutAPipelineAnswer503EvenWithJobRecords) {
  auto state = ready_state();
  set_health_jobs(*state, {{"nightly", *platform::parse_json(R"({"status":"ok"})")}});
  const HealthReply reply = metrics_reply(*state, true, std::nullopt);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(reply.body, "# no metrics pipeline (OpenTelemetry not initialised, or OTEL_SDK_DISABLED)\n");
}

TEST(HealthEndpoint, JobSeriesFollowThePipelineTextOnlyOnTheHealthListener) {
  auto state = ready_state();
  set_health_jobs(*state, {{"nightly", *platform::parse_json(R"({"status":"ok","successful_runs":12,"failed_runs":0})")}});
  const HealthReply detailed = metrics_reply(*state, true, std::string("pipeline 1\n"));
  EXPECT_EQ(detailed.status, 200);
  EXPECT_EQ(detailed.content_type, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(detailed.body,
            "pipeline 1\n"
            "vorel_dezedor_job_status{scheduled_job=\"nightly\",status=\"ok\"} 1\n"
            "vorel_dezedor_job_runs_total{scheduled_job=\"nightly\",outcome=\"succeeded\"} 12\n"
            "vorel_dezedor_job_runs_total{scheduled_job=\"nightly\",outcome=\"failed\"} 0\n");
  EXPECT_EQ(metrics_reply(*state, false, std::string("pipeline 1\n")).body, "pipeline 1\n");
}

TEST(HealthEndpoint, JobSeriesSkipUnconfiguredJobsAndValuesOfTheWrongKind) {
  struct Case {
    const char* record;
    const char* series;
  };
  const Case cases[] = {
      {R"({"configured":false,"status":"ok"})", ""},
      {R"({"status":"ok","freshness_seconds":1.5,"stale":true})",
       "vorel_dezedor_job_freshness_seconds{scheduled_job=\"j\"} 1.5\n"
       "vorel_dezedor_job_stale{scheduled_job=\"j\"} 1\n"
       "vorel_dezedor_job_status{scheduled_job=\"j\",status=\"ok\"} 1\n"},
      {R"({"freshness_seconds":3600,"stale":false})",
       "vorel_dezedor_job_freshness_seconds{scheduled_job=\"j\"} 3600\n"
       "vorel_dezedor_job_stale{scheduled_job=\"j\"} 0\n"
       "vorel_dezedor_job_status{scheduled_job=\"j\",status=\"unknown\"} 1\n"},
      {R"({"successful_runs":-1,"failed_runs":1.5,"stale":"yes","freshness_seconds":"1"})",
       "vorel_dezedor_job_status{scheduled_job=\"j\",status=\"unknown\"} 1\n"},
      {R"([1,2])", "vorel_dezedor_job_status{scheduled_job=\"j\",status=\"unknown\"} 1\n"},
      // Label values take the text format's escapes only.
      {"{\"status\":\"a\\\"b\\\\c\\nd\\te\"}", "vorel_dezedor_job_status{scheduled_job=\"j\",status=\"a\\\"b\\\\c\\nd\te\"} 1\n"},
  };
  for (const auto& [record, series] : cases) {
    SCOPED_TRACE(record);
    std::map<std::string, Json, std::less<>> jobs;
    jobs.emplace("j", *platform::parse_json(record));
    EXPECT_EQ(job_series(jobs), series);
  }
}

}  // namespace
}  // namespace vorel::server
