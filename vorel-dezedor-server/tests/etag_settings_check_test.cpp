#include "service_build/etag_settings_check.hpp"

#include <vector>

#include <gtest/gtest.h>

#include <vorel/backend/registry.hpp>
#include <vorel/catalog/entity_set.hpp>

#include "fake_backends.hpp"

namespace vorel::server::service_build {
namespace {

using catalog::EntitySet;
using catalog::EtagMode;
using ir::SharedText;

EntitySet orders(EtagMode etag) {
  EntitySet set = EntitySet::make(SharedText("Orders"), SharedText("main"));
  for (const char* name : {"id", "version", "stamp", "row", "total"}) {
    set.properties.push_back({.name = SharedText(name), .type = catalog::EdmType::of(catalog::EdmKind::string)});
  }
  set.keys.push_back(SharedText("id"));
  set.computed_properties.push_back(SharedText("total"));
  set.etag = std::move(etag);
  return set;
}

EtagMode sql(std::string_view expression) { return {.kind = EtagMode::Kind::sql, .expression = SharedText(expression)}; }
EtagMode columns(std::initializer_list<const char*> names) {
  EtagMode mode{.kind = EtagMode::Kind::columns};
  for (const char* name : names) mode.columns.emplace_back(name);
  return mode;
}

service_build::SetDatabaseHandle stored_in(std::string_view kind) {
  auto provider = testing::test_backend_registry().lookup(kind);
  EXPECT_TRUE(provider.has_value()) << kind;
  return {.database = "main", .backend = provider.value_or(nullptr)};
}


struct EtagCase {
  const char* label;
  EtagMode etag;
  std::optional<service_build::SetDatabaseHandle> store;
  const char* message;  // nullptr: passes
};

TEST(CheckEtagSettings, RefusesTagsTheStoreCannotCompute) {
  const service_build::SetDatabaseHandle postgres = stored_in("postgres");
  const service_build::SetDatabaseHandle sqlite = stored_in("sqlite");
  const service_build::SetDatabaseHandle memory = stored_in("memory");
  const EtagCase cases[] = {
      {"none", {}, std::nullopt, nullptr},
      {"native on postgres", {.kind = EtagMode::Kind::native}, postgres, nullptr},
      {"native on a virtual source", {.kind = EtagMode::Kind::native}, std::nullopt,
       "DataSource `Orders`: etag: native needs a set stored in a database that offers it"},
      {"native on sqlite", {.kind = EtagMode::Kind::native}, sqlite,
       "DataSource `Orders`: etag: native is not offered by database `main` (sqlite): name the columns that hold a "
       "version, or an SQL expression"},
      {"sql around {row}", sql("md5(({row})::text)"), sqlite, nullptr},
      {"sql without placeholders", sql("1"), postgres, nullptr},
      {"sql with stored columns", sql("{version} || {stamp}"), postgres, nullptr},
      {"{row} even where a property is called row", sql("{row}.xmin"), postgres, nullptr},
      {"sql without a store", sql("{version}"), std::nullopt,
       "DataSource `Orders`: etag: sql needs a set stored in a SQL database"},
      {"sql on memory", sql("{version}"), memory, "DataSource `Orders`: etag: sql is not available on database `main` (memory)"},
      {"sql brace left open", sql("md5({row}::text) || {version"), postgres,
       "DataSource `Orders`: etag: sql has a `{` without its `}`"},
      {"sql names a computed column", sql("{total}"), postgres,
       "DataSource `Orders`: etag: sql names `{total}`, which is neither `{row}` nor a stored property of the set"},
      {"sql names no property", sql("{version}{missing}"), postgres,
       "DataSource `Orders`: etag: sql names `{missing}`, which is neither `{row}` nor a stored property of the set"},
      {"stored columns", columns({"version", "stamp"}), memory, nullptr},
      {"computed column", columns({"version", "total"}), memory,
       "DataSource `Orders`: etag column `total` is computed by the server, not stored: a token needs a column of the "
       "table"},
      {"upstream", {.kind = EtagMode::Kind::foreign}, postgres,
       "DataSource `Orders`: an upstream entity tag is set by code, not by a model"},
  };
  for (const auto& [label, etag, store, message] : cases) {
    SCOPED_TRACE(label);
    const std::vector<EntitySet> sets = {orders(etag)};
    std::map<std::string, service_build::SetDatabaseHandle> stores;
    if (store) stores.emplace("Orders", *store);
    const auto refusal = check_etag_settings(sets, {}, {.stores = &stores});
    EXPECT_EQ(refusal, message ? std::optional<std::string>(message) : std::nullopt);
  }
}

TEST(CheckEtagSettings, TagColumnsHiddenFromSomeReadersAreRefused) {
  const service_build::ViewRestrictedProperties hidden = {{"Orders", {"stamp"}}};
  const std::map<std::string, service_build::SetDatabaseHandle> stores = {{"Orders", stored_in("postgres")}};
  const std::string refusal =
      "DataSource `Orders`: etag column `stamp` is hidden from some callers who can read the set, and the tag would "
      "show them its value: make `stamp` readable by everyone who can read `Orders`, or use another column";
  for (const EtagMode& etag : {columns({"version", "stamp"}), sql("{version}-{stamp}")}) {
    const std::vector<EntitySet> sets = {orders(etag)};
    EXPECT_EQ(check_etag_settings(sets, {}, {.stores = &stores, .view_restricted = &hidden}), refusal);
  }
  const std::vector<EntitySet> native = {orders({.kind = EtagMode::Kind::native})};
  EXPECT_EQ(check_etag_settings(native, {}, {.stores = &stores, .view_restricted = &hidden}), std::nullopt);
}

TEST(CheckEtagSettings, DeclaredColumnsAreCheckedForEverySetBeforeAnyResolvedSetting) {
  auto object = platform::parse_json(R"({"etag": {"columns": ["version", "missing"]}})");
  ASSERT_TRUE(object.has_value());
  const std::vector<definitions::DataSourceDefinition> definitions = {{.id = "Lines", .object = *object}};
  EntitySet lines = EntitySet::make(SharedText("Lines"), SharedText("main"));
  lines.properties.push_back({.name = SharedText("version"), .type = catalog::EdmType::of(catalog::EdmKind::int64)});
  // The first set's upstream tag would refuse too, but the declared columns are checked first.
  const std::vector<EntitySet> sets = {orders({.kind = EtagMode::Kind::foreign}), lines};
  EXPECT_EQ(check_etag_settings(sets, definitions, {}),
            "DataSource `Lines`: etag column `missing` is not a property clients can read: name a field the set "
            "publishes");
}

}  // namespace
}  // namespace vorel::server::service_build
