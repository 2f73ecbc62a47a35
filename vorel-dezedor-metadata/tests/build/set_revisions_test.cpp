#include "build/set_revisions.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/catalog/property_value.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/build_context.hpp>

#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

catalog::EntitySet make_set(std::string_view name) {
  auto set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText(std::string_view("db")));
  const std::pair<std::string_view, EdmType> properties[] = {
      {"id", EdmType::of(EdmKind::int64)},       {"name", EdmType::of(EdmKind::string)},
      {"version", EdmType::of(EdmKind::int64)},  {"small", EdmType::of(EdmKind::int16)},
      {"count", EdmType::of(EdmKind::int32)},    {"flag", EdmType::of(EdmKind::boolean)},
      {"ratio", EdmType::of(EdmKind::double_)},  {"stamp", EdmType::of(EdmKind::date_time_offset)},
  };
  for (const auto& [property, type] : properties) set.properties.push_back({.name = ir::SharedText(property), .type = type});
  set.keys.emplace_back(std::string_view("id"));
  return set;
}

struct Revision {
  ServiceSettings settings;
  BuildContext context{settings};
  catalog::ServiceCatalog catalog;

  explicit Revision(std::string_view definitions_text, std::vector<std::string_view> sets = {"A"}) {
    for (const platform::Json& definition : testing::definitions(definitions_text)) {
      context.merged_definitions.emplace(*definition.find("ID")->if_string(), definition);
    }
    for (const std::string_view name : sets) catalog = std::move(catalog).with_set(make_set(name));
  }
  void run() { revise_catalog_sets(context, catalog); }
  const catalog::EntitySet& set(std::string_view name) const { return *catalog::find_entity_set_by_name(catalog.sets(), name); }
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const auto& d : context.diagnostics) texts.push_back(d.field ? *d.field + ": " + d.message : d.message);
    std::sort(texts.begin(), texts.end());  // the build sorts its diagnostics at the end anyway
    return texts;
  }
};

std::vector<std::string_view> views(const std::vector<ir::SharedText>& names) {
  std::vector<std::string_view> result;
  for (const auto& name : names) result.push_back(name.view());
  return result;
}

TEST(ReviseEtag, AppliesColumnsNativeAndSqlAndReportsWhatItCannotHonour) {
  Revision r(R"([{"ID": "A", "etag": {"columns": ["name", "missing"]}}, {"ID": "B", "etag": {"columns": ["name"]}},
                 {"ID": "C", "etag": "Native"}, {"ID": "D", "etag": {"sql": "xmin"}},
                 {"ID": "E", "etag": {"columns": ["missing"]}}])",
             {"A", "B", "C", "D", "E"});
  r.settings.etag_opt_out.insert("E");
  r.run();
  EXPECT_EQ(r.set("A").etag.kind, catalog::EtagMode::Kind::none);
  EXPECT_EQ(views(r.set("B").etag.columns), (std::vector<std::string_view>{"name"}));
  EXPECT_EQ(r.set("D").etag.kind, catalog::EtagMode::Kind::sql);
  EXPECT_EQ(r.set("D").etag.expression.view(), "xmin");
  EXPECT_EQ(r.messages(),
            (std::vector<std::string>{
                "etag: `Native` is not none, native, {columns: [...]} or {sql: \"...\"}; the set keeps the ETag its "
                "backend gives it",
                "missing: etag names a property the set does not have; the set keeps the ETag its backend gives it"}));
}

TEST(ReviseVersionField, KeepsAVersionCounterAndMakesItTheOnlyEtagColumn) {
  Revision r(R"([{"ID": "A", "versionField": " version ", "etag": "native"},
                 {"ID": "B", "versionField": "version", "etag": "none"},
                 {"ID": "C", "versionField": "small"}, {"ID": "D", "versionField": "id"},
                 {"ID": "E", "versionField": "missing"}, {"ID": "F", "versionField": ""},
                 {"ID": "G", "versionField": 3}])",
             {"A", "B", "C", "D", "E", "F", "G"});
  r.settings.etag_opt_out.insert("B");
  r.run();
  EXPECT_EQ(views(r.set("A").etag.columns), (std::vector<std::string_view>{"version"}));
  EXPECT_EQ(views(r.set("A").computed_properties), (std::vector<std::string_view>{"version"}));
  ASSERT_EQ(r.set("A").server_set_properties.size(), 1u);
  EXPECT_EQ(r.set("A").server_set_properties[0].second, catalog::ServerSetKind::version_counter);
  EXPECT_EQ(r.set("B").etag.kind, catalog::EtagMode::Kind::none);
  EXPECT_EQ(r.set("B").server_set_properties.size(), 1u);
  const std::string refused =
      ": versionField must name an Int32 or Int64 property that is not the key and not otherwise computed; the "
      "set has no version counter";
  EXPECT_EQ(r.messages(), (std::vector<std::string>{"etag is ignored: versionField is the ETag source",
                                                    "id" + refused, "missing" + refused, "small" + refused}));
}

TEST(ReviseRestrictions, MergesConfiguredAndDeclaredRestrictionsAndMovesTheSetLast) {
  Revision r(R"([{"ID": "A", "insertable": false, "deletable": "False", "filterable": "false", "countable": false},
                 {"ID": "B"}])",
             {"A", "B", "C"});
  r.settings.set_restrictions["A"] = {.refused_writes = {{catalog::WriteKind::insert, "configured"}},
                                      .refused_options = {catalog::QueryOptionKind::filter}};
  r.run();
  const catalog::EntitySet& a = r.set("A");
  ASSERT_EQ(a.write_refusals.size(), 1u);
  EXPECT_EQ(a.write_refusals[0].message, "`A` does not take this write: the DataSource declares insertable: false");
  EXPECT_EQ(a.refused_options,
            (std::vector<catalog::QueryOptionKind>{catalog::QueryOptionKind::filter, catalog::QueryOptionKind::count}));
  EXPECT_EQ(r.catalog.sets().back().name.view(), "A");
  EXPECT_EQ(r.catalog.sets().front().name.view(), "B");
  EXPECT_EQ(r.messages(), (std::vector<std::string>{
                              "deletable must be true or false, not \"False\"; the set is not restricted by it"}));
}

TEST(ReviseKeysetAndDefaults, StoresTrimmedOrdersAndTypedDefaultsOrSaysWhyNot) {
  Revision r(R"([{"ID": "A", "keysetOrder": " name ", "fields": [
      {"name": "count", "defaultValue": " 42 "}, {"name": "small", "defaultValue": 70000},
      {"name": "flag", "defaultValue": "TRUE"}, {"name": "ratio", "defaultValue": "1.5"},
      {"name": "name", "defaultValue": null}, {"name": "id", "defaultValue": 1},
      {"defaultValue": 2}, {"name": "stamp", "defaultValue": "1 2"}]},
      {"ID": "B", "keysetOrder": " ", "fields": [{"name": "count", "defaultValue": "+"}]}])",
             {"A", "B"});
  r.run();
  EXPECT_EQ(r.set("A").keyset_ordering->view(), "name");
  EXPECT_FALSE(r.set("B").keyset_ordering.has_value());
  std::vector<std::string> defaults;
  for (const auto& [name, value] : r.set("A").column_defaults) {
    defaults.push_back(std::string(name.view()) + "=" + catalog::value_message_text(value));
  }
  EXPECT_EQ(defaults, (std::vector<std::string>{"count=42", "ratio=1.5d"}));
  const auto messages = r.messages();
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], "count: defaultValue \"+\" is not written on create: not a value of the property's type");
  EXPECT_EQ(messages[1], "flag: defaultValue \"TRUE\" is not written on create: not a value of the property's type");
  EXPECT_EQ(messages[2], "keysetOrder must name a property, not \" \"; the set does not page by cursor");
  EXPECT_TRUE(messages[3].starts_with("small: defaultValue 70000 is not written on create: ")) << messages[3];
  EXPECT_EQ(messages[4], "stamp: defaultValue \"1 2\" is not written on create: expected a value of type Edm.DateTimeOffset");
}

// A text default of a floating-point property is read as the number it spells, sign included;
// what does not read as a finite number goes to the typed conversion unchanged.
TEST(ReviseDefaults, FloatingPointTextsReadAsTheNumberTheySpell) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"+1.5", "1.5d"},
      {" -0.25 ", "-0.25d"},
      {" 2e3 ", "2000.0d"},
      {"+-1", "defaultValue \"+-1\" is not written on create: expected a value of type Edm.Double"},
      {"inf", "defaultValue \"inf\" is not written on create: expected a value of type Edm.Double"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    Revision r(fmt::format(R"([{{"ID": "A", "fields": [{{"name": "ratio", "defaultValue": "{}"}}]}}])", text));
    r.run();
    const auto& defaults = r.set("A").column_defaults;
    const std::string outcome = !defaults.empty() ? catalog::value_message_text(defaults[0].second)
                                : r.context.diagnostics.empty() ? std::string()
                                                                : r.context.diagnostics[0].message;
    EXPECT_EQ(outcome, expected);
  }
}

TEST(ReviseCatalogSets, ASetNoRevisionTouchesKeepsItsPlace) {
  Revision r(R"([{"ID": "A", "keysetOrder": "name"}, {"ID": "B"}])", {"A", "B", "C"});
  r.run();
  std::vector<std::string_view> order;
  for (const auto& set : r.catalog.sets()) order.push_back(set.name.view());
  EXPECT_EQ(order, (std::vector<std::string_view>{"B", "C", "A"}));
  EXPECT_FALSE(r.catalog.resolved());
}

}  // namespace
}  // namespace vorel::metadata
