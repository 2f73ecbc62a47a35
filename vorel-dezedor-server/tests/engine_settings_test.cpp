#include "service_build/engine_settings.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "config/config_checks.hpp"

namespace vorel::server::service_build {
namespace {

std::map<std::string, std::string, std::less<>> fake_env;

std::optional<std::string> lookup(std::string_view name) {
  const auto found = fake_env.find(name);
  if (found == fake_env.end()) return std::nullopt;
  return found->second;
}

Config config_from(const std::string& service_keys, const std::string& top_level = "") {
  auto config = parse_config("services:\n  demo: {datasources: [] " + service_keys +
                                 "}\ndatabases: {main: {kind: memory}}\n" + top_level,
                             "c.yaml");
  EXPECT_TRUE(config.has_value()) << config.error();
  return config.value_or(Config{});
}

std::expected<EngineSettings, std::string> settings_of(const Config& config, std::string base_url = "http://h/demo") {
  auto limits = resolve_service_limits(config, "demo", lookup);
  EXPECT_TRUE(limits.has_value()) << limits.error();
  return service_engine_settings(config.services.at("demo"), std::move(base_url), limits.value_or(ServiceLimits{}));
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
  EXPECT_EQ(settings->limits.request_deadline, (ConfigDuration{60, 0}));
  EXPECT_EQ(settings->limits.statement_timeout, (ConfigDuration{30, 0}));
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
  EXPECT_EQ(settings->unbounded_residual, UnboundedResidualMode::refuse);
}

TEST(ServiceEngineSettings, TakesTheServiceSettingsAndItsResolvedLimits) {
  fake_env = {{"VOREL_DEZEDOR_RESIDUAL_ROWS", "5000"}};
  const Config config = config_from(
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
  EXPECT_EQ(settings->limits.request_deadline, (ConfigDuration{1, 500000000}));
  EXPECT_EQ(settings->key_batch, 5u);  // a top-level 0 under a service value passes
  EXPECT_EQ(settings->max_orderby_items, 9u);
  EXPECT_EQ(settings->max_lambda_depth, 2u);
  EXPECT_EQ(settings->max_batch_response_bytes, 10u);
  EXPECT_EQ(settings->unbounded_residual, UnboundedResidualMode::warn);
}

TEST(ServiceEngineSettings, RefusesAPageSizeOfZeroWithoutTheLimitsPrefix) {
  fake_env.clear();
  auto settings = settings_of(config_from(", max_page_size: 0"));
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error(), "max_page_size: must be at least 1");
  EXPECT_EQ(qualify_service_message("demo", settings.error()), "services.demo: max_page_size: must be at least 1");
}

}  // namespace
}  // namespace vorel::server::service_build
