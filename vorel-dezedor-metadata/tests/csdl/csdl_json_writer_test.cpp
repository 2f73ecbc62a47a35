#include <vorel/metadata/csdl_json.hpp>

#include <gtest/gtest.h>

#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {
namespace {

using Value = AnnotationValue;
using Expr = CsdlDynamicExpression;

TEST(WriteCsdlJson, ASchemaWithoutContainerOrReferencesHasNothingBetween) {
  CsdlDocument document;
  document.schema.namespace_name = "NS";
  EXPECT_EQ(write_csdl_json(document), R"({"$Version":"4.01","NS":{}})");
}

TEST(WriteCsdlJson, WritesTheDocumentInItsFixedMemberOrder) {
  CsdlDocument document;
  document.references.push_back({.json_uri = "https://v.example/Core.json",
                                 .includes = {{.namespace_name = "Org.OData.Core.V1", .alias = "Core"}}});
  document.references.push_back({.json_uri = "https://v.example/None.json"});
  CsdlSchema& schema = document.schema;
  schema.namespace_name = "Shop";
  schema.terms.push_back({.name = "Plain", .type = "Edm.String", .description = "d"});
  schema.terms.push_back({.name = "Many", .type = "Edm.Int32", .collection = true, .applies_to = {"Property"},
                          .description = ""});
  schema.type_definitions.push_back({.name = "RecordId_3_ORD", .underlying_type = "Edm.String", .max_length = 17,
                                     .annotations = {{.term = "VorelData.StoredType", .value = Value::make_string("Int64")}}});
  schema.entity_types.push_back(
      {.name = "Order",
       .key = {"id"},
       .properties = {{.name = "id", .type = "Edm.Int64", .nullable = false},
                      {.name = "note", .type = "Edm.String", .nullable = false},
                      {.name = "amount", .type = "Edm.Decimal", .precision = 10, .scale = 2,
                       .default_value = platform::Json(platform::JsonObject{{"b", 1}, {"a", "x"}})}},
       .navigation_properties = {{.name = "customer", .type = "Shop.Customer", .partner = "orders",
                                  .referential_constraints = {{"customerId", "id"}}},
                                 {.name = "lines", .type = "Shop.Line", .collection = true}},
       .annotations = {{.term = "Capabilities.FilterRestrictions",
                        .qualifier = "Q",
                        .value = Value::make_record({{"Filterable", Value::make_bool(false)}}),
                        .annotations = {{.term = "Core.Description", .value = Value::make_string("why")}}}}});
  schema.complex_types.push_back({.name = "LogRow", .properties = {{.name = "at", .type = "Edm.DateTimeOffset"}}});
  schema.set_functions.push_back({.name = "Log", .entity_type = "Shop.LogRow"});
  schema.operations.push_back({.name = "Log", .binding = CsdlBinding{.type = "Shop.Order"}});
  schema.operations.push_back(
      {.name = "price", .is_function = true, .is_composable = true,
       .binding = CsdlBinding{.type = "Shop.Order", .collection = true},
       .parameters = {{.name = "n", .type = "Edm.Int32", .nullable = false, .optional = true, .default_value = "5"},
                      {.name = "m", .type = "Edm.String", .collection = true, .optional = true}},
       .return_type = CsdlReturnType{.type = "Edm.Decimal", .nullable = false}});
  schema.entity_container = CsdlEntityContainer{
      .name = "Container",
      .entity_sets = {{.name = "Orders", .entity_type = "Shop.Order",
                       .navigation_property_bindings = {{.path = "customer", .target = "Customers"}},
                       .annotations = {{.term = "Core.OptimisticConcurrency", .value = Value::make_collection({})}}}},
      .function_imports = {"Log"},
      .annotations = {{.term = "VorelData.Tagged"}}};

  const std::string expected =
      R"({"$Version":"4.01","$EntityContainer":"Shop.Container",)"
      R"("$Reference":{"https://v.example/Core.json":{"$Include":[{"$Namespace":"Org.OData.Core.V1","$Alias":"Core"}]},)"
      R"("https://v.example/None.json":{"$Include":[]}},)"
      R"("Shop":{"Plain":{"$Kind":"Term","$Nullable":true,"@Core.Description":"d"},)"
      R"("Many":{"$Kind":"Term","$Collection":true,"$Type":"Edm.Int32","$Nullable":true,"$AppliesTo":["Property"],"@Core.Description":""},)"
      R"("RecordId_3_ORD":{"$Kind":"TypeDefinition","$UnderlyingType":"Edm.String","$MaxLength":17,"@VorelData.StoredType":"Int64"},)"
      R"("Order":{"$Kind":"EntityType","$Key":["id"],"id":{"$Type":"Edm.Int64"},"note":{},)"
      R"("amount":{"$Type":"Edm.Decimal","$Nullable":true,"$Precision":10,"$Scale":2,"$DefaultValue":{"a":"x","b":1}},)"
      R"("customer":{"$Kind":"NavigationProperty","$Type":"Shop.Customer","$Nullable":true,"$Partner":"orders",)"
      R"("$ReferentialConstraint":{"customerId":"id"}},)"
      R"("lines":{"$Kind":"NavigationProperty","$Collection":true,"$Type":"Shop.Line"},)"
      R"("@Capabilities.FilterRestrictions#Q":{"Filterable":false},)"
      R"("@Capabilities.FilterRestrictions#Q@Core.Description":"why"},)"
      R"("LogRow":{"$Kind":"ComplexType","at":{"$Type":"Edm.DateTimeOffset","$Nullable":true}},)"
      R"("Log":[{"$Kind":"Function","$IsComposable":true,"$ReturnType":{"$Collection":true,"$Type":"Shop.LogRow"}},)"
      R"({"$Kind":"Action","$IsBound":true,"$Parameter":[{"$Name":"_it","$Type":"Shop.Order"}]}],)"
      R"("price":[{"$Kind":"Function","$IsBound":true,"$IsComposable":true,"$Parameter":[)"
      R"({"$Name":"_it","$Type":"Shop.Order","$Collection":true},)"
      R"({"$Name":"n","$Type":"Edm.Int32","@Core.OptionalParameter":{"DefaultValue":"5"}},)"
      R"({"$Name":"m","$Type":"Edm.String","$Collection":true,"$Nullable":true,"@Core.OptionalParameter":{}}],)"
      R"("$ReturnType":{"$Type":"Edm.Decimal"}}],)"
      R"("Container":{"$Kind":"EntityContainer","Log":{"$Function":"Shop.Log","$IncludeInServiceDocument":true},)"
      R"("@VorelData.Tagged":true,)"
      R"("Orders":{"$Collection":true,"$Type":"Shop.Order","$NavigationPropertyBinding":{"customer":"Customers"},)"
      R"("@Core.OptimisticConcurrency":[]}}}})";
  EXPECT_EQ(write_csdl_json(document), expected);
  EXPECT_EQ(write_csdl_json(document), write_csdl_json(document));
  EXPECT_TRUE(platform::parse_json(expected).has_value());
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharactersOnly) {
  EXPECT_EQ(json_string("a\t\n\"\\é/\x1f\x7f\b\f\r"), "\"a\\t\\n\\\"\\\\é/\\u001f\x7f\\b\\f\\r\"");
}

TEST(JsonString, EscapesTheNulCharacter) {
  EXPECT_EQ(json_string(std::string_view("\0\x01", 2)), R"("\u0000\u0001")");
}

// RFC 8259 lets no character below U+0020 stand unescaped in a string; every one must read back.
TEST(JsonString, EveryControlCharacterReadsBackAsItself) {
  for (int code = 0; code < 0x20; ++code) {
    const std::string text = {'x', static_cast<char>(code), 'y'};
    const std::string written = json_string(text);
    SCOPED_TRACE(written);
    for (const char c : written) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    const auto parsed = platform::parse_json(written);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_TRUE(parsed->is_string());
    EXPECT_EQ(*parsed->if_string(), text);
  }
}

TEST(WriteExpressionJson, WritesEachValueAndExpressionForm) {
  EXPECT_EQ(write_expression_json(Value::make_tag()), "true");
  EXPECT_EQ(write_expression_json(Value::make_number("1.50")), "1.50");
  EXPECT_EQ(write_expression_json(Value::make_enum_member("Capabilities.NavigationType", "None")), R"("None")");
  EXPECT_EQ(write_expression_json(Value::make_navigation_property_path("a/b")), R"({"$NavigationPropertyPath":"a/b"})");
  EXPECT_EQ(write_expression_json(Value::make_json(platform::Json(platform::JsonObject{{"z", nullptr}, {"a", true}}))),
            R"({"a":true,"z":null})");
  const Expr price{.kind = Expr::Kind::path, .text = "Price"};
  const Expr ten{.kind = Expr::Kind::literal, .literal = {.kind = CsdlLiteral::Kind::int_number, .text = "10"}};
  const Expr greater{.kind = Expr::Kind::binary_operator, .text = "Gt", .operands = {price, ten}};
  EXPECT_EQ(write_expression_json(Value::make_dynamic(greater)), R"({"$Gt":[{"$Path":"Price"},10]})");
  EXPECT_EQ(write_dynamic_expression_json({.kind = Expr::Kind::logical_not, .operands = {greater}}),
            R"({"$Not":{"$Gt":[{"$Path":"Price"},10]}})");
  EXPECT_EQ(write_dynamic_expression_json({.kind = Expr::Kind::in_list, .operands = {price}}),
            R"({"$In":[{"$Path":"Price"},[]]})");
  EXPECT_EQ(write_dynamic_expression_json({.kind = Expr::Kind::apply, .text = "odata.matchesPattern", .operands = {price}}),
            R"({"$Apply":[{"$Path":"Price"}],"$Function":"odata.matchesPattern"})");
  for (const auto& [text, json] : std::vector<std::pair<std::string, std::string>>{
           {"1.5", "1.5"}, {"NaN", R"("NaN")"}, {"-INF", R"("-INF")"}, {"1e999", R"("1e999")"}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(write_dynamic_expression_json(
                  {.kind = Expr::Kind::literal, .literal = {.kind = CsdlLiteral::Kind::float_number, .text = text}}),
              json);
  }
  EXPECT_EQ(write_dynamic_expression_json(
                {.kind = Expr::Kind::literal, .literal = {.kind = CsdlLiteral::Kind::date, .text = "2024-01-31"}}),
            R"("2024-01-31")");
}

}  // namespace
}  // namespace vorel::metadata
