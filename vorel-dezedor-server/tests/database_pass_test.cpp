#include "app/database_pass.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/config/config.hpp>

#include "fake_backends.hpp"
#include "tables/table_description.hpp"

namespace vorel::server {
namespace {

config::Config config_of(const std::string& yaml) {
  auto config = config::parse_config(yaml, "/srv/app/config.yaml");
  EXPECT_TRUE(config.has_value()) << config.error();
  return config.value_or(config::Config{});
}

std::expected<PreparedDatabases, std::string> prepare(const std::string& yaml) {
  return prepare_databases(config_of(yaml), testing::test_backend_registry());
}

TEST(PrepareDatabases, RefusesTheFirstDatabaseItsBackendRefuses) {
  ::setenv("VOREL_TEST_PASS_URL", "mariadb://db:3306/", 1);
  struct Case {
    std::string label;
    std::string yaml;
    std::string message;
  };
  const std::string service = "services: {a: {root: /a, datasources: [d]}}\n";
  const Case cases[] = {
      {"a kind of no backend", service + "databases: {main: {kind: oracle, url_env: X}}\n",
       "databases.main.kind: `oracle` is not supported by this build of the server; it supports `duckdb`, `mariadb`, "
       "`memory`, `postgres`, `sqlite`"},
      {"connection settings", service + "databases: {main: {kind: memory, database: app}}\n",
       "databases.main: the memory backend takes no connection settings"},
      {"TLS on a kind without it", service + "databases: {main: {kind: sqlite, url_file: app.db, tls: require}}\n",
       "databases.main: `tls`, `ca_file` and `tls_strict` apply only to database providers with TLS support"},
      {"a schema on a backend without schemas", service + "databases: {main: {kind: sqlite, url_file: app.db, schema: s}}\n",
       "databases.main.schema: `sqlite` has no schemas"},
      {"no database for a backend whose schema is the database",
       service + "databases: {main: {kind: mariadb, url_env: VOREL_TEST_PASS_URL}}\n",
       "databases.main: mariadb needs `database` or `schema` (or a URL that names a database)"},
      {"services without data sources, one report each",
       "services: {b: {root: /b, datasources: []}, a: {root: /a, datasources: []}}\n"
       "databases: {main: {kind: memory}}\n",
       "services.a.datasources: name at least one file or directory; services.b.datasources: name at least one file or "
       "directory"},
      {"the reseed action without recreate",
       "services: {a: {root: /a, datasources: [d], database: pg, reseed_action: true}}\n"
       "databases: {pg: {kind: postgres, url_env: X}, other: {kind: memory}}\n",
       "databases.pg: the reseed action needs `setup: recreate` on a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto prepared = prepare(c.yaml);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error(), c.message);
  }
  ::unsetenv("VOREL_TEST_PASS_URL");
}

TEST(PrepareDatabases, SettlesNamespacesProfilesAndCertificatePaths) {
  ::setenv("VOREL_TEST_PASS_URL", "mariadb://db:3306/shop?ssl=true", 1);
  const auto prepared = prepare(
      "services: {a: {root: /a, datasources: [d], database: pg}}\n"
      "databases:\n"
      "  pg: {kind: postgres, url_env: X, tls: verify-full, ca_file: certs/ca.pem}\n"
      "  maria: {kind: mariadb, url_env: VOREL_TEST_PASS_URL, ca_file: /etc/ca.pem, tls: verify-ca}\n"
      "  lite: {kind: sqlite, url_file: app.db}\n");
  ::unsetenv("VOREL_TEST_PASS_URL");
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->at("pg").catalog_namespace, "public");
  EXPECT_EQ(prepared->at("pg").section.ca_file, "/srv/app/certs/ca.pem");
  EXPECT_EQ(prepared->at("maria").catalog_namespace, "shop");
  EXPECT_EQ(prepared->at("maria").section.ca_file, "/etc/ca.pem");
  EXPECT_EQ(prepared->at("maria").type_profile.decimal_limits, std::pair(65U, 30U));
  EXPECT_EQ(prepared->at("lite").catalog_namespace, std::nullopt);
  EXPECT_EQ(prepared->at("lite").type_profile.default_collation, "BINARY");
  // A relative url_file is read beside the configuration, whoever reads it later.
  EXPECT_EQ(prepared->at("lite").section.url_file, "/srv/app/app.db");
}

// A built service that stores the set Books in the table books of `database`.
std::shared_ptr<const tables::ServiceStorage> storage_on(std::string_view database, std::string_view table = "books") {
  auto storage = std::make_shared<tables::ServiceStorage>();
  catalog::EntitySet books = catalog::EntitySet::make(ir::SharedText("Books"), ir::SharedText(database));
  books.properties.push_back({.name = ir::SharedText("Id"), .type = catalog::EdmType::of(catalog::EdmKind::int64)});
  storage->sets = std::make_shared<const std::vector<catalog::EntitySet>>(std::vector{std::move(books)});
  storage->tables.push_back({.entity_set = "Books",
                             .database = std::string(database),
                             .table = std::string(table),
                             .properties = {{.name = "Id", .column = "id", .nullable = false}},
                             .key = {"Id"}});
  return storage;
}

struct SecondPass {
  explicit SecondPass(const std::string& yaml) : config(config_of(yaml)) {
    auto prepared_databases = prepare_databases(config, testing::test_backend_registry());
    EXPECT_TRUE(prepared_databases.has_value()) << prepared_databases.error();
    prepared = prepared_databases.value_or(PreparedDatabases{});
    for (const auto& [name, section] : config.services) services.push_back(ServiceEntry{.name = name});
  }

  std::expected<std::vector<DatabaseEntry>, std::string> run(bool require_databases = false) {
    return build_database_entries(config, services,
                                  {.prepared = &prepared, .seeds = &seeds, .require_databases = require_databases});
  }

  config::Config config;
  PreparedDatabases prepared;
  std::vector<ServiceEntry> services;
  SeedRows seeds;
};

TEST(BuildDatabaseEntries, ADatabaseNothingStoresOnIsRefusedUnlessAJobNamesIt) {
  const std::string base =
      "services: {a: {root: /a, datasources: [d], database: main}}\n"
      "databases: {main: {kind: memory}, spare: {kind: postgres, url_env: X}}\n";
  SecondPass refused(base);
  refused.services[0].storage = storage_on("main");
  const auto entries = refused.run();
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error(),
            "databases.spare: no DataSource is stored on it; remove it, or name it in a service's or a DataSource's "
            "`database`");

  SecondPass job_only(base +
                      "jobs:\n  j: {state: {database: spare, schema: jc}, schedule: {every: 1m}, "
                      "script: {file: job.py, function: poll}, apply: {schema: app, function: take}}\n");
  job_only.services[0].storage = storage_on("main");
  const auto kept = job_only.run();
  ASSERT_TRUE(kept.has_value()) << kept.error();
  ASSERT_EQ(kept->size(), 1U);
  EXPECT_EQ(kept->front().name, "main");
}

TEST(BuildDatabaseEntries, UntilTheServiceBuildRunsEveryDatabaseGetsARecord) {
  SecondPass pass(
      "services: {a: {root: /a, datasources: [d]}}\n"
      "databases: {main: {kind: memory}, spare: {kind: postgres, url_env: X, required: true}}\n");
  const auto entries = pass.run();
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 2U);
  EXPECT_EQ((*entries)[0].name, "main");
  EXPECT_EQ((*entries)[1].name, "spare");
  EXPECT_LT((*entries)[0].sequence, (*entries)[1].sequence);
  EXPECT_TRUE((*entries)[1].required);
  EXPECT_TRUE((*entries)[1].has_schemas);
  EXPECT_EQ((*entries)[1].effective_schema, "public");
  EXPECT_EQ((*entries)[1].provider->name(), "postgres");
}

TEST(BuildDatabaseEntries, KeepsLayoutsSeedRowsAndTheSetsOfEachTable) {
  SecondPass pass(
      "services:\n  a: {root: /a, datasources: [d], seed: seed/books.json}\n  b: {root: /b, datasources: [d]}\n"
      "databases: {main: {kind: memory}}\n");
  pass.services[0].storage = storage_on("main");
  auto second = std::make_shared<tables::ServiceStorage>(*storage_on("main"));
  auto renamed = *second->sets;
  renamed[0].name = ir::SharedText("AllBooks");
  second->sets = std::make_shared<const std::vector<catalog::EntitySet>>(std::move(renamed));
  second->tables[0].entity_set = "AllBooks";
  pass.services[1].storage = second;
  pass.seeds[{"main", "a"}]["Books"] = {platform::JsonObject({{"Id", platform::Json(5)}})};
  const auto entries = pass.run(true);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 1U);
  const DatabaseEntry& main = entries->front();
  EXPECT_TRUE(main.required);
  ASSERT_EQ(main.table_layouts.size(), 1U);
  EXPECT_EQ(main.table_layouts[0].name, "books");
  ASSERT_NE(main.seed_rows, nullptr);
  EXPECT_EQ(main.seed_rows->at({std::nullopt, "books"}), std::vector<backend::SeedRow>{{ir::Value::int64(5)}});
  EXPECT_EQ(main.sets_by_table.at({std::nullopt, "books"}), (std::vector<std::string>{"Books", "AllBooks"}));
}

TEST(BuildDatabaseEntries, ASeedRowOfTheWrongTypeNamesTheFileTheRowAndTheProperty) {
  SecondPass pass("services: {a: {root: /a, datasources: [d], seed: seed/books.json}}\ndatabases: {main: {kind: memory}}\n");
  pass.services[0].storage = storage_on("main");
  pass.seeds[{"main", "a"}]["Books"] = {platform::JsonObject({{"Id", platform::Json(1)}}),
                                        platform::JsonObject({{"Id", platform::Json("two")}})};
  const auto entries = pass.run();
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error(), "services.a.seed: /srv/app/seed/books.json: Books[1].Id: expected a value of type Edm.Int64");
}

TEST(BuildDatabaseEntries, AReadOnlyDatabaseRefusesWritableSets) {
  SecondPass pass("services: {a: {root: /a, datasources: [d]}}\ndatabases: {main: {kind: memory, read_only: true}}\n");
  pass.services[0].storage = storage_on("main");
  const auto entries = pass.run();
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error(),
            "databases.main: `read_only: true`, but these sets allow writes (make them read-only in their definitions): "
            "services.a: `Books`");
}

}  // namespace
}  // namespace vorel::server
