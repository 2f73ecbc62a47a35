#include "service_build/datasource_databases.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "check_inputs.hpp"

namespace vorel::server::service_build {
namespace {

using testing::definition;

std::map<std::string, config::DatabaseSection> configured(std::initializer_list<const char*> names) {
  std::map<std::string, config::DatabaseSection> databases;
  for (const char* name : names) databases[name].kind = "memory";
  return databases;
}

TEST(ServiceDatabaseName, IsTheServicesOwnElseTheOnlyOneConfigured) {
  config::ServiceSection service;
  EXPECT_EQ(service_database_name(service, configured({"main"})), "main");
  EXPECT_EQ(service_database_name(service, configured({"a", "b"})), std::nullopt);
  EXPECT_EQ(service_database_name(service, {}), std::nullopt);
  service.database = "b";
  EXPECT_EQ(service_database_name(service, configured({"a", "b"})), "b");
}

TEST(DatasourceDatabases, PlacesEachStoredDataSource) {
  const std::vector<definitions::DataSourceDefinition> definitions = {
      definition("Orders", R"({})"),
      definition("Audit", R"({"database": "archive"})"),
      definition("Feed", R"({"serverType": "virtual"})"),
      definition("Numbered", R"({"database": 7})"),  // not a text: the service's database
      definition("Orders", R"({"database": "archive"})"),
  };
  auto placed = datasource_databases(definitions, "main", configured({"archive", "main"}));
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_EQ(*placed, (std::map<std::string, std::string>{{"Audit", "archive"}, {"Numbered", "main"}, {"Orders", "archive"}}));
}

TEST(DatasourceDatabases, RefusesTheFirstDataSourceWithoutAUsableDatabase) {
  struct Case {
    const char* json;
    std::optional<std::string> service_database;
    const char* message;
  };
  const Case cases[] = {
      {R"({"serverType": "virtual", "database": "main"})", "main",
       "DataSource `X`: `database` is set, but a virtual DataSource is stored in no database"},
      {R"({})", std::nullopt,
       "DataSource `X`: name its `database` (several are configured: `a`, `main`), or set the service's `database`"},
      {R"({"database": "gone"})", "main", "DataSource `X`: `database: gone` is not a configured database"},
      {R"({})", "gone", "DataSource `X`: `database: gone` is not a configured database"},
  };
  for (const auto& [json, service_database, message] : cases) {
    SCOPED_TRACE(message);
    const std::vector<definitions::DataSourceDefinition> definitions = {definition("X", json)};
    auto placed = datasource_databases(definitions, service_database, configured({"main", "a"}));
    ASSERT_FALSE(placed.has_value());
    EXPECT_EQ(placed.error(), message);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
