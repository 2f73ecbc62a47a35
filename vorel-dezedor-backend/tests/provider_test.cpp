#include <vorel/backend/provider.hpp>
#include <vorel/backend/tls_options.hpp>

#include <gtest/gtest.h>

#include <vorel/config/database_section.hpp>

#include "bare_provider.hpp"

namespace vorel::backend {
namespace {

using testing::BareProvider;

class BareOpened final : public OpenedDatabase {
 public:
  SeedCounts seed_counts() const override { return {}; }
  ReseedOutcome reseed() override { return {}; }
};

TEST(BackendProvider, OperationsLeftOutGiveTheirDefaults) {
  const BareProvider provider;
  const config::DatabaseSection section{.kind = "bare"};
  EXPECT_TRUE(provider.config_warnings(section).empty());
  EXPECT_EQ(provider.check_change_tracking("main", config::ChangeSettings{}),
            "this database provider does not support native change tracking");
  EXPECT_EQ(provider.check_model(section, {}), std::nullopt);
  EXPECT_EQ(provider.parse_column_default("0", ir::ScalarType::of(ir::ScalarKind::int64)), std::nullopt);
  EXPECT_EQ(provider.check_setup(section, {.datasource_count = 1, .seed = true}),
            (Error{ErrorCode::database_setting, "a seed is loaded into a database only with `setup: recreate`"}));
}

TEST(OpenedDatabase, OperationsLeftOutGiveTheirDefaults) {
  BareOpened opened;
  EXPECT_EQ(opened.ping(), "this database provider has no health check");
  const SetBinding sets[] = {{ir::SourceRef{ir::SharedText("Orders"), ir::SharedText("svc")}, "orders"}};
  EXPECT_EQ(opened.bind(sets).error(), "entity set `Orders`: this database serves no entity sets");
  EXPECT_EQ(opened.reopen({}, nullptr), nullptr);
  EXPECT_FALSE(opened.connection_unverified());
  EXPECT_EQ(opened.pool_status(), PoolStatus{});
  opened.close(std::chrono::steady_clock::now());
}

TEST(SchemaSupport, NamesADefaultOnlyWhenTheBackendHasOne) {
  EXPECT_FALSE(SchemaSupport::no_schemas().has_schemas());
  EXPECT_EQ(SchemaSupport::no_schemas().default_schema_name(), std::nullopt);
  EXPECT_TRUE(SchemaSupport::database_is_schema().has_schemas());
  EXPECT_EQ(SchemaSupport::database_is_schema().default_schema_name(), std::nullopt);
  EXPECT_TRUE(SchemaSupport::named("public").has_schemas());
  EXPECT_EQ(SchemaSupport::named("public").default_schema_name(), "public");
}

TEST(FallbackTypeProfile, IsTheProfileOfAServiceWithoutADatabaseRecord) {
  EXPECT_EQ(fallback_type_profile(), (TypeProfile{.default_collation = "utf8mb4_bin", .max_fraction_digits = 9}));
}

}  // namespace
}  // namespace vorel::backend

namespace vorel::backend {
namespace {

TEST(TlsOptions, TakesTheSectionsModeOrPrefer) {
  config::DatabaseSection section{.kind = "postgres"};
  EXPECT_EQ(tls_options(section, true), (TlsOptions{.strict = true, .mode = 1}));
  section.tls = config::TlsSetting::verify_full;
  section.ca_file = "ca.pem";
  EXPECT_EQ(tls_options(section, false), (TlsOptions{.ca_file = "ca.pem", .strict = false, .mode = 4}));
  section.tls = config::TlsSetting::disable;
  EXPECT_EQ(tls_options(section, false).mode, 0);
}

}  // namespace
}  // namespace vorel::backend
