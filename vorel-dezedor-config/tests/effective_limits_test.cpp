#include <vorel/config/effective_limits.hpp>

#include <map>
#include <string>

#include <gtest/gtest.h>
#include <vorel/platform/testing/fake_env.hpp>

namespace vorel::config {
namespace {

using platform::testing::fake_env;
using platform::testing::lookup;

Config config_from(const std::string& top_level, const std::string& service_limits = "{}") {
  auto config = parse_config("services:\n  demo: {datasources: [], limits: " + service_limits +
                                 "}\ndatabases: {main: {kind: memory}}\n" + top_level,
                             "c.yaml");
  EXPECT_TRUE(config.has_value()) << config.error();
  return config.value_or(Config{});
}

TEST(MergeServiceLimits, TakesEachKeyFromTheServiceThenTheTopLevel) {
  const Config config = config_from("limits: {key_batch: 7, max_body_bytes: 10, unbounded_residual: warn}\n",
                                    "{max_body_bytes: 20, max_lambda_depth: 0}");
  const LimitsSection merged = merge_service_limits(config.services.at("demo").limits, config.limits);
  EXPECT_EQ(merged.max_body_bytes, 20u);
  EXPECT_EQ(merged.key_batch, 7u);
  EXPECT_EQ(merged.unbounded_residual, UnboundedResidualMode::warn);
  EXPECT_EQ(merged.max_lambda_depth, 0u);  // 0 is a value, not "unset"
  EXPECT_FALSE(merged.residual_rows.has_value());
}

struct EffectiveCase {
  std::map<std::string, std::string, std::less<>> env;
  std::string top_level;
  std::string service_limits;
  EngineLimits expected;
};

TEST(ResolveServiceLimits, TakesConfiguredValuesThenTheEnvironmentThenDefaults) {
  EngineLimits overridden;
  overridden.residual_rows = 2000;
  overridden.max_insert_rows = 77;
  overridden.max_batch_size = 12;
  EngineLimits configured = overridden;
  configured.residual_rows = 10;
  configured.max_batch_size = 5;
  EngineLimits timed;
  timed.request_deadline = {1, 500'000'000};
  timed.statement_timeout = {0, 7'000'000};
  timed.max_in_set = 3;
  timed.max_traverse_depth = 0;
  timed.max_expand_depth = 0;
  EngineLimits widest;
  widest.max_batch_size = 4294967295u;
  EngineLimits walks;
  walks.max_traverse_nodes = 7;
  walks.max_traverse_rows = 18446744073709551615u;
  const EffectiveCase cases[] = {
      {{}, "", "{}", EngineLimits{}},
      {{}, "limits:\n", "", EngineLimits{}},
      {{}, "limits: {residual_rows: ~}\n", "{residual_rows: ~}", EngineLimits{}},
      {{{"VOREL_DEZEDOR_RESIDUAL_ROWS", "2_000"}, {"VOREL_DEZEDOR_MAX_INSERT_ROWS", "+77"},
        {"VOREL_DEZEDOR_MAX_QUEUE_OPS", " 12 "}},
       "", "{}", overridden},
      {{{"VOREL_DEZEDOR_RESIDUAL_ROWS", "2_000"}, {"VOREL_DEZEDOR_MAX_INSERT_ROWS", "+77"},
        {"VOREL_DEZEDOR_MAX_QUEUE_OPS", " 12 "}},
       "limits: {residual_rows: 10}\n", "{max_batch_size: 5}", configured},
      {{}, "limits: {request_deadline_ms: 1500, max_in_set: 3, max_expand_depth: 0}\n",
       "{statement_timeout_ms: 7, max_traverse_depth: 0}", timed},
      {{{"VOREL_DEZEDOR_MAX_QUEUE_OPS", "4294967295"}}, "", "{}", widest},
      {{}, "limits: {max_traverse_nodes: 7, max_traverse_rows: 3}\n", "{max_traverse_rows: 18446744073709551615}", walks},
  };
  for (const auto& [env, top_level, service_limits, expected] : cases) {
    SCOPED_TRACE(top_level + service_limits);
    fake_env = env;
    auto limits = resolve_service_limits(config_from(top_level, service_limits), "demo", lookup);
    ASSERT_TRUE(limits.has_value()) << limits.error();
    EXPECT_EQ(limits->engine, expected);
  }
  fake_env.clear();
}

TEST(ResolveServiceLimits, FillsTheServiceSettingsAndTheirDefaults) {
  fake_env.clear();
  auto defaults = resolve_service_limits(config_from(""), "demo", lookup);
  ASSERT_TRUE(defaults.has_value()) << defaults.error();
  EXPECT_EQ(defaults->max_body_bytes, 16777216u);
  EXPECT_EQ(defaults->max_batch_response_bytes, 67108864u);
  EXPECT_EQ(defaults->timeout_block_seconds, 300u);
  EXPECT_EQ(defaults->key_batch, 8192u);
  EXPECT_EQ(defaults->max_orderby_items, 128u);
  EXPECT_EQ(defaults->max_lambda_depth, 4u);
  EXPECT_EQ(defaults->unbounded_residual, UnboundedResidualMode::refuse);
  EXPECT_EQ(defaults->script_ceilings, default_ceilings);

  auto set = resolve_service_limits(
      config_from("limits: {timeout_block_seconds: 0, unbounded_residual: warn}\nscripts: {ceilings: {runMs: 500}}\n",
                  "{max_body_bytes: 9}"),
      "demo", lookup);
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(set->max_body_bytes, 9u);
  EXPECT_FALSE(set->timeout_block_seconds.has_value());
  EXPECT_EQ(set->unbounded_residual, UnboundedResidualMode::warn);
  EXPECT_EQ(set->script_ceilings.run_ms, 500u);
  EXPECT_EQ(set->script_ceilings.memory_mib, 256u);

  auto negative = resolve_service_limits(config_from("limits: {timeout_block_seconds: -1}\n"), "demo", lookup);
  ASSERT_TRUE(negative.has_value());
  EXPECT_FALSE(negative->timeout_block_seconds.has_value());
}

struct RefusedCase {
  std::map<std::string, std::string, std::less<>> env;
  std::string top_level;
  std::string service_limits;
  std::string message;
};

TEST(ResolveServiceLimits, RefusesTheServiceWithTheFirstFailure) {
  const RefusedCase cases[] = {
      {{{"VOREL_DEZEDOR_RESIDUAL_ROWS", "abc"}}, "limits: {residual_rows: 5}\n", "{}",
       "services.demo: limits: VOREL_DEZEDOR_RESIDUAL_ROWS: expected a positive integer, got 'abc'"},
      {{{"VOREL_DEZEDOR_RESIDUAL_ROWS", "-1"}, {"VOREL_DEZEDOR_MAX_INSERT_ROWS", "x"}}, "", "{}",
       "services.demo: limits: VOREL_DEZEDOR_RESIDUAL_ROWS: expected a positive integer, got '-1'"},
      {{{"VOREL_DEZEDOR_MAX_QUEUE_OPS", "4294967296"}}, "", "{}",
       "services.demo: limits: VOREL_DEZEDOR_MAX_QUEUE_OPS: 4294967296 is too large"},
      {{{"VOREL_DEZEDOR_MAX_INSERT_ROWS", "99999999999"}}, "", "{}",
       "services.demo: limits: VOREL_DEZEDOR_MAX_INSERT_ROWS: 99999999999 is too large"},
      {{{"VOREL_DEZEDOR_MAX_QUEUE_OPS", "0"}}, "", "{}",
       "services.demo: limits: VOREL_DEZEDOR_MAX_QUEUE_OPS: expected a positive integer, got '0'"},
      {{}, "limits: {key_batch: 5}\n", "{key_batch: 0}", "services.demo: limits.key_batch: must be at least 1"},
      {{}, "", "{max_batch_response_bytes: 0, key_batch: 0}",
       "services.demo: limits.max_batch_response_bytes: must be at least 1"},
      {{}, "limits: {max_orderby_items: 0}\n", "{}", "services.demo: limits.max_orderby_items: must be at least 1"},
      {{}, "", "{max_lambda_depth: 0}", "services.demo: limits.max_lambda_depth: must be at least 1"},
      {{}, "scripts: {ceilings: {runMs: 0}}\n", "{}",
       "services.demo: scripts.ceilings: `runMs` must be a positive integer"},
  };
  for (const auto& [env, top_level, service_limits, message] : cases) {
    SCOPED_TRACE(message);
    fake_env = env;
    auto limits = resolve_service_limits(config_from(top_level, service_limits), "demo", lookup);
    ASSERT_FALSE(limits.has_value());
    EXPECT_EQ(limits.error(), message);
  }
  fake_env.clear();
}

}  // namespace
}  // namespace vorel::config
