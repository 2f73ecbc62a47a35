#include <vorel/backend/memory_provider.hpp>

#include <string>

#include <gtest/gtest.h>

#include <vorel/backend/provider.hpp>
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
