#include <vorel/metadata/entity_type_builder.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "declarations/entity_fixture.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using testing::Fixture;
using testing::parse;

const BuiltEntityType& entity(const EntityTypeResult& result) {
  const auto* built = std::get_if<BuiltEntityType>(&result);
  EXPECT_NE(built, nullptr);
  static const BuiltEntityType none;
  return built != nullptr ? *built : none;
}

std::vector<std::string> property_names(const std::vector<CsdlProperty>& properties) {
  std::vector<std::string> names;
  for (const auto& property : properties) names.push_back(property.name);
  return names;
}

TEST(BuildEntityType, SkipsUnnamedDuplicateAndHiddenFields) {
  Fixture fixture(R"([{"ID": "Orders", "fields": [
      {"name": "id", "type": "long", "primaryKey": true},
      {"name": "id", "type": "text"},
      {"name": "id"},
      {"title": "no name"},
      {},
      5,
      {"name": "notes", "canView": false},
      {"name": "memo", "canView": "FALSE", "type": "text"},
      {"name": "2nd"}]}])");
  const EntityTypeResult result = fixture.build("Orders");
  const BuiltEntityType& built = entity(result);
  EXPECT_EQ(built.entity_type.key, (std::vector<std::string>{"id"}));
  EXPECT_EQ(property_names(built.entity_type.properties), (std::vector<std::string>{"id", "memo", "2nd"}));
  EXPECT_EQ(fixture.diagnostics(), (std::vector<std::string>{
                                       "DuplicateName id: second field of this name",
                                       "DuplicateName id: second field of this name",
                                       "UnnamedField -: field without a name",
                                       "UnnamedField -: field without a name",
                                       "UnnamedField -: field without a name",
                                       "HiddenField notes: canView:false",
                                       "InvalidIdentifier 2nd: field name",
                                   }));
  EXPECT_EQ(built.entity_set.entity_type, "Shop.Orders");
}

TEST(BuildEntityType, NamesNavigationsAndKeepsConstraintsOnlyForEqualTypes) {
  Fixture fixture(R"([
    {"ID": "Customers", "fields": [{"name": "id", "type": "long", "primaryKey": true}, {"name": "code", "type": "text"}]},
    {"ID": "Orders", "fields": [
      {"name": "id", "type": "long", "primaryKey": true},
      {"name": "customer_id", "type": "long", "foreignKey": "Customers.id", "owned": "TRUE", "inverseName": "orders"},
      {"name": "customerId", "type": "int", "foreignKey": "Customers.id", "inverseName": "bad name"},
      {"name": "parent", "type": "long", "foreignKey": "id"},
      {"name": "code_ref", "type": "int", "foreignKey": "Customers.code"},
      {"name": "ghost_id", "type": "long", "foreignKey": "Customers.ghost"},
      {"name": "rowId", "type": "long", "foreignKey": "Log.id"}]},
    {"ID": "Log", "fields": [{"name": "id", "type": "long"}]}])");
  const EntityTypeResult result = fixture.build("Orders");
  const BuiltEntityType& built = entity(result);
  ASSERT_EQ(built.entity_type.navigation_properties.size(), 3u);
  const auto& customer = built.entity_type.navigation_properties[0];
  EXPECT_EQ(customer.name, "customer");
  EXPECT_EQ(customer.type, "Shop.Customers");
  EXPECT_EQ(customer.referential_constraints.size(), 1u);
  const auto& second = built.entity_type.navigation_properties[1];
  EXPECT_EQ(second.name, "customerId_ref");  // customer is taken by then
  EXPECT_TRUE(second.referential_constraints.empty());  // Int32 against Int64: comparable, not equal
  const auto& parent = built.entity_type.navigation_properties[2];
  EXPECT_EQ(parent.name, "parent_ref");
  EXPECT_EQ(parent.type, "Shop.Orders");
  EXPECT_EQ(parent.key_pairs, (std::vector<CsdlKeyPair>{{"parent", "id"}}));

  ASSERT_EQ(fixture.context.foreign_key_navigations.size(), 3u);
  EXPECT_TRUE(fixture.context.foreign_key_navigations[0].owned);
  EXPECT_EQ(fixture.context.foreign_key_navigations[0].inverse_name, "orders");
  EXPECT_EQ(fixture.context.foreign_key_navigations[1].inverse_name, std::nullopt);
  EXPECT_FALSE(fixture.context.foreign_key_navigations[1].paired);

  EXPECT_EQ(fixture.diagnostics(), (std::vector<std::string>{
      "ForeignKeyTypeMismatch code_ref: `Orders.code_ref` (Edm.Int32) and `Customers.code` (Edm.String) cannot be compared",
      "DanglingForeignKey ghost_id: Customers.ghost: the navigation `ghost` is dropped, its key `ghost_id` points at no property",
      "DanglingForeignKey rowId: Log.id: Log has no key; the navigation `row` is dropped",
  }));
  ASSERT_EQ(fixture.context.dropped_navigations.size(), 1u);
  EXPECT_EQ(fixture.context.dropped_navigations[0].navigation, "code_ref_ref");
  EXPECT_EQ(fixture.context.dropped_navigations[0].target_field, "code");
  EXPECT_EQ(property_names(built.entity_type.properties).size(), 7u);  // every field stays a property
}

TEST(BuildEntityType, ANamedForeignKeyKeepsItsNavigationInSpiteOfItsTypes) {
  Fixture fixture(R"([
    {"ID": "Customers", "fields": [{"name": "code", "type": "text", "primaryKey": true}]},
    {"ID": "Orders", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                                {"name": "customer_id", "type": "int", "foreignKey": "Customers.code"}]}])");
  fixture.context.focus = std::pair<std::string, std::string>("Orders", "customer_id");
  const EntityTypeResult result = fixture.build("Orders");
  const BuiltEntityType& built = entity(result);
  ASSERT_EQ(built.entity_type.navigation_properties.size(), 1u);
  EXPECT_EQ(built.entity_type.navigation_properties[0].referential_constraints.size(), 1u);
  EXPECT_TRUE(fixture.context.dropped_navigations.empty());
}

TEST(BuildEntityType, AKeylessSourceGetsNoNavigationAndIsAShape) {
  Fixture fixture(R"([
    {"ID": "Customers", "fields": [{"name": "id", "type": "long", "primaryKey": true}]},
    {"ID": "Events", "title": "Events", "fields": [{"name": "customer_id", "type": "long", "foreignKey": "Customers.id"}]},
    {"ID": "Empty", "fields": 5}])");
  const EntityTypeResult result = fixture.build("Events");
  const auto* keyless = std::get_if<BuiltKeylessSource>(&result);
  ASSERT_NE(keyless, nullptr);
  EXPECT_EQ(property_names(keyless->row_type.properties), (std::vector<std::string>{"customer_id"}));
  EXPECT_EQ(keyless->keyless_source.name, "Events");
  ASSERT_EQ(keyless->row_type.annotations.size(), 1u);
  EXPECT_EQ(keyless->row_type.annotations[0].term, "Core.Description");
  EXPECT_TRUE(fixture.context.foreign_key_navigations.empty());
  EXPECT_EQ(fixture.diagnostics(), (std::vector<std::string>{"NoKey -: no primaryKey field"}));

  const EntityTypeResult empty = fixture.build("Empty");
  ASSERT_TRUE(std::holds_alternative<BuiltKeylessSource>(empty));
  EXPECT_TRUE(std::get<BuiltKeylessSource>(empty).row_type.properties.empty());
}

TEST(BuildEntityType, SetAnnotationsFollowTheReadSettingsAndSourceSets) {
  Fixture fixture(R"([{"ID": "Orders", "fields": [{"name": "id", "type": "long", "primaryKey": true}]},
                      {"ID": "Lines", "fields": [{"name": "id", "type": "long", "primaryKey": true}]}])");
  fixture.settings.read_settings["Lines"] = ReadSettings{};
  fixture.settings.atomic_groups["Lines"] = "orders";
  fixture.settings.caller_keys.insert("Lines");
  const auto text = [](const std::vector<CsdlAnnotation>& annotations) {
    std::string joined;
    for (const auto& a : annotations) {
      joined += a.term + "=";
      if (a.value.kind == AnnotationValue::Kind::record) {
        joined += a.value.record_values[0].value.boolean ? "{true}" : "{false}";
      } else if (a.value.kind == AnnotationValue::Kind::boolean) {
        joined += a.value.boolean ? "true" : "false";
      } else {
        joined += a.value.text;
      }
      joined += " ";
    }
    return joined;
  };
  const EntityTypeResult orders = fixture.build("Orders");
  const EntityTypeResult lines = fixture.build("Lines");
  EXPECT_EQ(text(entity(orders).entity_set.annotations),
            "Capabilities.SkipSupported=true Capabilities.TopSupported=true Capabilities.CountRestrictions={true} ");
  EXPECT_EQ(text(entity(lines).entity_set.annotations),
            "Capabilities.SkipSupported=false Capabilities.TopSupported=true Capabilities.CountRestrictions={false} "
            "VorelData.AtomicGroup=orders VorelData.CallerKeys=true ");
}

TEST(BuildEntityType, AnInvalidSourceNameIsReportedAndBuilt) {
  Fixture fixture(R"([{"ID": "Order Lines", "fields": [{"name": "id", "type": "long", "primaryKey": true}]}])");
  const EntityTypeResult result = fixture.build("Order Lines");
  const BuiltEntityType& built = entity(result);
  EXPECT_EQ(built.entity_type.name, "Order Lines");
  EXPECT_EQ(fixture.diagnostics(), (std::vector<std::string>{"InvalidIdentifier -: DataSource ID"}));
}

}  // namespace
}  // namespace vorel::metadata
