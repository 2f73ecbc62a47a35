// The pure functions of the request pipeline: trace context, ids, CORS, route selection and labels,
// the explain parameter, the Vary merge and the admission gate.
#include "http/trace_context.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include "http/async_budget.hpp"
#include "http/cors.hpp"
#include "http/pipeline.hpp"
#include "http/request_ids.hpp"
#include "http/request_metrics.hpp"
#include "http/route.hpp"
#include "http/explain_param.hpp"

namespace vorel::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

const std::string trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
const std::string span_id = "00f067aa0ba902b7";
const std::string valid = "00-" + trace_id + "-" + span_id + "-01";

TEST(TraceContext, AcceptsOnlyWellFormedParents) {
  struct Case {
    std::string header;
    bool accepted;
  };
  const Case cases[] = {
      {valid, true},
      {"  " + valid + "   ", true},  // trimmed
      {"00-4BF92F3577B34DA6A3CE929D0E0E4736-" + span_id + "-01", false},
      {"00-" + std::string(32, '0') + "-" + span_id + "-01", false},
      {"00-" + trace_id + "-" + std::string(16, '0') + "-01", false},
      {"ff-" + trace_id + "-" + span_id + "-01", false},
      {valid + "-", false},                                       // version 00 is exactly 55 bytes
      {"01-" + trace_id + "-" + span_id + "-01-extra", true},     // later versions may append fields
      {"01-" + trace_id + "-" + span_id + "-01x", false},
      {valid + std::string(460, ' '), false},                     // longer than 512 before trimming
      {valid.substr(0, 54), false},
  };
  for (const auto& [header, accepted] : cases) {
    SCOPED_TRACE(header);
    EXPECT_EQ(parse_trace_context(header, std::nullopt).has_value(), accepted);
  }
}

TEST(TraceContext, RebuildsPropagationTextsAndDropsABadTraceState) {
  const auto remote = parse_trace_context("01-" + trace_id + "-" + span_id + "-03-extra", "congo=t61rcWkgMzE, rojo=00f067aa0ba902b7");
  ASSERT_TRUE(remote);
  const TraceIdentity identity = make_trace_identity(remote, "op");
  EXPECT_EQ(identity.traceparent, "00-" + trace_id + "-" + span_id + "-03");
  EXPECT_EQ(identity.tracestate, "congo=t61rcWkgMzE,rojo=00f067aa0ba902b7");

  std::string members;
  for (int i = 0; i < 33; ++i) members += (i ? ",k" : "k") + std::to_string(i) + "=v";
  const auto too_many = parse_trace_context(valid, members);
  ASSERT_TRUE(too_many);  // the parent still counts
  EXPECT_FALSE(make_trace_identity(too_many, "op").tracestate.has_value());
  EXPECT_FALSE(make_trace_identity(parse_trace_context(valid, "Bad Key=1"), "op").tracestate.has_value());
  EXPECT_FALSE(make_trace_identity(std::nullopt, "op").traceparent.has_value());
}

TEST(RequestIds, KeepsUsableCallerIdsAndCountsTheRest) {
  const std::string first = choose_request_id(std::nullopt);
  const std::uint64_t base = std::stoull(first);
  EXPECT_EQ(choose_request_id(""), std::to_string(base + 1));
  EXPECT_EQ(choose_request_id(std::string(129, 'a')), std::to_string(base + 2));
  EXPECT_EQ(choose_request_id("caf\xc3\xa9"), std::to_string(base + 3));
  EXPECT_EQ(choose_request_id("a\tb"), "a\tb");
  EXPECT_EQ(choose_request_id(std::string(128, 'a')), std::string(128, 'a'));
  const auto id = new_operation_id();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->bytes[6] >> 4, 4);
  EXPECT_EQ(id->bytes[8] & 0xc0, 0x80);
  EXPECT_EQ(id->text().size(), 36u);
  EXPECT_EQ(id->text().substr(0, 8), id->hex().substr(0, 8));
}

TEST(Cors, PrefersAnExactOriginOverTheWildcard) {
  const std::optional<CorsSettings> cors = CorsSettings{{"*", "https://a.example"}, false, 600, {}};
  EXPECT_EQ(allowed_origin(cors, "https://a.example"), "https://a.example");
  EXPECT_EQ(allowed_origin(cors, "https://b.example"), "*");
  const std::optional<CorsSettings> one = CorsSettings{{"https://a.example"}, false, 600, {}};
  EXPECT_EQ(allowed_origin(one, "https://A.example"), std::nullopt);
  EXPECT_EQ(allowed_origin(one, std::nullopt), std::nullopt);
  EXPECT_EQ(allowed_origin(std::nullopt, "https://a.example"), std::nullopt);
}

TEST(Cors, AnswersAPreflightAndStampsAllowedAnswers) {
  PipelineSettings settings;
  settings.auth.kind = AuthKind::dev_headers;
  settings.cors = CorsSettings{{"https://a.example"}, true, 42, {"X-Extra"}};
  derive_header_lists(settings);
  platform::http::Response response;
  cors_preflight(settings, true, response);
  EXPECT_EQ(response.status, 204u);
  EXPECT_EQ(response.headers.get("Access-Control-Allow-Methods"), "GET, POST, PATCH, PUT, DELETE, OPTIONS");
  EXPECT_EQ(response.headers.get("Access-Control-Allow-Headers"),
            "If-Range, Range, X-Vorel-Stream-Attempt, X-Vorel-Explain-Request, Accept, Accept-Language, Content-Type, "
            "Prefer, If-Match, If-None-Match, OData-Version, OData-MaxVersion, X-Request-ID, Vorel-Context, "
            "vorel-delta-link, vorel-watch, vorel-watch-revision, X-Vorel-User, X-Vorel-Roles, X-Extra");
  EXPECT_EQ(response.headers.get("Access-Control-Max-Age"), "42");
  EXPECT_EQ(response.headers.get("Vary"), "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");

  platform::http::Response answer;
  answer.headers.add("vorel-watch", "w");
  add_cors_headers(*settings.cors, "https://a.example", answer);
  EXPECT_EQ(answer.headers.get("Access-Control-Allow-Origin"), "https://a.example");
  EXPECT_EQ(answer.headers.get("Access-Control-Allow-Credentials"), "true");
  int exposed = 0;
  for (const auto& field : answer.headers) exposed += field.name == "Access-Control-Expose-Headers" ? 1 : 0;
  EXPECT_EQ(exposed, 2);
  EXPECT_EQ(settings.vary_tokens.back(), "Origin");
}

void add_two_services(Serving& app) {
  app.services.push_back(ServiceEntry{.name = "odata", .root = "/odata", .public_url = "http://h/odata"});
  app.services.push_back(ServiceEntry{.name = "other", .root = "/other", .public_url = "http://h/other"});
}

TEST(Routes, SelectsByPathAlone) {
  Serving app;
  add_two_services(app);
  app.http.route_flags = compute_route_flags({.metrics_on_service_port = true});
  struct Case {
    const char* path;
    std::size_t kind;  // the variant index
    const char* rest;
  };
  const Case cases[] = {
      {"/health", 0, ""},       {"/health/ready", 1, ""}, {"/health/", 5, ""},
      {"/healthz/", 2, ""},     {"/metrics//", 2, ""},    {"//", 5, ""},
      {"/vocabularies/Vorel.Data.V1.xml", 3, ""},          {"/vocabularies/Vorel.Data.V1.yaml", 5, ""},
      {"/odata", 4, ""},        {"/odata/", 4, "/"},      {"/odataX", 5, ""},
      {"/odata/Products(1)", 4, "/Products(1)"},           {"/other/x", 4, "/x"},
  };
  for (const auto& [path, kind, rest] : cases) {
    SCOPED_TRACE(path);
    const RouteKind route = select_route(app, path);
    EXPECT_EQ(route.index(), kind);
    if (const auto* service = std::get_if<route::Service>(&route)) {
      EXPECT_EQ(service->rest, rest);
    }
  }
}

TEST(Routes, GiveARootOfSlashEveryPathTheOtherRoutesLeave) {
  Serving app;
  app.services.push_back(ServiceEntry{.name = "all", .root = "/", .public_url = "http://h"});
  app.http.route_flags = compute_route_flags({});
  struct Case {
    const char* path;
    std::size_t kind;  // the variant index
    const char* rest;
  };
  const Case cases[] = {
      {"/", 4, "/"},
      {"/Products", 4, "/Products"},
      {"/Products(1)/Name", 4, "/Products(1)/Name"},
      {"/$metadata", 4, "/$metadata"},
      {"/health", 0, ""},
      {"/vocabularies/Vorel.Data.V1.xml", 3, ""},
      {"*", 5, ""},
  };
  for (const auto& [path, kind, rest] : cases) {
    SCOPED_TRACE(path);
    const RouteKind route = select_route(app, path);
    EXPECT_EQ(route.index(), kind);
    if (const auto* service = std::get_if<route::Service>(&route)) {
      EXPECT_EQ(service->rest, rest);
      EXPECT_EQ(match_service(app, path), std::optional<std::size_t>(0));
    }
  }
  EXPECT_EQ(span_route_label(select_route(app, "/")), "service_root");
}

TEST(Routes, ServeTheHealthRoutesOnTheServicePortAsTheHealthSettingsSay) {
  struct Case {
    const char* label;
    RouteFlagInputs inputs;
    std::vector<std::string> served;
  };
  const std::vector<std::string> every = {"/health", "/health/ready", "/healthz", "/readyz", "/shapes", "/metrics"};
  const Case cases[] = {
      {"no port", {}, {"/health", "/health/ready", "/healthz", "/readyz", "/shapes"}},
      {"no port, explicitly enabled",
       {.health_enabled = true},
       {"/health", "/health/ready", "/healthz", "/readyz", "/shapes"}},
      {"no port, metrics too", {.metrics_on_service_port = true}, every},
      {"switched off, metrics asked for",
       {.health_enabled = false, .metrics_on_service_port = true},
       {"/health", "/health/ready"}},
      {"separate listener, metrics too", {.health_listener_opened = true, .metrics_on_service_port = true}, {"/metrics"}},
      {"separate listener", {.health_listener_opened = true}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Serving app;
    add_two_services(app);
    app.http.route_flags = compute_route_flags(c.inputs);
    std::vector<std::string> served;
    for (const std::string& path : every) {
      if (!std::holds_alternative<route::Unmatched>(select_route(app, path))) served.push_back(path);
    }
    EXPECT_EQ(served, c.served);
  }
}

TEST(Routes, LabelsServiceRoutesByTargetAndMethod) {
  Serving app;
  add_two_services(app);
  struct Case {
    const char* method;
    const char* rest;
    const char* route;
    std::optional<std::string> entity_set;
    const char* span_label;
  };
  const Case cases[] = {
      {"GET", "", "service_root", std::nullopt, "service_root"},
      {"GET", "/%24batch", "batch", std::nullopt, "odata"},
      {"GET", "/$metadata", "metadata", std::nullopt, "metadata"},
      {"POST", "/Products(1)/NS.Discount", "operation", "_OTHER", "odata"},
      {"POST", "/Products", "create", "_OTHER", "odata"},
      {"PATCH", "/Products(1)", "update", "_OTHER", "odata"},
      {"MERGE", "/Products(1)", "other", "_OTHER", "odata"},
      {"HEAD", "/Products", "read", "_OTHER", "odata"},
  };
  for (const auto& [method, rest, route_label, entity_set, span_label] : cases) {
    SCOPED_TRACE(std::string(method) + " " + rest);
    const RouteKind kind = route::Service{rest, 0};
    const RouteLabels labels = route_labels(app, kind, method);
    EXPECT_EQ(labels.service, "odata");
    EXPECT_EQ(labels.route, route_label);
    EXPECT_EQ(labels.entity_set, entity_set);
    EXPECT_EQ(span_route_label(kind), span_label);
  }
  EXPECT_EQ(route_labels(app, route::Unmatched{}, "GET").service, "_OTHER");
  EXPECT_EQ(route_labels(app, route::Probe{}, "GET").route, "health");
}

TEST(RequestMetrics, BoundsMethodAndStatusLabels) {
  RouteLabels labels{"odata", "Products", "read"};
  const auto attributes = request_metric_attributes(labels, "QUERY", 199);
  ASSERT_EQ(attributes.size(), 5u);
  EXPECT_EQ(attributes[1].value, "_OTHER");
  EXPECT_EQ(attributes[3].value, "_OTHER");
  EXPECT_EQ(attributes[4].name, "vorel_dezedor.entity_set");
  EXPECT_EQ(status_class(600), "_OTHER");
  EXPECT_EQ(status_class(599), "5xx");
  EXPECT_EQ(method_label("get"), "_OTHER");
}

TEST(ExplainParam, RemovesOnlyTheExplainParameter) {
  struct Case {
    const char* query;
    std::optional<std::string> rest;
    bool explain;
  };
  const Case cases[] = {
      {"$top=5&vorel.explain=TRUE&$skip=2", "$top=5&$skip=2", true},
      {"vorel.explain=yes", std::nullopt, false},
      {"vorel.explain", std::nullopt, false},
      {"vorel.explain=true", std::nullopt, true},
      {"Vorel.explain=true&a", "Vorel.explain=true&a", false},
      {"vorel.explain=false&vorel.explain=True", std::nullopt, true},
  };
  for (const auto& [query, rest, explain] : cases) {
    SCOPED_TRACE(query);
    const StrippedQuery stripped = strip_explain_param(query);
    EXPECT_EQ(stripped.rest, rest);
    EXPECT_EQ(stripped.explain, explain);
  }
}

TEST(VaryMerge, KeepsExistingTokensFirstAndSkipsCaseInsensitiveRepeats) {
  platform::http::Response response;
  response.headers.add("Vary", "accept");
  response.headers.add("Vary", " , Range");
  merge_vary(response, {"Accept", "Prefer", "range", "Origin"});
  EXPECT_EQ(response.headers.get("Vary"), "accept, Range, Prefer, Origin");
  int count = 0;
  for (const auto& field : response.headers) count += field.name == "Vary" ? 1 : 0;
  EXPECT_EQ(count, 1);
}

// Runs `body` on a fresh single-threaded io_context, like one event loop of the server.
template <class T>
T run_async(std::function<asio::awaitable<T>()> body) {
  asio::io_context context;
  auto future = asio::co_spawn(context, body(), asio::use_future);
  context.run();
  return future.get();
}

TEST(AsyncBudget, GrantsInLineOrderAndRefusesAtTheDeadline) {
  const auto budget = AsyncBudget::create(2);
  const auto outcome = run_async<std::string>([budget]() -> asio::awaitable<std::string> {
    std::string log;
    BudgetLease first = co_await budget->take(2, std::nullopt);
    log += first ? "a" : "-";
    const auto deadline = std::chrono::steady_clock::now() + 50ms;
    BudgetLease late = co_await budget->take(1, deadline);  // nothing comes back in time
    log += late ? "b" : "-";
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    // A release while someone waits hands the units over.
    asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
    auto releaser = [&first, &timer]() -> asio::awaitable<void> {
      co_await timer.async_wait(asio::use_awaitable);
      first.release();
    };
    asio::co_spawn(co_await asio::this_coro::executor, releaser(), asio::detached);
    BudgetLease waited = co_await budget->take(2, std::chrono::steady_clock::now() + 2s);
    log += waited ? "c" : "-";
    EXPECT_EQ(budget->available(), 0u);
    waited.release();
    budget->close();
    BudgetLease closed = co_await budget->take(1, std::nullopt);
    log += closed ? "d" : "-";
    co_return log;
  });
  EXPECT_EQ(outcome, "a-c-");
  EXPECT_EQ(budget->available(), 2u);
}

}  // namespace
}  // namespace vorel::server
