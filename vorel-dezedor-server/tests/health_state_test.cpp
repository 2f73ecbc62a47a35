// The start's health and admission records, the route flags and the response's Vary tokens.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include <vorel/config/config.hpp>

#include "fake_backends.hpp"
#include "http/pipeline_settings.hpp"
#include "app/app.hpp"
#include "serving/health_state.hpp"

namespace vorel::server {
namespace {

TEST(HealthState, WatchAdmissionIsHalfTheConnectionsUpTo256) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0}, {1, 0}, {3, 1}, {511, 255}, {512, 256}, {513, 256}, {4096, 256},
      {std::numeric_limits<std::uint64_t>::max(), 256},
  };
  for (const auto& [connections, limit] : cases) EXPECT_EQ(watch_admission_limit(connections), limit) << connections;
}

TEST(HealthState, RouteFlagsFollowHealthAuthAndMetadataSettings) {
  struct Case {
    const char* label;
    RouteFlagInputs inputs;
    RouteFlags flags;
  };
  const Case cases[] = {
      {"defaults", {}, {.health_on_service_port = true, .no_separate_health_listener = true}},
      {"own health listener", {.health_listener_opened = true, .metrics_on_service_port = true},
       {.metrics_on_service_port = true}},
      {"health disabled", {.health_enabled = false, .metrics_on_service_port = true},
       {.no_separate_health_listener = true}},
      {"health enabled with metrics", {.health_enabled = true, .metrics_on_service_port = true},
       {.health_on_service_port = true, .metrics_on_service_port = true, .no_separate_health_listener = true}},
      {"signed-in metadata", {.health_listener_opened = true, .anonymous = false},
       {.metadata_not_public = true}},
      {"public metadata", {.health_listener_opened = true, .anonymous = false, .metadata_public = true}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RouteFlags flags = compute_route_flags(c.inputs);
    EXPECT_EQ(flags.health_on_service_port, c.flags.health_on_service_port);
    EXPECT_EQ(flags.metrics_on_service_port, c.flags.metrics_on_service_port);
    EXPECT_EQ(flags.no_separate_health_listener, c.flags.no_separate_health_listener);
    EXPECT_EQ(flags.metadata_not_public, c.flags.metadata_not_public);
  }
}

TEST(HealthState, ACheckFlagIsCreatedFalseAndSharedAfterwards) {
  HealthState state;
  auto first = health_check_flag(state, "definitions_loaded");
  EXPECT_FALSE(first->load());
  first->store(true);
  EXPECT_TRUE(health_check_flag(state, "definitions_loaded")->load());
  EXPECT_FALSE(health_check_flag(state, "other")->load());
}

TEST(HealthState, ASuccessfulStartFillsTheHealthRecord) {
  auto config = config::parse_config(
      "listen: 127.0.0.1:0\n"
      "limits:\n  max_connections: 100\n"
      "services:\n  b:\n    root: /b\n    datasources: [defs]\n  a:\n    root: /a\n    datasources: [defs]\n"
      "databases:\n  main:\n    kind: memory\n",
      "/tmp/config.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  auto addresses = resolve_listen_text("127.0.0.1:8080");
  ASSERT_TRUE(addresses && !addresses->empty());
  auto app = launch_server(*config, addresses->front(), testing::test_backend_registry());
  ASSERT_TRUE(app.has_value()) << app.error();
  const App& built = **app;
  EXPECT_EQ(built.background.watch_admission->limit, 50u);
  const auto& services = built.telemetry.health->services;
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].name, "a");
  EXPECT_EQ(services[0].root, "/a");
  EXPECT_EQ(services[1].name, "b");
  EXPECT_TRUE(health_check_flag(*built.telemetry.health, "definitions_loaded")->load());
  EXPECT_EQ(built.telemetry.health->readiness, process_readiness());
  ASSERT_EQ(built.telemetry.health->databases.size(), 1u);
  EXPECT_EQ(built.telemetry.health->databases.front().name, "main");
  EXPECT_TRUE(built.http.route_flags.health_on_service_port);
}

TEST(VaryTokens, FollowSignInExplainFactsAndCors) {
  struct Case {
    const char* label;
    PipelineSettings settings;
    std::vector<std::string> tokens;
  };
  PipelineSettings dev;
  dev.auth.kind = AuthKind::dev_headers;
  dev.auth.user_header = "X-Who";
  dev.request_fact_headers = {"X-Tenant"};
  dev.explain.enabled = true;
  PipelineSettings empty_origins;
  empty_origins.cors = CorsSettings{};
  PipelineSettings any_origin;
  any_origin.cors = CorsSettings{.allowed_origins = {"https://a.example", "*"}};
  PipelineSettings listed_origin;
  listed_origin.auth.kind = AuthKind::bearer;
  listed_origin.cors = CorsSettings{.allowed_origins = {"https://a.example"}};
  const Case cases[] = {
      {"anonymous", PipelineSettings{}, {"Accept", "Prefer", "OData-MaxVersion", "Vorel-Context"}},
      {"dev headers, facts, explain", dev,
       {"Accept", "Prefer", "OData-MaxVersion", "X-Who", "X-Vorel-Roles", "X-Tenant", "Vorel-Context",
        "x-vorel-explain-request"}},
      {"cors without origins", empty_origins, {"Accept", "Prefer", "OData-MaxVersion", "Vorel-Context", "Origin"}},
      {"cors with *", any_origin, {"Accept", "Prefer", "OData-MaxVersion", "Vorel-Context"}},
      {"cors with a listed origin", listed_origin,
       {"Accept", "Prefer", "OData-MaxVersion", "Vorel-Context", "Origin"}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    derive_header_lists(c.settings);
    EXPECT_EQ(c.settings.vary_tokens, c.tokens);
  }
  derive_header_lists(dev);
  EXPECT_EQ(dev.sign_in_headers, (std::vector<std::string>{"X-Who", "X-Vorel-Roles"}));
  derive_header_lists(listed_origin);
  EXPECT_EQ(listed_origin.sign_in_headers, (std::vector<std::string>{"Authorization"}));
}

}  // namespace
}  // namespace vorel::server
