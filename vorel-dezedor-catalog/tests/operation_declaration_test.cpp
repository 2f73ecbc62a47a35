#include <vorel/catalog/operation_declaration.hpp>

#include <gtest/gtest.h>

#include <vorel/catalog/property_value.hpp>

namespace vorel::catalog {
namespace {

OperationType scalar(ir::ScalarKind kind) { return OperationType::of(ir::ScalarType::of(kind)); }
OperationType decimal_type(std::uint8_t precision, std::uint8_t scale) {
  return OperationType::of(ir::ScalarType::decimal(precision, scale));
}
ObjectField field(std::string_view name, OperationType type) { return {.name = ir::SharedText(name), .type = std::move(type)}; }
ir::Value decimal(std::string_view text) {
  return *property_value_from_json(std::nullopt, EdmType::decimal(std::nullopt, std::nullopt), *platform::Json::number_from_text(text));
}

// An object whose deepest level is `levels` (the top object counts as one).
OperationType nested_objects(std::size_t levels) {
  OperationType type = OperationType::object({field("leaf", scalar(ir::ScalarKind::int64))});
  for (std::size_t i = 2; i < levels; ++i) type = OperationType::object({field("inner", std::move(type))});
  return type;
}

TEST(CheckOperationValueType, RefusesWhatCannotBePublished) {
  EXPECT_EQ(check_operation_value_type(scalar(ir::ScalarKind::string)),
            "use an explicit primitive declaration for a scalar operation value");
  EXPECT_EQ(check_operation_value_type(OperationType::list(decimal_type(10, 2))),
            "precision and scale on a top-level primitive list cannot be published");
  EXPECT_EQ(check_operation_value_type(OperationType::object({field("d", OperationType::list(decimal_type(10, 2)))})),
            std::nullopt);
  EXPECT_EQ(check_operation_value_type(OperationType::list(OperationType::list(scalar(ir::ScalarKind::int64)))),
            "directly nested lists are not supported");
  EXPECT_EQ(check_operation_value_type(
                OperationType::list(OperationType::object({field("l", OperationType::list(scalar(ir::ScalarKind::int64)))}))),
            std::nullopt);
  EXPECT_EQ(check_operation_value_type(OperationType::list(scalar(ir::ScalarKind::uint128))),
            "uint128 is not a supported operation primitive");
  EXPECT_EQ(check_operation_value_type(OperationType::object(
                {field("a", scalar(ir::ScalarKind::int64)), field("a", scalar(ir::ScalarKind::string))})),
            "a is declared twice");
  EXPECT_EQ(check_operation_value_type(nested_objects(128)), std::nullopt);
  EXPECT_EQ(check_operation_value_type(nested_objects(129)), "the declaration exceeds the JSON nesting limit");
}

TEST(CheckScalarDefault, NeitherWidensNorRounds) {
  EXPECT_EQ(check_scalar_default(ir::ScalarType::of(ir::ScalarKind::double_), ir::Value::int64(5)), "expected double, got int64");
  EXPECT_EQ(check_scalar_default(ir::ScalarType::of(ir::ScalarKind::double_), ir::Value::double_(5.0)), std::nullopt);
  EXPECT_EQ(check_scalar_default(ir::ScalarType::decimal(5, 2), decimal("123.456")),
            "a decimal exceeds its declared precision or scale (Scale(2))");
  EXPECT_EQ(check_scalar_default(ir::ScalarType::decimal(5, 2), decimal("1.500")), std::nullopt);
  EXPECT_EQ(check_scalar_default(ir::ScalarType::decimal(5, 2), decimal("1234.5")),
            "a decimal exceeds its declared precision or scale (Precision(3))");
}

TEST(CheckDefaultFits, MatchesRowsCellByCell) {
  const OperationType three = OperationType::object({field("a", scalar(ir::ScalarKind::int64)),
                                                     field("b", scalar(ir::ScalarKind::int64)),
                                                     field("c", scalar(ir::ScalarKind::int64))});
  const ir::Value two_cells(ir::Value::Storage(ir::RowsValue{{{ir::Value::int64(1), ir::Value::int64(2)}}}));
  EXPECT_EQ(check_default_fits(two_cells, OperationType::list(three)), "an object-list default has the wrong number of cells");
  EXPECT_EQ(check_default_fits(two_cells, three), "a default does not fit its supplied operation type");
  const ir::Value row(ir::Value::Storage(ir::RowValue{{ir::Value::int64(1), ir::Value::null(), ir::Value::int64(3)}}));
  EXPECT_EQ(check_default_fits(row, three), "expected int64, got null");
}

OperationDeclaration one_parameter(DeclaredType type, std::optional<ir::Value> value, bool optional) {
  OperationDeclaration declaration;
  declaration.parameters.push_back(
      {.name = ir::SharedText("p"), .type = std::move(type), .optional = optional, .default_value = std::move(value)});
  return declaration;
}

TEST(CheckOperationDeclaration, ChecksParametersThenTheNamedResult) {
  EXPECT_EQ(check_operation_declaration(one_parameter(EdmType::of(EdmKind::string), ir::Value::null(), true)), std::nullopt);
  EXPECT_EQ(check_operation_declaration(one_parameter(EdmType::of(EdmKind::string), ir::Value::null(), false)),
            "p: a null default requires optional");
  EXPECT_EQ(check_operation_declaration(one_parameter(EdmType::of(EdmKind::double_), ir::Value::int64(5), false)),
            "expected double, got int64");
  EXPECT_EQ(check_operation_declaration(one_parameter(EdmType::of(EdmKind::byte), ir::Value::int64(300), false)),
            "300 is out of the range of Edm.Byte");
  EXPECT_EQ(check_operation_declaration(one_parameter(scalar(ir::ScalarKind::string), std::nullopt, false)),
            "use an explicit primitive declaration for a scalar operation value");
  OperationDeclaration named;
  named.returns = ReturnDeclaration{.kind = ReturnDeclaration::Kind::named, .type = scalar(ir::ScalarKind::json)};
  EXPECT_EQ(check_operation_declaration(named), "use an explicit primitive declaration for a scalar operation value");
}

}  // namespace
}  // namespace vorel::catalog
