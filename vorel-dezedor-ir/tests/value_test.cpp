#include <vorel/ir/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <vorel/ir/value_text.hpp>

namespace vorel::ir {
namespace {

Value dec(std::string_view text) { return Value::decimal(*decimal_from_str(text)); }
Value parsed(ScalarKind kind, std::string_view text) { return *Value::parse_scalar(ScalarType::of(kind), text); }

TEST(ValueEquality, IsStructural) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { Value a, b; bool equal; };
  const Case cases[] = {
      {dec("1.0"), dec("1.00"), false},
      {dec("1.5"), dec("1.5"), true},
      {Value::double_(nan), Value::double_(nan), true},
      {Value::double_(0.0), Value::double_(-0.0), false},
      {Value::int64(1), Value::double_(1.0), false},
      {Value::int64(1), dec("1"), false},
      {Value::null(), Value::null(), true},
      {Value::string("a"), Value::string("a"), true},
      {Value::string("a"), Value::json(SharedText("a")), false},
      {Value::json(SharedText("{\"a\":1}")), Value::json(SharedText("{\"a\": 1}")), false},
      {parsed(ScalarKind::date_time_offset, "2024-01-01T10:00:00Z"),
       parsed(ScalarKind::date_time_offset, "2024-01-01T12:00:00+02:00"), false},
      {Value::enumeration(SharedText("Color"), 2), Value::enumeration(SharedText("Colour"), 2), false},
      {Value(Value::Storage(RowValue{{Value::int64(1), Value::string("a")}})),
       Value(Value::Storage(RowValue{{Value::int64(1), Value::string("a")}})), true},
      {Value(Value::Storage(RowValue{{Value::int64(1)}})), Value(Value::Storage(RowValue{{Value::int64(1), Value()}})), false},
  };
  for (const auto& [a, b, equal] : cases) {
    SCOPED_TRACE(a.text() + " vs " + b.text());
    EXPECT_EQ(a.eq(b), equal);
    EXPECT_EQ(b.eq(a), equal);
  }
}

TEST(ValueEquality, CollectionsCompareElementTypeExactly) {
  auto collection = [](ScalarType element) {
    return Value(Value::Storage(*CollectionValue::make(std::move(element), {Value::null()})));
  };
  EXPECT_TRUE(collection(ScalarType::decimal(10, 2)).eq(collection(ScalarType::decimal(10, 2))));
  EXPECT_FALSE(collection(ScalarType::decimal(10, 2)).eq(collection(ScalarType::decimal(10, {}))));
  EXPECT_FALSE(collection(ScalarType::of(ScalarKind::int64)).eq(collection(ScalarType::of(ScalarKind::double_))));
}

TEST(ValueIrType, NamesTheTypeOfEveryKind) {
  struct Case { Value value; std::string_view type; };
  const Case cases[] = {
      {Value::null(), "null"},
      {dec("1.25"), "decimal"},
      {Value::enumeration(SharedText("Color"), 1), "enum<Color>"},
      {Value(Value::Storage(RowValue{{Value::int64(1)}})), "struct<$row>"},
      {Value(Value::Storage(RowsValue{})), "collection<struct<$row>>"},
      {Value(Value::Storage(*CollectionValue::make(ScalarType::decimal(10, 2), {}))), "collection<decimal<10,2>>"},
      {Value::uint128(3), "uint128"},
      {parsed(ScalarKind::duration, "PT1S"), "duration"},
  };
  for (const auto& [value, type] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(value.ir_type().text(), type);
  }
}

TEST(CollectionValue, ChecksEveryItemAgainstTheElementType) {
  auto failed = CollectionValue::make(ScalarType::of(ScalarKind::int64),
                                      {Value::int64(1), Value::null(), Value::double_(2.5)});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().index, 2u);
  EXPECT_EQ(failed.error().text(), "collection element 2 is double, expected int64");

  EXPECT_TRUE(CollectionValue::make(ScalarType::decimal(10, 2), {dec("1.234")}).has_value());
  auto enums = CollectionValue::make(ScalarType::enumeration(SharedText("A")),
                                     {Value::enumeration(SharedText("B"), 1)});
  ASSERT_FALSE(enums.has_value());
  EXPECT_EQ(enums.error().text(), "collection element 0 is enum<B>, expected enum<A>");
  EXPECT_FALSE(CollectionValue::make(ScalarType::of(ScalarKind::int64), {Value(Value::Storage(RowValue{}))}).has_value());
}

TEST(CoerceDecimal, FitsPrecisionAndScale) {
  struct Case { std::string_view value; std::optional<std::uint8_t> precision, scale; std::string_view expected; };
  const Case cases[] = {
      {"123.456", 5, 2, "123.46"}, {"1234.5", 5, 2, ""}, {"12.5", 3, {}, "12.5"}, {"12.55", 3, {}, ""},
      {"7", {}, 2, "7.00"}, {"7", {}, 29, ""}, {"-2.5", {}, 0, "-3"}, {"0.5", 2, 2, "0.50"}, {"1.5", 2, 2, ""},
      {"1.25", {}, {}, "1.25"},
  };
  for (const auto& [value, precision, scale, expected] : cases) {
    SCOPED_TRACE(value);
    const auto result = coerce_decimal(*decimal_from_str(value), ScalarType::decimal(precision, scale));
    if (expected.empty()) {
      EXPECT_FALSE(result.has_value());
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(decimal_text(*result), expected);
    }
  }
  EXPECT_FALSE(coerce_decimal(*decimal_from_str("1"), ScalarType::of(ScalarKind::int64)).has_value());
  EXPECT_EQ(integer_digits(*decimal_from_str("0.99")), 0);
  EXPECT_EQ(integer_digits(*decimal_from_str("-123.9")), 3);
}

TEST(ResidualBackendName, IsResidual) { EXPECT_EQ(residual_backend_name(), "residual"); }

}  // namespace
}  // namespace vorel::ir
