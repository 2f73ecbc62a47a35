#include <gtest/gtest.h>

#include "json_text.hpp"
#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

// A pointer would turn into the Boolean true; compare what it points to.
std::string compact(const Json* value) = delete;

std::string compact(Json value) {
  platform::sort_members_by_name_recursive(value);
  return platform::to_json_text(value);
}

TEST(EdmTypeSchema, DescribesEachKindOfValue) {
  struct Case {
    std::string_view property;
    bool items;
    std::string_view schema;
  };
  const Case cases[] = {
      {R"({})", false, R"({"type":"string"})"},
      {R"("not an object")", false, R"({"type":"string"})"},
      {R"({"$Type":5,"$MaxLength":10})", false, R"({"maxLength":10,"type":"string"})"},
      {R"({"$Type":"Edm.Untyped","@Core.Computed":true})", false, R"({"readOnly":true})"},
      {R"({"$Type":"Edm.Byte"})", false, R"({"maximum":255,"minimum":0,"type":"integer"})"},
      {R"({"$Type":"Edm.Int32","@Validation.Minimum":1})", false,
       R"({"format":"int32","maximum":2147483647,"minimum":1,"type":"integer"})"},
      {R"({"$Type":"Edm.Double"})", false,
       R"({"anyOf":[{"format":"double","type":"number"},{"enum":["INF","-INF","NaN"],"type":"string"}]})"},
      {R"({"$Type":"Edm.Binary"})", false, R"({"contentEncoding":"base64url","type":"string"})"},
      {R"({"$Type":"Edm.Guid"})", false, R"({"format":"uuid","type":"string"})"},
      {R"({"$Type":"Edm.Geography"})", false, R"({"$ref":"#/components/schemas/Edm.Geography"})"},
      {R"({"$Type":"Shop.Address","$MaxLength":3})", false, R"({"$ref":"#/components/schemas/Shop.Address","maxLength":3})"},
      {R"({"$Type":"Edm.Decimal","$Precision":10,"$Scale":2})", false,
       R"({"exclusiveMaximum":100000000,"exclusiveMinimum":-100000000,"format":"decimal","multipleOf":0.01,)"
       R"("pattern":"^\\s*[+-]?(0*[0-9]{1,8}|0+)(\\.[0-9]{0,2}0*)?\\s*$","type":["number","string"]})"},
      {R"({"$Type":"Edm.Decimal","$Precision":5,"$Scale":5})", false,
       R"({"exclusiveMaximum":1,"exclusiveMinimum":-1,"format":"decimal","multipleOf":0.00001,)"
       R"("pattern":"^\\s*[+-]?0+(\\.[0-9]{0,5}0*)?\\s*$","type":["number","string"]})"},
      {R"({"$Type":"Edm.Decimal","$Precision":5,"$Scale":0})", false,
       R"({"exclusiveMaximum":100000,"exclusiveMinimum":-100000,"format":"decimal","multipleOf":1,)"
       R"("pattern":"^\\s*[+-]?(0*[0-9]{1,5}|0+)(\\.[0-9]{0,0}0*)?\\s*$","type":["number","string"]})"},
      {R"({"$Type":"Edm.Decimal","$Precision":12})", false,
       R"({"format":"decimal","pattern":"^\\s*[+-]?[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?\\s*$","type":["number","string"]})"},
      {R"({"$Collection":true})", false, R"({"items":{"anyOf":[{"type":"string"},{"type":"null"}]},"type":"array"})"},
      {R"({"$Collection":true,"$Nullable":true})", false,
       R"({"anyOf":[{"items":{"anyOf":[{"type":"string"},{"type":"null"}]},"type":"array"},{"type":"null"}]})"},
      {R"({"$Collection":true,"$Type":"Shop.Address"})", false,
       R"({"items":{"$ref":"#/components/schemas/Shop.Address"},"type":"array"})"},
      {R"({"$Collection":true})", true, R"({"items":{"type":"string"},"type":"array"})"},
      {R"({"$Collection":true,"$Nullable":true,"$MaxLength":4})", true,
       R"({"items":{"anyOf":[{"maxLength":4,"type":"string"},{"type":"null"}]},"type":"array"})"},
      {R"({"$Type":"Edm.Int32","$Nullable":true,"$DefaultValue":0})", false,
       R"({"anyOf":[{"format":"int32","maximum":2147483647,"minimum":-2147483648,"type":"integer"},{"type":"null"}],"default":0})"},
      {R"({"$Type":"Edm.Int32","@Core.OptionalParameter":{"DefaultValue":"42"}})", false,
       R"({"default":42,"format":"int32","maximum":2147483647,"minimum":-2147483648,"type":"integer"})"},
      {R"({"@Core.OptionalParameter":{"DefaultValue":"42"}})", false, R"({"default":"42","type":"string"})"},
      {R"({"$Type":"Edm.Int32","@Core.OptionalParameter":{"DefaultValue":"abc"}})", false,
       R"({"default":"abc","format":"int32","maximum":2147483647,"minimum":-2147483648,"type":"integer"})"},
      {R"({"$Type":"Edm.Boolean","@Core.OptionalParameter":{"DefaultValue":" true "}})", false,
       R"({"default":true,"type":"boolean"})"},
      {R"({"$DefaultValue":"a","@Core.OptionalParameter":{"DefaultValue":"b"},"@VorelData.StructuredDefault":[1]})", false,
       R"({"default":[1],"type":"string"})"},
      {R"({"@Core.Description":"d","@VorelData.Owned":true,"@VorelData.StructuredDefault":{}})", false,
       R"({"default":{},"description":"d","type":"string","x-VorelData-Owned":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(compact(edm_type_schema(testing::parse_sorted(c.property), c.items)), c.schema);
  }
}

TEST(EdmTypeSchema, Int64AdmitsExactlyTheSignedRangeAsText) {
  const Json schema = edm_type_schema(testing::parse_sorted(R"({"$Type":"Edm.Int64"})"), false);
  const Json* pattern = schema.find("pattern");
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->if_string()->size(), 871U);
  EXPECT_TRUE(pattern->if_string()->starts_with(R"(^\s*(\+?0*([0-9]{1,18}|[0-8][0-9]{18}|9[0-1][0-9]{17}|)"));
  EXPECT_TRUE(pattern->if_string()->ends_with(R"(922337203685477580[0-7][0-9]{0}|9223372036854775808))\s*$)"));
  EXPECT_EQ(compact(*schema.find("type")), R"(["integer","string"])");
  EXPECT_EQ(schema.find("minimum")->number_text(), "-9223372036854775808");
}

TEST(IntegerBoundAlternation, SkipsZeroDigitsOfTheBound) {
  const std::string alternation = integer_bound_alternation("9223372036854775807");
  EXPECT_NE(alternation.find("|922337[0-1][0-9]{12}|92233720[0-2][0-9]{10}|"), std::string::npos);
  EXPECT_TRUE(alternation.ends_with("|922337203685477580[0-6][0-9]{0}|9223372036854775807"));
  EXPECT_TRUE(alternation.starts_with("[0-9]{1,18}|[0-8][0-9]{18}|"));
}

TEST(ApplyDescriptions, CarriesDescriptionsAndOwnTerms) {
  struct Case {
    std::string_view element;
    std::string_view target;
    std::string_view result;
  };
  const Case cases[] = {
      {R"({"@Core.LongDescription":"  long  "})", R"({})", R"({"description":"long"})"},
      {R"({"@Core.Description":"short","@Core.LongDescription":"long"})", R"({})", R"({"description":"short\n\nlong"})"},
      {R"({"@Core.LongDescription":"long"})", R"({"description":"given"})", R"({"description":"given\n\nlong"})"},
      {R"({"@Core.Description":{"a":1},"@Core.LongDescription":"long"})", R"({})", R"({"description":"long"})"},
      {R"({"@Core.Description":{"a":1}})", R"({})", R"({"description":{"a":1}})"},
      {R"({"@VorelData.Owned#Main":true,"@VorelData.":1,"@VorelData.StructuredDefault":2,"@Capabilities.X":3})",
       R"({})", R"({"x-VorelData-":1,"x-VorelData-Owned#Main":true})"},
      {R"("text")", R"({"a":1})", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    Json target = testing::parse_sorted(c.target);
    apply_descriptions(testing::parse_sorted(c.element), target);
    EXPECT_EQ(compact(target), c.result);
  }
}

}  // namespace
}  // namespace vorel::metadata::openapi
