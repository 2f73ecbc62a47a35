#include <vorel/metadata/supplied_shape.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using testing::parse_sorted;

using catalog::EdmKind;
using platform::Json;

// A compact text of a shape: scalar names, {member?:type,...} and [element].
std::string shape_text(const catalog::OperationType& type) {
  switch (type.kind) {
    case catalog::OperationType::Kind::scalar: return type.scalar.text();
    case catalog::OperationType::Kind::list: return "[" + shape_text(*type.element) + "]";
    case catalog::OperationType::Kind::object: {
      std::string text = "{";
      for (const auto& field : type.fields) {
        if (text.size() > 1) text += ',';
        text += std::string(field.name.view()) + (field.optional ? "?" : "") + ":" + shape_text(field.type);
        if (field.default_value) text += "=" + field.default_value->text();
      }
      return text + "}";
    }
  }
  return {};
}

TEST(ParsePrimitiveTypeName, KeepsNarrowNamesOnlyAsWritten) {
  struct Case {
    std::string_view name;
    std::optional<EdmKind> expected;
  };
  const Case cases[] = {
      {"Edm.Int32", EdmKind::int32},   {"Edm.int32", EdmKind::int64},          {"Edm.Single", EdmKind::single},
      {"DateTime", EdmKind::date_time_offset}, {"time", EdmKind::time_of_day}, {"uuid", EdmKind::guid},
      {"sequence", EdmKind::int64},    {"Edm.String", EdmKind::string},        {"password", EdmKind::string},
      {"decimal", EdmKind::decimal},   {"EDM.String", std::nullopt},           {"money", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const auto edm = parse_primitive_type_name(name);
    EXPECT_EQ(edm ? std::optional(edm->kind) : std::nullopt, expected);
  }
}

struct ShapeCase {
  std::string_view json;
  std::size_t level;
  std::string_view expected;  // shape text, or "!" and the message
};

const ShapeCase shape_cases[] = {
    {"{}", 0, "string"},
    {R"({"type": "Edm.Int32"})", 0, "int64"},
    {R"({"fields": [{"name": "n", "type": "Edm.Int32"}]})", 0,
     "!narrow Edm types are unsupported in supplied nested shapes; use integer/float"},
    {R"({"fields": [{"name": "n", "type": "Edm.int32"}]})", 0, "{n:int64}"},
    {R"({"type": "EDM.String"})", 0, "!`EDM.String` is not a supplied type or known primitive"},
    {R"({"fields": [{"name": "p", "type": "decimal", "precision": 10, "scale": 2}]})", 0, "{p:decimal<10,2>}"},
    {R"({"fields": [{"name": "p", "type": "decimal", "precision": 10}]})", 0, "{p:decimal<10,*>}"},
    {R"({"fields": [{"name": "p", "type": "decimal", "precision": 0}]})", 0, "!invalid decimal precision or scale"},
    {R"({"fields": [{"name": "p", "type": "decimal", "scale": 29}]})", 0, "!invalid decimal precision or scale"},
    {R"({"fields": [{"name": "p", "type": "decimal", "precision": 10, "scale": 11}]})", 0,
     "!invalid decimal precision or scale"},
    {R"({"type": "decimal", "precision": 10, "scale": 2})", 0, "decimal"},
    {R"({"fields": [{"name": "p", "type": "decimal", "precision": "10"}]})", 0, "!precision must be an integer from 0 to 255"},
    {R"({"fields": [{"name": "p", "type": "decimal", "precision": 2.5}]})", 0, "!precision must be an integer from 0 to 255"},
    {R"({"fields": [{"name": "p", "type": "decimal", "precision": 300}]})", 0, "!precision must be an integer from 0 to 255"},
    {R"({"fields": [{"name": "p", "type": "text", "scale": 2}]})", 0, "!precision and scale apply only to decimal members"},
    {R"({"fields": []})", 0, "{}"},
    {R"({"fields": {}})", 0, "!fields must be an ordered list"},
    {R"({"type": "text", "fields": []})", 0, "!choose one of `type`, `fields` or `items`"},
    {R"({"items": {"type": "text"}})", 0, "[string]"},
    {R"({"items": "text"})", 0, "!items must be a type mapping"},
    {R"({"items": {"items": {"type": "text"}}})", 0,
     "!items accepts a primitive type or fields; nested lists and nullable object items are not supported"},
    {R"({"items": {"type": "text", "optional": true}})", 0,
     "!items accepts a primitive type or fields; nested lists and nullable object items are not supported"},
    {R"({"items": {"type": "decimal", "precision": 4}})", 0,
     "!facets on a top-level primitive list cannot be published; use an object member"},
    {R"({"items": {"type": "decimal", "precision": 4}})", 1, "[decimal<4,*>]"},
    {R"({"items": {"type": "text", "length": 4}})", 1, "!length constraints on supplied structured values are not supported"},
    {R"({"type": "text"})", 127, "string"},
    {R"({"type": "text"})", 128, "!the declaration exceeds the JSON nesting limit"},
    {R"("text")", 0, "!expected a type mapping"},
    {R"({"type": 5})", 0, "!type must be a primitive type name"},
    {R"({"fields": [{"name": "a"}, {"name": "a"}]})", 0, "!a: declared twice"},
    {R"({"fields": [{"name": "a"}, {"name": "a", "type": "nope"}]})", 0, "!`nope` is not a supplied type or known primitive"},
    {R"({"fields": [{"name": "_"}, {"name": "_x"}]})", 0, "{_:string,_x:string}"},
    {R"({"fields": [{"name": "__x"}]})", 0, "!a field needs a usable name"},
    {R"({"fields": [{"name": "1x"}]})", 0, "!a field needs a usable name"},
    {R"({"fields": [{"name": "a-b"}]})", 0, "!a field needs a usable name"},
    {R"({"fields": [{"name": "é"}]})", 0, "!a field needs a usable name"},
    {R"({"fields": [{"name": "", "zeta": 1}]})", 0, "!a field needs a usable name"},
    {R"({"fields": [{"name": "a", "zeta": 1, "beta": 2}]})", 0, "!a: unknown declaration key `beta`"},
    {R"({"fields": [{"name": "a", "optional": "TRUE"}]})", 0, "!a: `optional` must be boolean"},
    {R"({"fields": [{"name": "a", "required": false}]})", 0, "{a?:string}"},
    {R"({"fields": [{"name": "a", "optional": false}]})", 0, "{a:string}"},
    {R"({"fields": [{"name": "a", "optional": true, "defaultValue": null}]})", 0, "{a?:string=null}"},
    {R"({"fields": [{"name": "a", "defaultValue": null}]})", 0, "!a: a null default requires optional: true"},
    {R"({"fields": [{"name": "a", "type": "int", "defaultValue": "x"}]})", 0, "!a: expected a value of type Edm.Int64"},
    {R"({"fields": [{"name": "a", "type": "int", "defaultValue": 4}]})", 0, "{a:int64=4}"},
};

TEST(ReadSuppliedShape, ReadsShapesWithTheirLimitsAndMessages) {
  for (const auto& [json, level, expected] : shape_cases) {
    SCOPED_TRACE(json);
    const auto shape = read_supplied_shape(parse_sorted(json), level);
    if (expected.starts_with('!')) {
      ASSERT_FALSE(shape.has_value()) << shape_text(*shape);
      EXPECT_EQ(shape.error().message, expected.substr(1));
    } else {
      ASSERT_TRUE(shape.has_value()) << shape.error().message;
      EXPECT_EQ(shape_text(*shape), expected);
    }
  }
}

TEST(ReadSuppliedField, ALevelZeroPrimitiveTakesLenientFlags) {
  const auto member = read_supplied_field(parse_sorted(R"({"name": "p", "optional": "TRUE", "type": "int"})"), 0);
  ASSERT_TRUE(member.has_value()) << member.error().message;
  EXPECT_TRUE(member->optional);
  const auto nested = read_supplied_field(parse_sorted(R"({"name": "p", "optional": "TRUE", "type": "int"})"), 1);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message, "p: `optional` must be boolean");
  const auto unusable = read_supplied_field(parse_sorted(R"({"name": "1p", "zeta": 1})"), 0);
  ASSERT_FALSE(unusable.has_value());
  EXPECT_EQ(unusable.error().message, "a field needs a usable name");
}

TEST(ReadSuppliedShape, NestsThroughEveryUsableLevel) {
  // The leaf member sits at level 127 under 126 nested members.
  std::string chain = R"({"name": "leaf"})";
  for (int i = 0; i < 126; ++i) chain = R"({"name": "m", "fields": [)" + chain + "]}";
  const auto deep = read_supplied_shape(parse_sorted(R"({"fields": [)" + chain + "]}"), 0);
  ASSERT_TRUE(deep.has_value()) << deep.error().message;
  const auto too_deep = read_supplied_shape(parse_sorted(R"({"fields": [{"name": "m", "fields": [)" + chain + "]}]}"), 0);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "the declaration exceeds the JSON nesting limit");
}

}  // namespace
}  // namespace vorel::metadata
