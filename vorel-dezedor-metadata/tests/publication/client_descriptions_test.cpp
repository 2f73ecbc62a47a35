#include <vorel/metadata/client_descriptions.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

constexpr std::string_view shop_json = R"({
  "$Version": "4.01",
  "$EntityContainer": "Shop.Container",
  "$Reference": {
    "https://example.org/Core.json": {"$Include": [{"$Namespace": "Org.OData.Core.V1", "$Alias": "Core"}]},
    "https://example.org/Cap.json": {"$Include": [{"$Namespace": "Org.OData.Capabilities.V1", "$Alias": "Capabilities"}]},
    "https://example.org/Vorel.Data.V1.json": {"$Include": [{"$Namespace": "Vorel.Data.V1", "$Alias": "VorelData"}]}
  },
  "Shop": {
    "$Alias": "S",
    "Order": {
      "$Kind": "EntityType",
      "$Key": ["Id", {"Alias": "Id"}],
      "@S.Unused": 1,
      "@VorelData.PluralTitle": "Orders",
      "Id": {"$Type": "Edm.Int32"},
      "Name": {"$MaxLength": 40, "@Core.Description": "The name", "@VorelData.Hint": "h"},
      "CustomerId": {"$Type": "Edm.Int64"},
      "Customer": {"$Kind": "NavigationProperty", "$Type": "Shop.Customer", "$ReferentialConstraint": {"CustomerId": "Id"}},
      "Lines": {"$Kind": "NavigationProperty", "$Type": "Shop.OrderLine", "$Collection": true, "$Partner": "Order",
                "@VorelData.Owned": true}
    },
    "OrderLine": {
      "$Kind": "EntityType",
      "$Key": ["Id"],
      "Id": {"$Type": "Edm.Int64"},
      "OrderId": {"$Type": "Edm.Int32"},
      "Order": {"$Kind": "NavigationProperty", "$Type": "Shop.Order", "$ReferentialConstraint": {"OrderId": "Id"}}
    },
    "Customer": {"$Kind": "EntityType", "$Key": ["Id"], "Id": {}},
    "ReportRow": {"$Kind": "ComplexType", "Total": {"$Type": "Edm.Double"}},
    "Report": [{"$Kind": "Function", "$ReturnType": {"$Type": "Shop.ReportRow", "$Collection": true}}],
    "Container": {
      "$Kind": "EntityContainer",
      "Orders": {"$Collection": true, "$Type": "Shop.Order",
                 "@Capabilities.FilterRestrictions": {"NonFilterableProperties": [{"$PropertyPath": "Name"}]},
                 "@Org.OData.Capabilities.V1.SortRestrictions": {"NonSortableProperties": [{"$PropertyPath": "CustomerId"}]}},
      "Lines": {"$Collection": true, "$Type": "Shop.OrderLine", "$NavigationPropertyBinding": {"Order": "Orders"}},
      "Buyers": {"$Collection": true, "$Type": "Shop.Customer"},
      "Clients": {"$Collection": true, "$Type": "Shop.Customer"},
      "Ghosts": {"$Collection": true, "$Type": "Shop.Nowhere"},
      "Report": {"$Function": "Shop.Report"}
    }
  }
})";

TEST(DescribeClientSources, OneDescriptionPerSetThenPerFunctionImport) {
  const auto descriptions = describe_client_sources(shop_json);
  ASSERT_TRUE(descriptions) << descriptions.error();
  std::vector<std::string> texts;
  for (const auto& description : *descriptions) texts.push_back(platform::to_json_text(description));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       R"({"ID":"Orders","pluralTitle":"Orders","fields":[)"
                       R"({"name":"Id","type":"integer","primaryKey":true},)"
                       R"({"name":"Name","type":"text","canFilter":false,"length":40,"title":"The name","hint":"h"},)"
                       R"({"name":"CustomerId","type":"long","canSort":false,"foreignKey":"Buyers.Id"}]})",
                       R"({"ID":"Lines","fields":[{"name":"Id","type":"long","primaryKey":true},)"
                       R"({"name":"OrderId","type":"integer","foreignKey":"Orders.Id","owned":true}]})",
                       R"({"ID":"Buyers","fields":[{"name":"Id","type":"text","primaryKey":true}]})",
                       R"({"ID":"Clients","fields":[{"name":"Id","type":"text","primaryKey":true}]})",
                       R"({"ID":"Report","fields":[{"name":"Total","type":"float"}]})",
                   }));
}

TEST(DescribeClientSources, OwnTermsGiveBackTheAttributesTheyCarry) {
  constexpr std::string_view csdl = R"({
    "$EntityContainer": "Shop.Container",
    "$Reference": {"v": {"$Include": [{"$Namespace": "Vorel.Data.V1", "$Alias": "VorelData"},
                                      {"$Namespace": "Org.OData.Core.V1", "$Alias": "Core"}]}},
    "Shop": {
      "Item": {"$Kind": "EntityType", "$Key": ["Id"],
               "@Core.Description": "Item", "@VorelData.TitleRef": {"key": "item"},
               "@VorelData.Attributes": {"secret": 1, "dropped": null},
               "@VorelData.Stream": {"ReadLink": "x"},
               "Id": {"$Type": "Edm.Int32", "@Core.Description": "Number", "@VorelData.CanInit": false,
                      "@VorelData.Attributes": {"b": true, "title": null}}},
      "Container": {"$Kind": "EntityContainer", "Items": {"$Collection": true, "$Type": "Shop.Item"}}
    }
  })";
  const auto descriptions = describe_client_sources(csdl);
  ASSERT_TRUE(descriptions) << descriptions.error();
  ASSERT_EQ(descriptions->size(), 1u);
  EXPECT_EQ(platform::to_json_text(descriptions->front()),
            R"({"ID":"Items","title":{"key":"item"},"secret":1,"fields":[)"
            R"({"name":"Id","type":"integer","primaryKey":true,"canInit":false,"b":true}]})");
}

struct Failure {
  std::string_view text;
  std::string_view message;
};

constexpr Failure failures[] = {
    {R"({"$EntityContainer":"Container"})", "container name is not qualified"},
    {R"({"Shop":{}})", "no $EntityContainer"},
    {R"([])", "no $EntityContainer"},
    {R"({"$EntityContainer":"Shop.C"})", "schema Shop missing"},
    {R"({"$EntityContainer":"Shop.C","Shop":[]})", "container missing"},
    {R"({"$EntityContainer":"Shop.C","Shop":{}})", "container missing"},
};

TEST(DescribeClientSources, FailsWithoutAQualifiedContainer) {
  for (const auto& [text, message] : failures) {
    SCOPED_TRACE(text);
    const auto result = describe_client_sources(text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), message);
  }
  const auto trailing = describe_client_sources("{}\n x");
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(trailing.error().ends_with(" at line 2 column 2")) << trailing.error();
}

TEST(DescriptionIdPairs, LaterDescriptionsWinAndAnIdThatIsNotTextDrops) {
  std::vector<platform::Json> descriptions;
  for (const std::string_view text : {R"({"ID":"a","n":1})", R"({"id":"b"})", R"({"ID":"a","n":2})", R"({"ID":5,"id":"c"})",
                                      R"("x")"}) {
    descriptions.push_back(*platform::parse_json(text));
  }
  const auto pairs = description_id_pairs(std::move(descriptions));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(platform::to_json_text(pairs.at("a")), R"({"ID":"a","n":2})");
  EXPECT_TRUE(pairs.contains("b"));
}

}  // namespace
}  // namespace vorel::metadata
