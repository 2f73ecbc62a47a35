#include <vorel/metadata/build_rule_model.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using rules::RelationStep;
using rules::SharedText;

constexpr std::string_view shop_json = R"({
  "$Version": "4.01",
  "$EntityContainer": "Shop.Container",
  "Shop": {
    "WideKey": {"$Kind": "TypeDefinition", "$UnderlyingType": "Edm.String", "@VorelData.StoredType": "UInt128"},
    "OtherKey": {"$Kind": "TypeDefinition", "$UnderlyingType": "Edm.String", "@Vorel.Data.V1.StoredType": "Int64"},
    "Order": {
      "$Kind": "EntityType",
      "$Key": ["id"],
      "id": {"$Type": "Edm.Int32", "$Nullable": true},
      "note": {"$Nullable": true},
      "status": {},
      "small": {"$Type": "Edm.Int16"},
      "wide": {"$Type": "Shop.WideKey"},
      "other": {"$Type": "Shop.OtherKey"},
      "tags": {"$Type": "Edm.String", "$Collection": true},
      "total": {"$Type": "Edm.Decimal"},
      "customer": {"$Kind": "NavigationProperty", "$Type": "Shop.Customer",
                   "$ReferentialConstraint": {"a_id": "id", "b_id": "id"}},
      "loose": {"$Kind": "NavigationProperty", "$Type": "Shop.Customer"},
      "lines": {"$Kind": "NavigationProperty", "$Type": "Shop.OrderLine", "$Collection": true},
      "pairs": {"$Kind": "NavigationProperty", "$Type": "Shop.Pair", "$Collection": true},
      "pairsA": {"$Kind": "NavigationProperty", "$Type": "Shop.Pair", "$Collection": true, "$Partner": "first"}
    },
    "OrderLine": {
      "$Kind": "EntityType",
      "$Key": ["id"],
      "id": {"$Type": "Edm.Int64"},
      "order": {"$Kind": "NavigationProperty", "$Type": "Shop.Order", "$ReferentialConstraint": {"orderId": "id"}}
    },
    "Pair": {
      "$Kind": "EntityType",
      "$Key": ["id"],
      "id": {"$Type": "Edm.Int64"},
      "first": {"$Kind": "NavigationProperty", "$Type": "Shop.Order", "$ReferentialConstraint": {"firstId": "id"}},
      "second": {"$Kind": "NavigationProperty", "$Type": "Shop.Order", "$ReferentialConstraint": {"secondId": "id"}}
    },
    "Customer": {"$Kind": "EntityType", "$Key": ["id"], "id": {}},
    "Container": {
      "$Kind": "EntityContainer",
      "People": {"$Collection": true, "$Type": "Shop.Person"},
      "@VorelData.UserSource": "People",
      "@Vorel.Data.V1.UserSource": "Customers",
      "@VorelData.RequestContext": [
        {"Name": "tenant", "Type": "Edm.String"},
        {"Name": "level", "Type": "Int16"},
        {"Name": "tenant", "Type": "Guid"},
        {"Name": "ratio", "Type": "Edm.Double"},
        {"Name": "price", "Type": "Decimal"},
        {"Name": 5, "Type": "String"}
      ]
    }
  }
})";

// The typed schema keeps the declared order of constraints: b_id comes first there.
CsdlSchema shop_schema() {
  CsdlSchema schema;
  schema.namespace_name = "Shop";
  CsdlEntityType order;
  order.name = "Order";
  CsdlNavigationProperty customer;
  customer.name = "customer";
  customer.type = "Shop.Customer";
  customer.referential_constraints = {{"b_id", "id"}, {"a_id", "id"}};
  order.navigation_properties.push_back(customer);
  schema.entity_types.push_back(order);
  return schema;
}

TEST(BuildRuleModel, AnUnparsableDocumentGivesAnEmptyModel) {
  const auto model = build_rule_model("{not json", shop_schema());
  EXPECT_TRUE(model.entities.empty());
  EXPECT_TRUE(model.context_values.empty());
  EXPECT_FALSE(model.user_source());
}

TEST(BuildRuleModel, PropertiesWithTheirScalarTypesAndNullability) {
  const auto model = build_rule_model(shop_json, shop_schema());
  ASSERT_TRUE(model.has_entity("Order"));
  struct Expected {
    std::string_view name;
    std::optional<ir::ScalarType> type;
    bool nullable;
  };
  const Expected expected[] = {
      {"id", ir::ScalarType::of(ir::ScalarKind::int64), false},  // a key is never nullable
      {"note", ir::ScalarType::of(ir::ScalarKind::string), true},
      {"status", ir::ScalarType::of(ir::ScalarKind::string), false},
      {"total", ir::ScalarType::decimal(0, 0), false},
      {"wide", ir::ScalarType::of(ir::ScalarKind::uint128), false},
      {"small", std::nullopt, false},
      {"other", std::nullopt, false},  // the namespace form of the stored type is not read
      {"tags", std::nullopt, false},
      {"customer", std::nullopt, false},
  };
  for (const auto& [name, type, nullable] : expected) {
    SCOPED_TRACE(name);
    const auto found = model.property_type_of("Order", name);
    ASSERT_EQ(found.has_value(), type.has_value());
    if (!found) continue;
    EXPECT_EQ(found->type, *type);
    EXPECT_EQ(found->nullable, nullable);
  }
}

TEST(BuildRuleModel, NavigationsTakeTheirViaFromTheSchemaAndTheirChildrenFromTheBackLink) {
  const auto model = build_rule_model(shop_json, shop_schema());
  const auto navigations = model.navigations("Order");
  ASSERT_EQ(navigations.size(), 3u);
  EXPECT_EQ(navigations[0].name, "customer");
  EXPECT_EQ(navigations[0].step, RelationStep::reference(SharedText("b_id")));
  EXPECT_FALSE(navigations[0].many);
  EXPECT_EQ(navigations[1].name, "lines");
  EXPECT_EQ(navigations[1].step, RelationStep::children(SharedText("OrderLine"), SharedText("orderId")));
  EXPECT_TRUE(navigations[1].many);
  EXPECT_EQ(navigations[1].target, "OrderLine");
  // `pairs` has two back links and no partner, so it is left out; `pairsA` names its partner.
  EXPECT_EQ(navigations[2].name, "pairsA");
  EXPECT_EQ(navigations[2].step, RelationStep::children(SharedText("Pair"), SharedText("firstId")));

  const auto back = model.navigation_named("OrderLine", "order");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->step, RelationStep::reference(SharedText("orderId")));
  EXPECT_TRUE(model.has_entity("Customer"));
}

TEST(BuildRuleModel, ContainerAnnotationsGiveContextValuesAndTheUserSource) {
  const auto model = build_rule_model(shop_json, shop_schema());
  EXPECT_EQ(model.context_value_type("tenant"), ir::ScalarType::of(ir::ScalarKind::guid));
  EXPECT_EQ(model.context_value_type("level"), ir::ScalarType::of(ir::ScalarKind::int64));
  EXPECT_EQ(model.context_value_type("price"), ir::ScalarType::decimal(0, 0));
  EXPECT_FALSE(model.context_value_type("ratio"));
  EXPECT_EQ(model.context_values.size(), 3u);
  ASSERT_TRUE(model.user_source());
  EXPECT_EQ(*model.user_source(), "Person");  // the alias form wins over the namespace form
}

TEST(BuildRuleModel, AUserSourceNamingNoSetIsUsedAsWritten) {
  const std::string text = R"({"$EntityContainer":"N.C","N":{"C":{"@Vorel.Data.V1.UserSource":"Staff"}}})";
  const auto model = build_rule_model(text, CsdlSchema{});
  ASSERT_TRUE(model.user_source());
  EXPECT_EQ(*model.user_source(), "Staff");
}

}  // namespace
}  // namespace vorel::metadata
