#include <vorel/ir/value.hpp>

#include <gtest/gtest.h>

#include <limits>

#include <vorel/ir/value_text.hpp>

namespace vorel::ir {
namespace {

using enum ScalarKind;

Value dec(std::string_view text) { return Value::decimal(*decimal_from_str(text)); }

TEST(CanCoerce, FollowsTheMatrix) {
  // Rows are sources, columns targets, in scalar kind order; enums of one name.
  constexpr std::string_view matrix[] = {
      //  bool int u128 dec dbl str date tod dto dur guid bin json enum
      "1    0    0   0   0   1   0    0   0   0   0    0   0    0",  // boolean
      "0    1    1   1   1   1   0    0   0   0   0    0   0    1",  // int64
      "0    1    1   1   0   1   0    0   0   0   0    0   0    0",  // uint128
      "0    1    1   1   1   1   0    0   0   0   0    0   0    0",  // decimal
      "0    1    0   1   1   1   0    0   0   0   0    0   0    0",  // double
      "1    1    1   1   1   1   1    1   1   1   1    0   1    0",  // string
      "0    0    0   0   0   1   1    0   0   0   0    0   0    0",  // date
      "0    0    0   0   0   1   0    1   0   0   0    0   0    0",  // timeofday
      "0    0    0   0   0   1   0    0   1   0   0    0   0    0",  // datetimeoffset
      "0    0    0   0   0   1   0    0   0   1   0    0   0    0",  // duration
      "0    0    0   0   0   1   0    0   0   0   1    0   0    0",  // guid
      "0    0    0   0   0   0   0    0   0   0   0    1   0    0",  // binary
      "0    0    0   0   0   1   0    0   0   0   0    0   1    0",  // json
      "0    1    0   0   0   0   0    0   0   0   0    0   0    1",  // enum
  };
  auto type = [](int kind) {
    return kind == int(enum_) ? ScalarType::enumeration(SharedText("Color")) : ScalarType::of(ScalarKind(kind));
  };
  for (int from = 0; from < 14; ++from) {
    std::string flags;
    for (const char c : matrix[from]) if (c != ' ') flags.push_back(c);
    for (int to = 0; to < 14; ++to) {
      SCOPED_TRACE(type(from).text() + " -> " + type(to).text());
      EXPECT_EQ(type(from).can_coerce(type(to)), flags[std::size_t(to)] == '1');
    }
  }
  EXPECT_FALSE(ScalarType::enumeration(SharedText("A")).can_coerce(ScalarType::enumeration(SharedText("B"))));
  EXPECT_TRUE(ScalarType::decimal(5, 2).can_coerce(ScalarType::decimal(10, 4)));
}

TEST(CoerceScalar, ConvertsAndFits) {
  const auto red = ScalarType::enumeration(SharedText("Color"));
  struct Case { Value value; ScalarType target; std::string_view expected; };  // "" means absent
  const Case cases[] = {
      {Value::double_(3.9), ScalarType::of(int64), "3"},
      {Value::double_(-3.9), ScalarType::of(int64), "-3"},
      {Value::double_(9.3e18), ScalarType::of(int64), ""},
      {Value::double_(std::numeric_limits<double>::quiet_NaN()), ScalarType::of(int64), ""},
      {Value::double_(-9223372036854775808.0), ScalarType::of(int64), "-9223372036854775808"},
      {dec("2.5"), ScalarType::of(int64), "3"},
      {dec("-2.5"), ScalarType::of(int64), "-3"},
      {Value::uint128(UInt128(1) << 63), ScalarType::of(int64), ""},
      {Value::uint128((UInt128(1) << 63) - 1), ScalarType::of(int64), "9223372036854775807"},
      {Value::enumeration(SharedText("Color"), 4), ScalarType::of(int64), "4"},
      {Value::int64(5), red, "enum'Color:5'"},
      {Value::string("Red"), red, ""},
      {Value::enumeration(SharedText("Color"), 1), ScalarType::of(string), ""},
      {Value::enumeration(SharedText("Color"), 1), red, "enum'Color:1'"},
      {Value::uint128(UInt128(1) << 96), ScalarType::decimal({}, {}), ""},
      {Value::uint128((UInt128(1) << 96) - 1), ScalarType::decimal({}, {}), "79228162514264337593543950335m"},
      {Value::uint128(5), ScalarType::of(double_), ""},
      {dec("123.456"), ScalarType::decimal(5, 2), "123.46m"},
      {Value::int64(1234), ScalarType::decimal(5, 2), ""},
      {Value::int64(-12), ScalarType::decimal({}, 1), "-12.0m"},
      {Value::double_(0.1), ScalarType::decimal({}, {}), "0.1m"},
      {Value::double_(1.5e20), ScalarType::decimal({}, {}), "150000000000000000000m"},
      {Value::double_(1e-30), ScalarType::decimal({}, {}), ""},
      {Value::double_(std::numeric_limits<double>::infinity()), ScalarType::decimal({}, {}), ""},
      {dec("-0.4"), ScalarType::of(uint128), "uint128'0'"},
      {dec("-0.5"), ScalarType::of(uint128), ""},
      {Value::int64(-1), ScalarType::of(uint128), ""},
      {Value::string("2024-02-30"), ScalarType::of(date), ""},
      {Value::string("2024-02-29"), ScalarType::of(date), "date'2024-02-29'"},
      {Value::string("12.345"), ScalarType::decimal(4, 2), "12.35m"},
      {Value::boolean(true), ScalarType::of(string), "'true'"},
      {Value::binary(SharedText("x")), ScalarType::of(string), ""},
      {dec("1.50"), ScalarType::of(double_), "1.5d"},
      {Value::int64(7), ScalarType::of(double_), "7.0d"},
      {Value::null(), ScalarType::of(date), "null"},
      {Value(Value::Storage(RowValue{})), ScalarType::of(string), ""},
  };
  for (const auto& [value, target, expected] : cases) {
    SCOPED_TRACE(value.text() + " -> " + target.text());
    const auto result = value.coerce_scalar(target);
    if (expected.empty()) {
      EXPECT_FALSE(result.has_value()) << result->text();
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->text(), expected);
    }
  }
}

TEST(Coerce, CollectionsKeepTheirLengthAndRowsNeverCoerce) {
  const Value strings(Value::Storage(
      *CollectionValue::make(ScalarType::of(string), {Value::string("1"), Value::string("x")})));
  const auto ints = strings.coerce(IrType::collection_of(ScalarType::of(int64)));
  ASSERT_TRUE(ints.has_value());
  EXPECT_EQ(ints->text(), "[int64: 1 null]");

  const Value numbers(Value::Storage(*CollectionValue::make(ScalarType::of(int64), {Value::int64(1)})));
  EXPECT_FALSE(numbers.coerce(IrType::collection_of(ScalarType::of(date))).has_value());
  EXPECT_FALSE(numbers.coerce(IrType::collection_of_struct(SharedText("$row"))).has_value());
  EXPECT_FALSE(numbers.coerce(IrType::of(ScalarType::of(int64))).has_value());

  const Value row(Value::Storage(RowValue{{Value::int64(1)}}));
  for (const IrType& type : {IrType::of(ScalarType::of(string)), IrType::structured(SharedText("$row")), IrType::null()}) {
    EXPECT_FALSE(row.coerce(type).has_value());
    EXPECT_TRUE(Value::null().coerce(type)->is_null());
  }
  EXPECT_EQ(Value::int64(3).coerce(IrType::of(ScalarType::of(string)))->text(), "'3'");
  EXPECT_FALSE(Value::int64(3).coerce(IrType::structured(SharedText("T"))).has_value());
}

}  // namespace
}  // namespace vorel::ir
