#include "service_build/service_storage.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <vorel/backend/memory_provider.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/backend/registry.hpp>
#include <vorel/catalog/service_catalog.hpp>

#include "fake_backends.hpp"
#include "app/app.hpp"
#include "app/app_build.hpp"
#include "service_build/prepared_service.hpp"
#include "service_build/running_service.hpp"
#include "service_build_fixture.hpp"

namespace vorel::server::service_build {
namespace {

StorageDatabase memory_database(std::string name, std::optional<std::string> collation = std::nullopt) {
  auto provider = backend::memory_provider();
  return {.name = std::move(name), .provider = provider, .collation = std::move(collation),
          .profile = provider->facts().type_profile};
}

StorageDatabase postgres_database(std::string name) {
  auto provider = testing::test_backend_registry().lookup("postgres");
  EXPECT_TRUE(provider.has_value());
  return {.name = std::move(name), .provider = *provider, .schema = "public", .profile = (*provider)->facts().type_profile};
}

const tables::DescribedProperty* property_of(const tables::TableDescription& table, std::string_view name) {
  const auto found = std::ranges::find(table.properties, name, &tables::DescribedProperty::name);
  return found == table.properties.end() ? nullptr : &*found;
}

class ServiceStorageTest : public testing::ServiceBuildFixture {
 protected:
  // Prepares and builds the service `shop`, then resolves what it stores in `databases`.
  std::expected<tables::ServiceStorage, std::string> storage_of(const std::string& extra,
                                                                const std::vector<StorageDatabase>& databases) {
    config_ = config("  shop:\n    root: /shop\n    datasources: [defs]\n", extra);
    auto prepared = prepare_service(config_, "shop", listen_address());
    if (!prepared) return std::unexpected("prepare: " + config::qualify_service_setting("shop", prepared.error()));
    (*prepared)->native_row_versions = native_row_version_sources((*prepared)->datasource_databases, databases);
    prepared_ = std::move(*prepared);
    auto running = build_running_service({.config = &config_}, *prepared_, {});
    if (!running) return std::unexpected("build: " + running.error());
    running_ = std::make_unique<RunningService>(std::move(*running));
    return resolve_service_storage(*prepared_, running_->model, databases);
  }

  config::Config config_;
  std::unique_ptr<PreparedService> prepared_;
  std::unique_ptr<RunningService> running_;
};

TEST_F(ServiceStorageTest, DescribesEachStoredSetsTableWithItsDeclaredFacets) {
  definition("defs/orders.ds.yaml",
             "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n"
             "  - {name: title, type: text, length: 20, collation: C}\n  - {name: note, type: text}\n"
             "  - {name: placed, type: datetime, precision: 3}\n");
  auto storage = storage_of({}, {memory_database("main")});
  ASSERT_TRUE(storage.has_value()) << storage.error();

  ASSERT_NE(storage->sets, nullptr);
  ASSERT_EQ(storage->sets->size(), 1u);
  ASSERT_EQ(storage->tables.size(), 1u);
  const tables::TableDescription& table = storage->tables.front();
  EXPECT_EQ(table.entity_set, "Orders");
  EXPECT_EQ(table.database, "main");
  EXPECT_EQ(table.table, "Orders");
  EXPECT_EQ(table.schema, std::nullopt) << "the memory backend has no schemas";
  EXPECT_EQ(table.key, std::vector<std::string>{"id"});
  for (const char* name : {"id", "title", "note", "placed"}) {
    SCOPED_TRACE(name);
    const tables::DescribedProperty* property = property_of(table, name);
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->column, std::optional<std::string>(name));
  }
  EXPECT_FALSE(property_of(table, "id")->generated);
  EXPECT_TRUE(storage->server_assigned_keys.empty());

  const tables::SetProperty title{"Orders", "title"};
  EXPECT_EQ(storage->facets.max_lengths.at(title), 20u);
  EXPECT_EQ(storage->facets.collations.at(title), "C");
  EXPECT_FALSE(storage->facets.collations.contains({"Orders", "note"})) << "neither declared nor set on the database";
  EXPECT_EQ(storage->facets.precisions.at({"Orders", "placed"}), 3u);
}

TEST_F(ServiceStorageTest, ASingleValuedNavigationBecomesAForeignKeyToItsTargetsTable) {
  definition("defs/customers.ds.yaml",
             "id: Customers\ntableName: clients\nfields:\n  - {name: id, type: int, primaryKey: true, nativeName: client_id}\n");
  definition("defs/orders.ds.yaml",
             "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n"
             "  - {name: customer, type: int, foreignKey: Customers.id, nativeName: customer_ref}\n");
  auto storage = storage_of({}, {memory_database("main")});
  ASSERT_TRUE(storage.has_value()) << storage.error();
  const auto orders = std::ranges::find(storage->tables, "Orders", &tables::TableDescription::entity_set);
  const auto customers = std::ranges::find(storage->tables, "Customers", &tables::TableDescription::entity_set);
  ASSERT_NE(orders, storage->tables.end());
  ASSERT_NE(customers, storage->tables.end());
  EXPECT_TRUE(customers->foreign_keys.empty()) << "the to-many side refers to nothing";
  ASSERT_EQ(orders->foreign_keys.size(), 1u);
  EXPECT_EQ(orders->foreign_keys.front(), (backend::ForeignKeyLayout{.column = "customer_ref",
                                                                     .target = {.name = "clients"},
                                                                     .target_column = "client_id"}));
}

TEST_F(ServiceStorageTest, TheDatabasesCollationSettingCoversUndeclaredTextFields) {
  definition("defs/orders.ds.yaml", "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n"
                                    "  - {name: note, type: text}\n");
  auto storage = storage_of({}, {memory_database("main", "utf8mb4_general_ci")});
  ASSERT_TRUE(storage.has_value()) << storage.error();
  EXPECT_EQ(storage->facets.collations.at({"Orders", "note"}), "utf8mb4_general_ci");
}

TEST_F(ServiceStorageTest, ADatabaseWithSchemasNamesTablesColumnsAndServerAssignedKeysAsDefined) {
  definition("defs/orders.ds.yaml",
             "id: Orders\ndatabase: pg\ntableName: order_rows\nfields:\n"
             "  - {name: id, type: sequence, primaryKey: true}\n  - {name: title, type: text, nativeName: order_title}\n");
  auto storage = storage_of("  pg:\n    kind: postgres\n    url_env: PG\n", {memory_database("main"), postgres_database("pg")});
  ASSERT_TRUE(storage.has_value()) << storage.error();
  ASSERT_EQ(storage->tables.size(), 1u);
  const tables::TableDescription& table = storage->tables.front();
  EXPECT_EQ(table.database, "pg");
  EXPECT_EQ(table.schema, std::optional<std::string>("public"));
  EXPECT_EQ(table.table, "order_rows");
  ASSERT_NE(property_of(table, "title"), nullptr);
  EXPECT_EQ(property_of(table, "title")->column, std::optional<std::string>("order_title"));
  ASSERT_NE(property_of(table, "id"), nullptr);
  EXPECT_TRUE(property_of(table, "id")->generated);
  EXPECT_EQ(storage->server_assigned_keys, (std::map<std::string, std::string>{{"Orders", "id"}}));

  // The backend keeps a native row version, so the set's tags come from it and the tag has no
  // column of its own to create or seed.
  EXPECT_EQ(prepared_->native_row_versions, std::set<std::string>{"Orders"});
  const catalog::EntitySet* set = catalog::find_entity_set_by_name(running_->model.catalog.sets(), "Orders");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->etag.kind, catalog::EtagMode::Kind::native);
  for (const tables::DescribedProperty& property : table.properties) {
    if (property.name.starts_with('$')) {
      EXPECT_EQ(property.column, std::nullopt) << property.name;
    }
  }
}

TEST_F(ServiceStorageTest, ASetOnADatabaseWithoutARowVersionKeepsItsOwnTags) {
  definition("defs/orders.ds.yaml", testing::orders_definition);
  auto storage = storage_of({}, {memory_database("main")});
  ASSERT_TRUE(storage.has_value()) << storage.error();
  EXPECT_TRUE(prepared_->native_row_versions.empty());
  const catalog::EntitySet* set = catalog::find_entity_set_by_name(running_->model.catalog.sets(), "Orders");
  ASSERT_NE(set, nullptr);
  EXPECT_NE(set->etag.kind, catalog::EtagMode::Kind::native);
}

TEST_F(ServiceStorageTest, RefusesFacetsAndSchemasTheDatabaseCannotHold) {
  struct Case {
    std::string definition;
    std::string message;
  };
  const Case cases[] = {
      {"id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true, collation: C}\n",
       "DataSource `Orders`, field `id`: `collation` applies to text fields only"},
      {"id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n  - {name: at, type: datetime, precision: 12}\n",
       "DataSource `Orders`, field `at`: `precision: 12`, but database `main` keeps at most 9 fractional digits"},
      {"id: Orders\nschema: sales\nfields:\n  - {name: id, type: int, primaryKey: true}\n",
       "DataSource `Orders`: `schema` is set, but database `main` has no schemas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    definition("defs/orders.ds.yaml", c.definition);
    auto storage = storage_of({}, {memory_database("main")});
    ASSERT_FALSE(storage.has_value());
    EXPECT_EQ(storage.error(), c.message);
  }
}

// Through the application build: what the services store reaches the database pass.
class StoredServicesBuild : public testing::ServiceBuildFixture {
 protected:
  std::expected<void, std::string> build(const std::string& services, const std::string& extra, App& app) const {
    return build_application(config(services, extra), listen_address(), testing::test_backend_registry(), app);
  }
};

TEST_F(StoredServicesBuild, EachDatabaseGetsTheTablesItsServicesStoreThere) {
  definition("a/orders.ds.yaml", testing::orders_definition);
  App app;
  auto built = build("  a:\n    root: /a\n    datasources: [a]\n", {}, app);
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(app.databases.size(), 1u);
  const DatabaseEntry& main = app.databases.front();
  ASSERT_EQ(main.table_layouts.size(), 1u);
  EXPECT_EQ(main.table_layouts.front().name, "Orders");
  EXPECT_EQ(main.table_layouts.front().primary_key, std::vector<std::string>{"id"});
  ASSERT_EQ(app.services.size(), 1u);
  EXPECT_EQ(app.services.front().databases, std::vector<std::size_t>{0});
}

TEST_F(StoredServicesBuild, RefusesTwoServicesThatDescribeOneTableDifferently) {
  definition("a/orders.ds.yaml", testing::orders_definition);
  definition("b/orders.ds.yaml",
             "id: Orders\nfields:\n  - name: id\n    type: int\n    primaryKey: true\n  - name: title\n    type: text\n"
             "    length: 50\n");
  App app;
  auto built = build("  a:\n    root: /a\n    datasources: [a]\n  b:\n    root: /b\n    datasources: [b]\n", {}, app);
  ASSERT_FALSE(built.has_value());
  EXPECT_TRUE(built.error().starts_with(
      "services.a and services.b describe table `Orders` (entity set `Orders`) differently: property `title`: "))
      << built.error();
  EXPECT_NE(built.error().find("(max length 50)"), std::string::npos) << built.error();
}

TEST_F(StoredServicesBuild, ARefusedServicesSeedRowsArePlacedNowhereAndRefuseNothing) {
  definition("a/orders.ds.yaml", testing::orders_definition);
  definition("b/feed.ds.yaml", "id: Feed\nserverType: virtual\nfields:\n  - {name: id, type: int, primaryKey: true}\n");
  dir.write("feed.json", R"({"Feed": [{"id": 1}]})");
  App app;
  auto built = build("  a:\n    root: /a\n    datasources: [a]\n"
                     "  b:\n    root: /b\n    datasources: [b]\n    seed: feed.json\n",
                     {}, app);
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(app.databases.size(), 1u);
  EXPECT_EQ(app.databases.front().seed_rows, nullptr);

  dir.write("feed.json", "[]");
  App refused;
  built = build("  a:\n    root: /a\n    datasources: [a]\n"
                "  b:\n    root: /b\n    datasources: [b]\n    seed: feed.json\n",
                {}, refused);
  ASSERT_FALSE(built.has_value()) << "the file is still read, and a malformed one still stops the build";
  EXPECT_TRUE(built.error().starts_with("services.b.seed: ")) << built.error();
}

TEST_F(StoredServicesBuild, RefusesADatabaseNoServiceStoresAnythingOn) {
  definition("a/orders.ds.yaml", testing::orders_definition);
  App app;
  auto built = build("  a:\n    root: /a\n    datasources: [a]\n    database: main\n", "  spare:\n    kind: memory\n", app);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(),
            "databases.spare: no DataSource is stored on it; remove it, or name it in a service's or a DataSource's "
            "`database`");
}

}  // namespace
}  // namespace vorel::server::service_build
