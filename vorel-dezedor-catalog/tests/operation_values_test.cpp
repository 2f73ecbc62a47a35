#include <vorel/catalog/operation_values.hpp>

#include <gtest/gtest.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/operation_declaration.hpp>

namespace vorel::catalog {
namespace {

using platform::Json;

OperationType scalar(ir::ScalarKind kind) { return OperationType::of(ir::ScalarType::of(kind)); }

std::string decode(const OperationType& type, std::string_view json, std::string_view path = "p") {
  const auto value = decode_operation_params(type, *platform::parse_json(json), std::string(path));
  return value ? value->text() : value.error().text();
}

TEST(DecodeOperationParams, DecodesObjectsWithDefaultsAndOptionalFields) {
  const OperationType required = OperationType::object({{.name = ir::SharedText("a"), .type = scalar(ir::ScalarKind::int64)}});
  EXPECT_EQ(decode(required, R"({"a": 1, "@odata.type": "#X"})"), "row(1)");
  EXPECT_EQ(decode(required, R"({"a": 1, "c": 3, "b": 2})"), "p.b: an undeclared member is not allowed");
  EXPECT_EQ(decode(required, "{}"), "p.a: a required value is null or missing");
  EXPECT_EQ(decode(required, R"({"a": null})"), "p.a: a required value is null or missing");
  const OperationType optional = OperationType::object(
      {{.name = ir::SharedText("a"), .type = scalar(ir::ScalarKind::int64), .optional = true}});
  EXPECT_EQ(decode(optional, "{}"), "row(null)");
  EXPECT_EQ(decode(optional, R"({"a": null})"), "row(null)");
  const OperationType defaulted = OperationType::object(
      {{.name = ir::SharedText("a"), .type = scalar(ir::ScalarKind::int64), .default_value = ir::Value::int64(9)}});
  EXPECT_EQ(decode(defaulted, "{}"), "row(9)");
  EXPECT_EQ(decode(defaulted, "[]"), "p: expected an object");
}

TEST(DecodeOperationParams, DecodesListsElementByElement) {
  const OperationType ids = OperationType::list(scalar(ir::ScalarKind::int64));
  EXPECT_EQ(decode(ids, "[1, 2.5]", "ids"), "ids[1]: expected a value of type Edm.Int64");
  EXPECT_EQ(decode(ids, R"(["1", 2])", "ids"), "[int64: 1 2]");
  EXPECT_EQ(decode(ids, "{}"), "p: expected a list");
  const OperationType nested = OperationType::list(OperationType::list(scalar(ir::ScalarKind::int64)));
  EXPECT_EQ(decode(nested, "[[1]]"), "p: directly nested lists are not supported");
  EXPECT_EQ(decode(nested, "[1]"), "p[0]: expected a list");
  const OperationType amount = OperationType::of(ir::ScalarType::decimal(5, 2));
  EXPECT_EQ(decode(amount, "1.234"), "p: decimal exceeds its declared precision or scale (Scale(2))");
  EXPECT_EQ(decode(amount, "1234.5"), "p: decimal exceeds its declared precision or scale (Precision(3))");
  EXPECT_EQ(decode(amount, "1.2"), "1.20m");
  EXPECT_EQ(decode(scalar(ir::ScalarKind::uint128), "1"), "p: uint128 is not a supported operation primitive");
}

TEST(DecodeOperationParams, StopsAtTheNestingLimit) {
  OperationType deep = scalar(ir::ScalarKind::int64);
  std::string json = "1";
  for (int i = 0; i < 128; ++i) {
    deep = OperationType::object({{.name = ir::SharedText("x"), .type = std::move(deep)}});
    json = R"({"x":)" + json + "}";
  }
  const std::string message = decode(deep, json);
  EXPECT_TRUE(message.ends_with(": the value exceeds the JSON nesting limit")) << message;
}

TEST(DecodePropertyMember, TakesStringListsForListValuedProperties) {
  const CatalogProperty names{.name = ir::SharedText("names"), .type = EdmType::of(EdmKind::string), .list_valued = true};
  EXPECT_EQ(decode_property_member(names, Json("a")).error().message, "`names` needs an array of strings");
  EXPECT_EQ(decode_property_member(names, *platform::parse_json(R"(["a", null])")).error().message, "`names[1]` needs a string");
  EXPECT_EQ(decode_property_member(names, platform::JsonArray{})->text(), "[string:]");
  const CatalogProperty count{.name = ir::SharedText("count"), .type = EdmType::of(EdmKind::byte)};
  EXPECT_EQ(decode_property_member(count, Json(256)).error().message, "256 is out of the range of Edm.Byte");
}

TEST(OperationTypeEdmName, QualifiesResultStructures) {
  const OperationType rows = OperationType::list(OperationType::object({}));
  EXPECT_EQ(*operation_type_edm_name(rows, "Sales", "Orders", "approve"), "Collection(Sales.Orders_approve_Result)");
  EXPECT_EQ(operation_type_edm_name(OperationType::list(scalar(ir::ScalarKind::uint128)), "Sales", "Orders", "approve")
                .error()
                .message,
            "uint128 is not a supported operation primitive");
  EXPECT_EQ(*operation_type_edm_name(scalar(ir::ScalarKind::time_of_day), "S", "O", "o"), "Edm.TimeOfDay");
}

}  // namespace
}  // namespace vorel::catalog
