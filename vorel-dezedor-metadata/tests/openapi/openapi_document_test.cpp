#include <vorel/metadata/openapi.hpp>

#include <gtest/gtest.h>

#include <vorel/metadata/metadata_service.hpp>
#include <vorel/platform/json.hpp>

#include "json_text.hpp"
#include "service/example_service.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::string_view people_csdl = R"({"$Version":"4.01","$EntityContainer":"S.Container",
  "S": {
    "Person": {"$Kind": "EntityType", "$Key": ["ID"], "ID": {"$Type": "Edm.Int32"},
               "Orders": {"$Kind": "NavigationProperty", "$Type": "S.Order", "$Collection": true},
               "Boss": {"$Kind": "NavigationProperty", "$Type": "S.Person", "$Nullable": true}},
    "Order": {"$Kind": "EntityType", "$Key": ["No"], "No": {"$Type": "Edm.Int64"}},
    "ping": [{"$Kind": "Action"}],
    "approve": [{"$Kind": "Action", "$IsBound": true, "$Parameter": [{"$Name": "_it", "$Type": "S.Order"}]},
                {"$Kind": "Action", "$IsBound": true,
                 "$Parameter": [{"$Name": "_it", "$Type": "S.Order", "$Collection": true}]}],
    "Container": {"$Kind": "EntityContainer", "@Core.Description": "People and their orders",
      "@VorelData.UserSource": "People",
      "People": {"$Collection": true, "$Type": "S.Person",
                 "$NavigationPropertyBinding": {"Orders": "Orders", "Boss": "People"},
                 "@Capabilities.NavigationRestrictions": {"RestrictedProperties": [
                   {"NavigationProperty": {"$NavigationPropertyPath": "Orders"},
                    "InsertRestrictions": {"Insertable": false}},
                   {"NavigationProperty": {"$NavigationPropertyPath": "Boss"}, "Navigability": "None"}]}},
      "Orders": {"$Collection": true, "$Type": "S.Order"}}}})";

Json build(std::string_view csdl, const OpenApiAuth& auth) {
  return build_openapi(testing::parse_sorted(csdl), "https://h.example/svc", auth);
}

std::string member_names(const Json& object) {
  std::string names;
  for (const platform::JsonMember& entry : *object.if_object()) names += (names.empty() ? "" : " ") + entry.name;
  return names;
}

TEST(BuildOpenApi, WritesTheFrameForEachKindOfSignIn) {
  struct Case {
    OpenApiAuth auth;
    std::string_view top;
    std::string_view components;
    std::string_view security;  // compact, or empty when absent
  };
  const Case cases[] = {
      {{}, "components info openapi paths servers x-VorelData-UserSource", "responses schemas", ""},
      {{.kind = OpenApiAuth::Kind::bearer}, "components info openapi paths security servers x-VorelData-UserSource",
       "responses schemas securitySchemes", R"([{"bearer":[]},{}])"},
      {{.kind = OpenApiAuth::Kind::headers, .user_header = "x-vorel-user", .roles_header = "x-vorel-roles"},
       "components info openapi paths security servers x-VorelData-UserSource", "responses schemas securitySchemes",
       R"([{"roles":[],"user":[]},{"user":[]},{"roles":[]},{}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.auth.kind));
    const Json document = build(people_csdl, c.auth);
    EXPECT_EQ(member_names(document), c.top);
    EXPECT_EQ(member_names(*document.find("components")), c.components);
    const Json* security = document.find("security");
    EXPECT_EQ(security == nullptr ? std::string() : platform::to_json_text(*security), c.security);
    EXPECT_EQ(platform::to_json_text(*document.find("info")),
              R"({"description":"People and their orders","title":"OData service","version":"4.01"})");
    EXPECT_EQ(platform::to_json_text(*document.find("servers")), R"([{"url":"https://h.example/svc"}])");
  }
  const Json headers = build(people_csdl, cases[2].auth);
  EXPECT_EQ(platform::to_json_text(*headers.find("components")->find("securitySchemes")->find("user")),
            R"({"description":"Development only: the caller's user ID","in":"header","name":"x-vorel-user","type":"apiKey"})");
  EXPECT_EQ(platform::to_json_text(*build(people_csdl, cases[1].auth).find("components")->find("securitySchemes")),
            R"({"bearer":{"bearerFormat":"JWT","scheme":"bearer","type":"http"}})");
}

TEST(BuildOpenApi, WalksSetsNavigationsAndOperations) {
  const Json document = build(people_csdl, {});
  EXPECT_EQ(member_names(*document.find("paths")),
            "/$batch /Orders /Orders({No}) /Orders({No})/$query /Orders({No})/S.approve /Orders/$query "
            "/Orders/S.approve /People /People({ID}) /People({ID})/$query /People({ID})/Orders "
            "/People({ID})/Orders({Orders_No}) /People({ID})/Orders({Orders_No})/$query /People({ID})/Orders/$query "
            "/People/$query /ping");
  // The navigation is described with the target set, and with what the restriction adds to it.
  const Json& orders = *document.find("paths")->find("/People({ID})/Orders");
  EXPECT_EQ(member_names(orders), "get parameters");
  EXPECT_EQ(member_names(*document.find("paths")->find("/Orders")), "get post");
  EXPECT_EQ(platform::to_json_text(*orders.find("parameters")->if_array()->at(0).find("name")), R"("ID")");
  const Json& order = *document.find("paths")->find("/People({ID})/Orders({Orders_No})");
  EXPECT_EQ(order.find("parameters")->if_array()->size(), 2U);
  std::string types;
  for (const platform::JsonMember& entry : *document.find("components")->find("schemas")->if_object()) {
    if (entry.name.find("Criteria") == std::string::npos && !entry.name.starts_with("Query") &&
        entry.name.find(".Field.") == std::string::npos && !entry.name.ends_with(".Query")) {
      types += (types.empty() ? "" : " ") + entry.name;
    }
  }
  EXPECT_EQ(types, "S.Order S.Order-create S.Order-update S.Person S.Person-create S.Person-update error");
  // The filter tree of People reaches Orders through the collection navigation, not Boss, which
  // the restrictions make unnavigable.
  const Json& schemas = *document.find("components")->find("schemas");
  EXPECT_NE(schemas.find("S.Person.Criteria.Lambda.Orders"), nullptr);
  EXPECT_EQ(schemas.find("S.Person.Criteria.Via.Boss"), nullptr);
  EXPECT_EQ(platform::to_json_text(*document.find("components")->find("responses")),
            R"({"error":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/error"}}},"description":"OData error"}})");
}

TEST(BuildOpenApi, WithoutContainerKeepsOperationsAndBatch) {
  const Json document = build(R"({"$Version":"4.01","S":{"ping":[{"$Kind":"Action"}],
    "T":{"$Kind":"ComplexType","x":{}}}})",
                              {});
  EXPECT_EQ(member_names(*document.find("paths")), "/$batch /ping");
  EXPECT_EQ(platform::to_json_text(*document.find("info")), R"({"title":"OData service","version":"4.01"})");
  EXPECT_EQ(member_names(*document.find("components")->find("schemas")), "error");
}

TEST(RenderOpenApiDocument, ChangesOnlyTheOpenApiTexts) {
  auto service = build_metadata_service(testing::example_shop_model(), testing::example_shop_inputs());
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(render_service_documents(*service, "de", testing::example_shop_model(), {}).has_value());
  const std::string csdl_json = service->csdl_json;
  const std::string csdl_xml = service->csdl_xml;
  EXPECT_EQ(service->openapi.find("securitySchemes"), std::string::npos);
  render_openapi_document(*service, {.kind = OpenApiAuth::Kind::bearer});
  EXPECT_NE(service->openapi.find(R"("security":[{"bearer":[]},{}])"), std::string::npos);
  EXPECT_NE(service->localised_variants.at("de").openapi.find(R"("security":[{"bearer":[]},{}])"), std::string::npos);
  EXPECT_EQ(service->csdl_json, csdl_json);
  EXPECT_EQ(service->csdl_xml, csdl_xml);
  ASSERT_TRUE(render_service_documents(*service, "fr", testing::example_shop_model(), {}).has_value());
  EXPECT_NE(service->localised_variants.at("fr").openapi.find(R"("bearerFormat":"JWT")"), std::string::npos);
  EXPECT_EQ(service->openapi_auth.kind, OpenApiAuth::Kind::bearer);
}

}  // namespace
}  // namespace vorel::metadata
