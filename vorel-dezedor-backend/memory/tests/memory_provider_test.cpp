#include <vorel/backend/memory_provider.hpp>

#include <string>

#include <gtest/gtest.h>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/store_backend.hpp>
#include <vorel/residual/capabilities.hpp>
#include <vorel/config/database_section.hpp>

namespace vorel::backend {
namespace {

struct SectionCase {
  std::string_view label;
  config::DatabaseSection section;
  std::optional<std::string> refusal;
};

config::DatabaseSection memory_section() { return config::DatabaseSection{.kind = "memory"}; }
config::DatabaseSection with(auto change) {
  config::DatabaseSection section = memory_section();
  change(section);
  return section;
}

TEST(MemoryProvider, AcceptsOnlyASectionWithoutConnectionSettings) {
  const SectionCase cases[] = {
      {"bare", memory_section(), std::nullopt},
      {"url_env", with([](auto& s) { s.url_env = "DB_URL"; }), "the memory backend takes no connection settings"},
      {"url_file", with([](auto& s) { s.url_file = "db.url"; }), "the memory backend takes no connection settings"},
      {"host", with([](auto& s) { s.host = "db"; }), "the memory backend takes no connection settings"},
      {"database", with([](auto& s) { s.database = "app"; }), "the memory backend takes no connection settings"},
      {"options", with([](auto& s) { s.options = platform::Json(platform::JsonObject{}); }), "the memory backend has no `options`"},
      {"recreate wins over everything",
       with([](auto& s) {
         s.setup = config::Setup::recreate;
         s.url_env = "DB_URL";
       }),
       "`setup: recreate` applies to database backends only"},
  };
  for (const auto& [label, section, refusal] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(memory_provider()->check_connection_settings(section), refusal);
  }
}

TEST(MemoryProvider, AcceptsSeedsAndReseedWithoutRecreate) {
  const auto provider = memory_provider();
  EXPECT_EQ(provider->check_setup(memory_section(), {.datasource_count = 2, .reseed_action = true, .seed = true}),
            std::nullopt);
  EXPECT_EQ(provider->check_setup(memory_section(), {.datasource_count = 0}),
            (Error{ErrorCode::service_setting, "name at least one file or directory", "datasources"}));
}

TEST(MemoryProvider, GivesItsFixedAnswers) {
  const auto provider = memory_provider();
  EXPECT_EQ(provider->name(), "memory");
  // No schemas, no row version, no transactions, no TLS, no change capture, no job state.
  EXPECT_EQ(provider->facts(),
            (ProviderFacts{.default_schema = SchemaSupport::no_schemas(),
                           .type_profile = {.default_collation = "utf8mb4_bin",
                                            .default_fraction_digits = 9,
                                            .max_fraction_digits = 9}}));
  EXPECT_EQ(provider->check_change_tracking("main", config::ChangeSettings{}), std::string(no_native_change_tracking));
  EXPECT_TRUE(provider->config_warnings(memory_section()).empty());
}

TEST(ResidualCapabilities, DeclareTheArithmeticTheEvaluatorComputes) {
  const auto caps = shared_residual_capabilities();
  ASSERT_TRUE(caps && caps->filter);
  const auto& declared = caps->filter->arithmetic_ops;
  for (std::size_t k = 0; k < planner::scalar_kind_count; ++k) {
    const residual::ArithOpSet computed = residual::residual_arithmetic_ops(ir::ScalarKind(k));
    for (std::uint8_t o = 0; o <= std::uint8_t(planner::ArithOp::neg); ++o) {
      SCOPED_TRACE(std::string(planner::key_name(planner::ScalarKind(k))) + " " +
                   std::string(planner::key_name(planner::ArithOp(o))));
      EXPECT_EQ(declared[k].contains(planner::ArithOp(o)), residual::has_op(computed, residual::DeclaredArith(o)));
    }
  }
  // Cases where a list kept by hand had gone wrong.
  struct Case {
    planner::ScalarKind kind;
    planner::ArithOp op;
    bool declared;
  };
  const Case cases[] = {
      {planner::ScalarKind::duration, planner::ArithOp::mul, true},
      {planner::ScalarKind::duration, planner::ArithOp::neg, true},
      {planner::ScalarKind::time_of_day, planner::ArithOp::add, false},
      {planner::ScalarKind::uint128, planner::ArithOp::neg, false},
      {planner::ScalarKind::uint128, planner::ArithOp::div_by, false},
      {planner::ScalarKind::decimal, planner::ArithOp::div_by, true},
      {planner::ScalarKind::string, planner::ArithOp::add, false},
  };
  for (const auto& [kind, op, expected] : cases) {
    SCOPED_TRACE(std::string(planner::key_name(kind)) + " " + std::string(planner::key_name(op)));
    EXPECT_EQ(declared[std::size_t(kind)].contains(op), expected);
  }
}

TEST(DefaultCheckSetup, RefusesInItsOrder) {
  config::DatabaseSection existing{.kind = "postgres"};
  config::DatabaseSection recreate{.kind = "postgres", .setup = config::Setup::recreate};
  struct Case {
    std::string_view label;
    const config::DatabaseSection* section;
    SetupUsage usage;
    std::optional<Error> refusal;
  };
  const Case cases[] = {
      {"no data sources first", &existing, {.datasource_count = 0, .reseed_action = true, .seed = true},
       Error{ErrorCode::service_setting, "name at least one file or directory", "datasources"}},
      {"reseed before seed", &existing, {.datasource_count = 1, .reseed_action = true, .seed = true},
       Error{ErrorCode::database_setting, "the reseed action needs `setup: recreate` on a database"}},
      {"seed", &existing, {.datasource_count = 1, .seed = true},
       Error{ErrorCode::database_setting, "a seed is loaded into a database only with `setup: recreate`"}},
      {"recreate takes both", &recreate, {.datasource_count = 1, .reseed_action = true, .seed = true}, std::nullopt},
      {"plain use", &existing, {.datasource_count = 3}, std::nullopt},
  };
  for (const auto& [label, section, usage, refusal] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(default_check_setup(*section, usage), refusal);
  }
}

}  // namespace
}  // namespace vorel::backend
