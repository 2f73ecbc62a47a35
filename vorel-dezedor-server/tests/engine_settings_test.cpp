#include "service_build/engine_settings.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include <vorel/config/config_checks.hpp>
#include <vorel/platform/testing/fake_env.hpp>

namespace vorel::server::service_build {
namespace {

using platform::testing::fake_env;
using platform::testing::lookup;

config::Config config_from(const std::string& service_keys, const std::string& top_level = "") {
  auto config = config::parse_config("services:\n  demo: {datasources: [] " + service_keys +
                                 "}\ndatabases: {main: {kind: memory}}\n" + top_level,
                             "c.yaml");
  EXPECT_TRUE(config.has_value()) << config.error();
  return config.value_or(config::Config{});
}

std::expected<EngineSettings, std::string> settings_of(const config::Config& config, std::string base_url = "http://h/demo") {
  auto limits = config::resolve_service_limits(config, "demo", lookup);
  EXPECT_TRUE(limits.has_value()) << limits.error();
  return service_engine_settings(config.services.at("demo"), std::move(base_url), limits.value_or(config::ServiceLimits{}));
}

TEST(DefaultEngineSettings, StripsEveryTrailingSlashOfTheBaseUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h:80/odata", "http://h:80/odata"},
      {"http://h:80/odata///", "http://h:80/odata"},
      {"///", ""},
      {"", ""},
      {"http://h/a/b/", "http://h/a/b"},
  };
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(default_engine_settings(given).base_url, expected);
  }
}

TEST(ServiceEngineSettings, WithNothingConfiguredEveryDefaultHolds) {
  fake_env.clear();
  auto settings = settings_of(config_from(""));
  ASSERT_TRUE(settings.has_value()) << settings.error();
  EXPECT_EQ(settings->max_page_size, 1000u);
  EXPECT_EQ(settings->base_url, "http://h/demo");
  EXPECT_EQ(settings->limits.request_deadline, (config::ConfigDuration{60, 0}));
  EXPECT_EQ(settings->limits.statement_timeout, (config::ConfigDuration{30, 0}));
  EXPECT_EQ(settings->limits.residual_rows, 50000u);
  EXPECT_EQ(settings->limits.max_traverse_nodes, 50000u);
  EXPECT_EQ(settings->limits.max_traverse_rows, 50000u);
  EXPECT_EQ(settings->limits.max_in_set, 10000u);
  EXPECT_EQ(settings->limits.max_batch_size, 1000u);
  EXPECT_EQ(settings->limits.max_insert_rows, 10000u);
  EXPECT_EQ(settings->limits.max_traverse_depth, 64u);
  EXPECT_EQ(settings->limits.max_expand_depth, 8u);
  EXPECT_EQ(settings->max_batch_response_bytes, 67108864u);
  EXPECT_EQ(settings->key_batch, 8192u);
  EXPECT_EQ(settings->max_orderby_items, 128u);
  EXPECT_EQ(settings->max_lambda_depth, 4u);
  EXPECT_TRUE(settings->select_keys);
  EXPECT_EQ(settings->unbounded_residual, config::UnboundedResidualMode::refuse);
}

TEST(ServiceEngineSettings, TakesTheServiceSettingsAndItsResolvedLimits) {
  fake_env = {{"VOREL_DEZEDOR_RESIDUAL_ROWS", "5000"}};
  const config::Config config = config_from(
      ", max_page_size: 1, select_without_keys: true, limits: {residual_rows: 100, key_batch: 5, max_in_set: 5}",
      "limits: {key_batch: 0, max_in_set: 50, max_orderby_items: 9, max_lambda_depth: 2, "
      "max_batch_response_bytes: 10, unbounded_residual: warn, request_deadline_ms: 1500}\n");
  auto settings = settings_of(config, "http://h/demo/");
  fake_env.clear();
  ASSERT_TRUE(settings.has_value()) << settings.error();
  EXPECT_EQ(settings->max_page_size, 1u);
  EXPECT_EQ(settings->base_url, "http://h/demo");
  EXPECT_FALSE(settings->select_keys);
  EXPECT_EQ(settings->limits.residual_rows, 100u);  // the configuration wins over the environment
  EXPECT_EQ(settings->limits.max_in_set, 5u);       // the service's value wins over the top level
  EXPECT_EQ(settings->limits.request_deadline, (config::ConfigDuration{1, 500000000}));
  EXPECT_EQ(settings->key_batch, 5u);  // a top-level 0 under a service value passes
  EXPECT_EQ(settings->max_orderby_items, 9u);
  EXPECT_EQ(settings->max_lambda_depth, 2u);
  EXPECT_EQ(settings->max_batch_response_bytes, 10u);
  EXPECT_EQ(settings->unbounded_residual, config::UnboundedResidualMode::warn);
}

TEST(ServiceEngineSettings, RefusesAPageSizeOfZeroWithoutTheLimitsPrefix) {
  fake_env.clear();
  auto settings = settings_of(config_from(", max_page_size: 0"));
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error(), "max_page_size: must be at least 1");
  EXPECT_EQ(config::qualify_service_message("demo", settings.error()), "services.demo: max_page_size: must be at least 1");
}

struct OrderCase {
  std::map<std::string, std::string, std::less<>> env;
  std::string service_keys;
  std::string top_level;
  std::string message;
};

TEST(ResolveEngineSettings, RefusesInTheBuildsOrderWithMessagesOfTheServiceSection) {
  const OrderCase cases[] = {
      {{{"VOREL_DEZEDOR_RESIDUAL_ROWS", "x"}}, ", max_page_size: 0, limits: {key_batch: 0}", "",
       "max_page_size: must be at least 1"},
      {{{"VOREL_DEZEDOR_RESIDUAL_ROWS", "x"}}, ", limits: {key_batch: 0}", "",
       "limits: VOREL_DEZEDOR_RESIDUAL_ROWS: expected a positive integer, got 'x'"},
      {{}, "", "limits: {key_batch: 0}\n", "limits.key_batch: must be at least 1"},
      {{}, ", limits: {max_lambda_depth: 0}", "limits: {max_orderby_items: 0}\n",
       "limits.max_orderby_items: must be at least 1"},
  };
  for (const auto& [env, service_keys, top_level, message] : cases) {
    SCOPED_TRACE(message);
    fake_env = env;
    const config::Config config = config_from(service_keys, top_level);
    auto resolved = resolve_engine_settings(config.services.at("demo"), "http://h/demo", config.limits, lookup);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), message);
  }
  fake_env.clear();
}

TEST(ResolveEngineSettings, GivesTheSettingsAndTheLimitsTheEngineBuildTakesApart) {
  fake_env = {{"VOREL_DEZEDOR_MAX_INSERT_ROWS", "77"}};
  const config::Config config = config_from(", max_page_size: 20, limits: {key_batch: 5}", "limits: {timeout_block_seconds: 9}\n");
  auto resolved = resolve_engine_settings(config.services.at("demo"), "http://h/demo/", config.limits, lookup);
  fake_env.clear();
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  EXPECT_EQ(resolved->settings.max_page_size, 20u);
  EXPECT_EQ(resolved->settings.base_url, "http://h/demo");
  EXPECT_EQ(resolved->settings.key_batch, 5u);
  EXPECT_EQ(resolved->settings.limits.max_insert_rows, 77u);
  EXPECT_EQ(resolved->limits.timeout_block_seconds, 9u);
  auto defaults = resolve_engine_settings(config_from("").services.at("demo"), "http://h", config::LimitsSection{}, lookup);
  ASSERT_TRUE(defaults.has_value()) << defaults.error();
  EXPECT_EQ(defaults->limits.timeout_block_seconds, 300u);
}

TEST(OdataEngineLimits, CarryEveryResolvedLimitToTheEngine) {
  const config::Config cfg = config_from(", select_without_keys: true, limits: {key_batch: 5, max_lambda_depth: 2, "
                                    "max_orderby_items: 7, max_in_set: 11, residual_rows: 13, statement_timeout_ms: 1500, "
                                    "request_deadline_ms: 2500, unbounded_residual: warn, max_insert_rows: 17, "
                                    "max_batch_size: 19, max_traverse_depth: 23, timeout_block_seconds: 29}");
  auto resolved = resolve_engine_settings(cfg.services.at("demo"), "http://h/demo", cfg.limits, lookup);
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  const odata::EngineLimits limits = odata_engine_limits(resolved->settings);
  EXPECT_EQ(limits.key_batch, 5u);
  EXPECT_EQ(limits.max_lambda_depth, 2u);
  EXPECT_EQ(limits.max_orderby_items, 7u);
  EXPECT_EQ(limits.max_list_items, 11u);
  EXPECT_EQ(limits.residual_rows, 13u);
  EXPECT_EQ(limits.statement_timeout, (odata::LimitDuration{1, 500000000}));
  EXPECT_EQ(limits.request_deadline, (odata::LimitDuration{2, 500000000}));
  EXPECT_EQ(limits.unbounded_residual, odata::UnboundedResidual::warn);
  EXPECT_EQ(limits.max_insert_rows, 17u);
  EXPECT_EQ(limits.max_batch_size, 19u);
  EXPECT_EQ(limits.max_traverse_depth, 23u);
  EXPECT_FALSE(limits.select_keys);
  EXPECT_EQ(limits.timeout_block_seconds, 29u);
  // Unset keys keep the built-in limits.
  auto defaults = resolve_engine_settings(config_from("").services.at("demo"), "http://h", config::LimitsSection{}, lookup);
  ASSERT_TRUE(defaults.has_value()) << defaults.error();
  EXPECT_EQ(odata_engine_limits(defaults->settings), odata::EngineLimits{});
}

}  // namespace
}  // namespace vorel::server::service_build
