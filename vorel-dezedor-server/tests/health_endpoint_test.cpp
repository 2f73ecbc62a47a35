#include "health/health_endpoint.hpp"
#include "health/shapes.hpp"
#include "http/dispatch.hpp"
#include "http/authenticator.hpp"

#include <vorel/observe/shape_table.hpp>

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
      {"POST", "/elsewhere", 0},    {"QUERY", "/metrics", 405},  {"GET", "/shapes", 0},
      {"POST", "/shapes", 405},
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

// An authenticator whose named issuers report fixed key states.
class IssuingAuthenticator final : public Authenticator, public IssuerRegistry {
 public:
  explicit IssuingAuthenticator(std::vector<std::pair<std::string, IssuerHealth>> issuers) : issuers_(std::move(issuers)) {}
  AuthOutcome authenticate(const HeaderLookup&, const std::vector<std::string>*) const override { return AuthOutcome{}; }
  std::optional<std::string> challenge() const override { return std::nullopt; }
  std::string_view kind_label() const override { return "jwt"; }
  const IssuerRegistry* as_issuers() const override { return this; }
  std::vector<std::pair<std::string, IssuerHealth>> issuer_health() const override { return issuers_; }

 private:
  std::vector<std::pair<std::string, IssuerHealth>> issuers_;
};

TEST(HealthEndpoint, ReadinessShowsTheNamedTokenIssuers) {
  auto state = ready_state();
  // Without named issuers there is no member at all.
  set_health_authenticator(*state, build_authenticator(AuthSettings{}));
  EXPECT_EQ(health_endpoint(*state, "GET", "/readyz", true)->body.find("issuers"), std::string::npos);

  set_health_authenticator(*state, std::make_shared<IssuingAuthenticator>(std::vector<std::pair<std::string, IssuerHealth>>{
                                       {"corp", {.last_success = 1700000000, .stale_since = std::nullopt, .has_keys = true}},
                                       {"partner", {.last_success = 1600000000, .stale_since = 1650000000, .has_keys = true}},
                                       {"new", {.last_success = std::nullopt, .stale_since = std::nullopt, .has_keys = false}}}));
  const auto detailed = health_endpoint(*state, "GET", "/readyz", true);
  ASSERT_TRUE(detailed.has_value());
  EXPECT_EQ(detailed->status, 200);  // issuers do not decide readiness
  EXPECT_NE(detailed->body.find(R"("issuers":{"corp":{"last_success":1700000000,"stale_since":null,"unavailable":false},)"
                                R"("new":{"last_success":null,"stale_since":null,"unavailable":true},)"
                                R"("partner":{"last_success":1600000000,"stale_since":1650000000,"unavailable":false}},)"),
            std::string::npos)
      << detailed->body;
  const auto counted = health_endpoint(*state, "GET", "/readyz", false);
  ASSERT_TRUE(counted.has_value());
  EXPECT_NE(counted->body.find(R"("issuers":{"stale":1,"total":3,"unavailable":1},)"), std::string::npos) << counted->body;
}

class FixedCapture final : public CaptureStatusSource {
 public:
  explicit FixedCapture(std::optional<CaptureStatus> status) : status_(status) {}
  std::optional<CaptureStatus> status() const override { return status_; }

 private:
  std::optional<CaptureStatus> status_;
};

TEST(HealthEndpoint, LivenessShowsEachDatabasesChangeCapture) {
  auto state = ready_state();
  EXPECT_EQ(health_endpoint(*state, "GET", "/healthz", false)->body.find("changes"), std::string::npos);

  auto lagging = std::make_shared<const FixedCapture>(
      CaptureStatus{.lag_bytes = 4096, .lag_seconds = 12, .window_seconds = 3600, .state = CaptureState::lagging});
  auto silent = std::make_shared<const FixedCapture>(std::nullopt);
  std::weak_ptr<const CaptureStatusSource> gone;
  {
    auto stopped = std::make_shared<const FixedCapture>(CaptureStatus{});
    gone = stopped;
  }
  set_capture_health(*state, "a", CaptureRunning{.findings = {"wal_level is logical"}, .probe = lagging});
  set_capture_health(*state, "b", CaptureRunning{.findings = {}, .probe = silent});
  set_capture_health(*state, "c", CaptureRunning{.findings = {}, .probe = gone});
  set_capture_health(*state, "d", CaptureFailed{.message = "the slot could not be created"});
  set_capture_health(*state, "e", CaptureDisabled{.findings = {"changes are off"}});
  const auto detailed = health_endpoint(*state, "GET", "/healthz", true);
  ASSERT_TRUE(detailed.has_value());
  EXPECT_TRUE(detailed->body.starts_with(
      R"({"changes":{"a":{"findings":["wal_level is logical"],"lag_bytes":4096,"lag_seconds":12,"status":"lagging","window_seconds":3600},)"
      R"("b":{"findings":[],"status":"down"},"c":{"findings":[],"status":"down"},)"
      R"("d":{"findings":["the slot could not be created"],"status":"down"},"e":{"findings":["changes are off"],"status":"disabled"}},)"
      R"("status":"ok","uptime_s":)"))
      << detailed->body;
  const auto counted = health_endpoint(*state, "GET", "/healthz", false);
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->status, 200);
  EXPECT_TRUE(counted->body.starts_with(R"({"changes":{"disabled":1,"down":3,"lagging":1,"ok":0,"slot_lost":0},"status":"ok",)"))
      << counted->body;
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


TEST(PlanShapes, TheLimitComesFromTheFirstNPieceUndecodedAndCapped) {
  struct Case {
    const char* query;
    std::size_t shown;  // of 1200 tracked shapes
  };
  const Case cases[] = {
      {"", 20},          {"n=5", 5},      {"n=0", 0},       {"n=5000", 1000},   {"n=%35", 20},
      {"N=5", 20},       {"x=1&n=3&n=7", 3}, {"n=+7", 7},   {"n=-7", 20},       {"n=7.0", 20},
      {"n=", 20},        {"n=18446744073709551616", 20},    {"n=18446744073709551615", 1000},
  };
  auto state = ready_state();
  auto table = std::make_shared<observe::ShapeTable>(1200);
  for (std::uint64_t i = 0; i < 1200; ++i) table->record({.fingerprint = i, .set = "Orders", .engine_ns = i});
  set_shape_tables(*state, {{"shop", table}});
  for (const auto& [query, shown] : cases) {
    SCOPED_TRACE(query);
    const HealthReply reply = shapes_reply(*state, query);
    const auto body = platform::parse_json(reply.body);
    ASSERT_TRUE(body.has_value());
    const Json* top = body->find("services")->find("shop")->find("top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->if_array()->size(), shown);
  }
}

TEST(PlanShapes, TheDocumentListsTheBusiestShapesOfEveryService) {
  auto state = ready_state();
  auto shop = std::make_shared<observe::ShapeTable>(1);
  shop->record({.fingerprint = 0xabcdef0123456789, .set = "Orders", .text = "scan", .rows_returned = 2, .rows_read = 3,
                .planning_ns = 1, .database_ns = 600'000, .engine_ns = 2});
  shop->record({.fingerprint = 7, .set = "Items", .engine_ns = 5'000'000'001});
  auto blog = std::make_shared<observe::ShapeTable>(4);
  set_shape_tables(*state, {{"shop", shop}, {"blog", blog}});
  const auto reply = health_endpoint(*state, "GET", "/shapes?n=5", true);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  const std::string bounds = R"("bounds_ns":[500000,2000000,5000000,10000000,25000000,100000000,250000000,1000000000,5000000000])";
  EXPECT_EQ(reply->body,
            R"({"services":{"blog":{)" + bounds + R"(,"max":4,"top":[],"tracked":0},"shop":{)" + bounds +
                R"(,"max":1,"top":[)"
                R"({"database":{"counts":[1,0,0,0,0,0,0,0,0,0],"sum_ns":0},"engine":{"counts":[0,0,0,0,0,0,0,0,0,1],"sum_ns":5000000001},)"
                R"("id":"_other","planning":{"counts":[1,0,0,0,0,0,0,0,0,0],"sum_ns":0},"requests":1,"rows_read":0,)"
                R"("rows_returned":0,"set":"_other","shape":"_other","text":null},)"
                R"({"database":{"counts":[0,1,0,0,0,0,0,0,0,0],"sum_ns":600000},"engine":{"counts":[1,0,0,0,0,0,0,0,0,0],"sum_ns":2},)"
                R"("id":"abcdef0123456789","planning":{"counts":[1,0,0,0,0,0,0,0,0,0],"sum_ns":1},"requests":1,"rows_read":3,)"
                R"("rows_returned":2,"set":"Orders","shape":"abcdef012345","text":"scan"}],"tracked":1}}})");
}

TEST(PlanShapes, SeriesWriteEachFamilyOnceWithEveryServicesSamples) {
  auto one = std::make_shared<observe::ShapeTable>(2);
  one->record({.fingerprint = 0x10000, .set = "Or\"ders", .rows_returned = 4, .rows_read = 9, .database_ns = 1'500'000});
  auto two = std::make_shared<observe::ShapeTable>(3);
  const std::string series = plan_shape_series({{"sh\"op", one}, {"blog", two}});
  const std::string labels = R"(service="sh\"op",set="Or\"ders",shape="000000000001")";
  const std::string expected =
      "# HELP vorel_dezedor_plan_shapes_tracked Plan shapes tracked separately (the cap is vorel_dezedor_plan_shapes_max).\n"
      "# TYPE vorel_dezedor_plan_shapes_tracked gauge\n"
      "vorel_dezedor_plan_shapes_tracked{service=\"sh\\\"op\"} 1\n"
      "vorel_dezedor_plan_shapes_tracked{service=\"blog\"} 0\n"
      "# TYPE vorel_dezedor_plan_shapes_max gauge\n"
      "vorel_dezedor_plan_shapes_max{service=\"sh\\\"op\"} 2\n"
      "vorel_dezedor_plan_shapes_max{service=\"blog\"} 3\n"
      "# HELP vorel_dezedor_plan_shape_requests_total Reads by plan shape.\n"
      "# TYPE vorel_dezedor_plan_shape_requests_total counter\n"
      "vorel_dezedor_plan_shape_requests_total{" + labels + "} 1\n"
      "# HELP vorel_dezedor_plan_shape_rows_returned_total Rows returned to the client by plan shape.\n"
      "# TYPE vorel_dezedor_plan_shape_rows_returned_total counter\n"
      "vorel_dezedor_plan_shape_rows_returned_total{" + labels + "} 4\n"
      "# HELP vorel_dezedor_plan_shape_rows_read_total Rows read into the engine by plan shape.\n"
      "# TYPE vorel_dezedor_plan_shape_rows_read_total counter\n"
      "vorel_dezedor_plan_shape_rows_read_total{" + labels + "} 9\n"
      "# HELP vorel_dezedor_plan_shape_duration_seconds Read time by plan shape and phase (planning, database, engine).\n"
      "# TYPE vorel_dezedor_plan_shape_duration_seconds histogram\n";
  ASSERT_TRUE(series.starts_with(expected)) << series;
  const std::string database = "vorel_dezedor_plan_shape_duration_seconds_bucket{" + labels + ",phase=\"database\",le=";
  for (const auto& [le, count] : std::vector<std::pair<std::string, int>>{
           {"0.0005", 0}, {"0.002", 1}, {"5", 1}, {"+Inf", 1}}) {
    EXPECT_NE(series.find(database + "\"" + le + "\"} " + std::to_string(count) + "\n"), std::string::npos) << le;
  }
  EXPECT_NE(series.find("vorel_dezedor_plan_shape_duration_seconds_sum{" + labels + ",phase=\"database\"} 0.0015\n"),
            std::string::npos);
  EXPECT_NE(series.find("vorel_dezedor_plan_shape_duration_seconds_count{" + labels + ",phase=\"planning\"} 1\n"),
            std::string::npos);
  // Three phases of one record: 3 x (9 bounds + "+Inf" + _sum + _count) lines after the TYPE line.
  const std::string histogram_part = series.substr(expected.size());
  EXPECT_EQ(std::count(histogram_part.begin(), histogram_part.end(), '\n'), 36);
  EXPECT_EQ(plan_shape_series({}), "");
}

}  // namespace
}  // namespace vorel::server

namespace vorel::server {
namespace {

TEST(RetryAfter, TheSoonestReconnectionOfADatabaseThatIsDownRoundedUp) {
  using namespace std::chrono_literals;
  const auto now = std::chrono::steady_clock::now();
  struct Database {
    bool up;
    std::optional<std::chrono::steady_clock::duration> next;  // from now
  };
  struct Case {
    const char* label;
    std::vector<Database> databases;
    std::uint64_t seconds;
  };
  const Case cases[] = {
      {"no databases", {}, 1},
      {"all up: still loading", {{true, std::nullopt}, {true, 30s}}, 1},
      {"down, nothing scheduled", {{false, std::nullopt}}, 1},
      {"2.2 s and 7 s ahead", {{false, 2200ms}, {false, 7s}}, 3},
      {"an up database's schedule does not count", {{true, 1s}, {false, 7s}}, 7},
      {"already due", {{false, -5s}}, 1},
      {"exactly 4 s", {{false, 4s}}, 4},
  };
  for (const auto& [label, databases, seconds] : cases) {
    SCOPED_TRACE(label);
    Serving serving;
    ServiceEntry service;
    for (const Database& database : databases) {
      DatabaseEntry entry;
      entry.state->status = database.up ? DatabaseStatus::available : DatabaseStatus::unavailable;
      if (database.next) entry.state->down = DownState{.cause = "refused", .attempts = 1, .since = now, .next_attempt = now + *database.next};
      service.databases.push_back(serving.databases.size());
      serving.databases.push_back(std::move(entry));
    }
    EXPECT_EQ(service_retry_after(serving, service, now), seconds);
  }
}

}  // namespace
}  // namespace vorel::server
