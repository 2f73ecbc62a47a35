// The catalog read against the test server: keys and constraints in key order, foreign keys with
// their referenced relation, views and partitioned tables, comments and constraint names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

#include <vorel/backend/provider.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/postgres/pg_provider.hpp>

#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using testing::test_server;

constexpr std::string_view schema_ddl = R"(
DROP SCHEMA IF EXISTS @S CASCADE;
DROP SCHEMA IF EXISTS @O CASCADE;
CREATE SCHEMA @S;
CREATE SCHEMA @O;
CREATE TABLE @O.region (code text, zone int4, PRIMARY KEY (zone, code));
CREATE TABLE @S.shop (
  b int4 NOT NULL, a int4 NOT NULL, name text, zone int4, code text, slug text, x int4,
  CONSTRAINT shop_pk PRIMARY KEY (b, a),
  CONSTRAINT shop_name_u UNIQUE (name),
  CONSTRAINT shop_pair_u UNIQUE (x, slug),
  CONSTRAINT shop_region_fk FOREIGN KEY (zone, code) REFERENCES @O.region (zone, code),
  CONSTRAINT shop_x_positive CHECK (x > 0));
CREATE UNIQUE INDEX shop_slug_ix ON @S.shop (slug);
COMMENT ON TABLE @S.shop IS 'the shops';
COMMENT ON COLUMN @S.shop.name IS 'shown name';
CREATE TABLE @S.bare (v int4);
CREATE VIEW @S.shop_names AS SELECT name FROM @S.shop;
CREATE MATERIALIZED VIEW @S.shop_count AS SELECT count(*) AS n FROM @S.shop;
CREATE TABLE @S.parted (id int4, at date) PARTITION BY RANGE (at);
)";

// This process's schemas, so that test processes running at once keep to their own tables.
const std::string schema = fmt::format("pgcat_{}", ::getpid());
const std::string other_schema = fmt::format("pgcat_other_{}", ::getpid());

std::string in_schemas(std::string text) {
  for (auto at = text.find("@S"); at != std::string::npos; at = text.find("@S", at)) text.replace(at, 2, schema);
  for (auto at = text.find("@O"); at != std::string::npos; at = text.find("@O", at)) text.replace(at, 2, other_schema);
  return text;
}

config::DatabaseSection section_for(const testing::PgTestServer& server) {
  ::setenv("VDE_PG_CATALOG_TEST_URL", server.url().c_str(), 1);
  return config::DatabaseSection{.kind = "postgres", .url_env = std::string("VDE_PG_CATALOG_TEST_URL"),
                                 .tls = config::TlsSetting::disable};
}

TEST(PgCatalogServer, KeysConstraintsAndRelationKindsReadAsDeclared) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *test_server();
  {
    PgConn conn = testing::open_plain(server);
    testing::must_run(conn, in_schemas(std::string(schema_ddl)));
  }
  const auto read = postgres_provider()->introspect("pgcat", section_for(server), {.schemas = {schema}});
  ASSERT_EQ(read.kind, backend::BackendProvider::Introspection::Kind::catalog) << read.message;

  const backend::IntrospectedTable* shop = read.catalog.table(schema, "shop");
  ASSERT_NE(shop, nullptr);
  EXPECT_FALSE(shop->is_view);
  EXPECT_EQ(shop->comment, "the shops");
  EXPECT_EQ(shop->columns.at(2).comment, "shown name");
  EXPECT_EQ(shop->columns.at(0).comment, std::nullopt);
  // Keys list their columns in key order, not in column order.
  EXPECT_EQ(shop->primary_key, (std::vector<std::string>{"b", "a"}));
  const std::map<std::string, std::vector<std::string>> unique{{"shop_name_u", {"name"}},
                                                               {"shop_pair_u", {"x", "slug"}}};
  EXPECT_EQ(shop->unique_constraints, unique);  // the unique index alone is no constraint
  ASSERT_EQ(shop->foreign_keys.size(), 1u);
  const backend::IntrospectedForeignKey& fk = shop->foreign_keys.at("shop_region_fk");
  EXPECT_EQ(fk.referenced_schema, other_schema);  // outside the scope, still named
  EXPECT_EQ(fk.referenced_table, "region");
  EXPECT_EQ(fk.columns, (std::vector<std::pair<std::string, std::string>>{{"zone", "zone"}, {"code", "code"}}));
  ASSERT_TRUE(shop->constraint_names.has_value());
  const std::set<std::string> names{"shop_name_u", "shop_pair_u", "shop_pk", "shop_region_fk", "shop_x_positive"};
  EXPECT_EQ(*shop->constraint_names, names);

  struct Kind {
    std::string_view name;
    bool is_view;
  };
  for (const Kind& kind : {Kind{"bare", false}, Kind{"shop_names", true}, Kind{"shop_count", true},
                           Kind{"parted", false}}) {
    SCOPED_TRACE(kind.name);
    const backend::IntrospectedTable* table = read.catalog.table(schema, kind.name);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->is_view, kind.is_view);
    EXPECT_FALSE(table->columns.empty());
    EXPECT_TRUE(table->primary_key.empty());
    EXPECT_TRUE(table->unique_constraints.empty());
    EXPECT_TRUE(table->foreign_keys.empty());
    // Present and empty: the relation was read and has no constraint.
    ASSERT_TRUE(table->constraint_names.has_value());
    EXPECT_TRUE(table->constraint_names->empty());
  }
  PgConn conn = testing::open_plain(server);
  testing::must_run(conn, in_schemas("DROP SCHEMA @S CASCADE; DROP SCHEMA @O CASCADE"));
}

}  // namespace
}  // namespace vorel::postgres
