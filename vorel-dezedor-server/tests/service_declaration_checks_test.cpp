#include "service_build/service_declaration_checks.hpp"

#include <vector>

#include <gtest/gtest.h>

#include <vorel/catalog/codec.hpp>
#include <vorel/catalog/entity_set.hpp>

#include "check_inputs.hpp"

namespace vorel::server::service_build {
namespace {

using testing::definition;

using catalog::EdmKind;
using catalog::EdmType;
using catalog::EntitySet;
using ir::SharedText;

EntitySet orders() {
  EntitySet set = EntitySet::make(SharedText("Orders"), SharedText("main"));
  set.properties.push_back({.name = SharedText("id"), .type = EdmType::of(EdmKind::int64)});
  set.keys.emplace_back("id");
  return set;
}

// A service whose declarations all hold; each case below breaks some of them.
struct Service {
  config::ServiceSection section;
  std::vector<EntitySet> sets = {orders()};
  std::vector<definitions::DataSourceDefinition> definitions = {definition("Orders", "{}")};
  std::map<std::string, std::string> set_databases = {{"Orders", "main"}};
  std::set<std::string> record_id_databases;  // `main` is a memory database, which generates none

  [[nodiscard]] std::expected<void, std::string> check() const {
    return check_service_declarations({.service = "shop",
                                       .section = &section,
                                       .sets = sets,
                                       .definitions = definitions,
                                       .set_databases = &set_databases,
                                       .record_id_databases = &record_id_databases});
  }
};

TEST(CheckServiceDeclarations, AServiceWhoseDeclarationsHoldPasses) {
  const Service service;
  EXPECT_TRUE(service.check().has_value());
}

TEST(CheckServiceDeclarations, ReportsTheFirstFailingCheckInOrderNamingTheService) {
  Service service;
  service.section.security.sets["Nowhere"];
  service.section.caller_keys = {"Ghost"};
  service.definitions = {definition("Orders", R"({"script": "o.py"})")};
  auto checked = service.check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "services.shop: security: `Nowhere` is not an entity set of the service");

  service.section.security.sets.clear();
  checked = service.check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "services.shop: caller_keys: `Ghost` is not an entity set of the service");

  service.section.caller_keys.clear();
  checked = service.check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "services.shop: DataSource `Orders`: `script:` on a SQL DataSource holds the functions of "
                             "its `operations:`, and there are none");
}

TEST(CheckServiceDeclarations, GeneratedRecordIdsComeFirstAndVirtualSourcesAreExempt) {
  Service service;
  service.sets[0].properties[0].type =
      EdmType::encoded(*catalog::Codec::make(catalog::StoredType::int64, *catalog::RecordEncoding::make(7, "ord")));
  service.section.change_tracking_opt_out = {"Ghost"};
  auto checked = service.check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "services.shop: `Orders.id` uses a generated recordId and requires an existing PostgreSQL "
                             "table with a record ID generator");
  service.definitions = {definition("Orders", R"({"serverType": "virtual"})")};
  service.set_databases.clear();
  checked = service.check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "services.shop: change_tracking_opt_out: unknown entity set `Ghost`");
}

}  // namespace
}  // namespace vorel::server::service_build
