#include <vorel/ir/value_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorel::ir {
namespace {

using enum ScalarKind;

std::optional<Value> parse(ScalarKind kind, std::string_view text) { return Value::parse_scalar(ScalarType::of(kind), text); }

// Each text is read as its type, written back as a literal, and the plain text reads back equal.
struct RoundTrip { ScalarKind kind; std::string_view text; std::string_view literal; };
constexpr RoundTrip round_trips[] = {
    {boolean, "true", "true"},
    {int64, "-9223372036854775808", "-9223372036854775808"},
    {uint128, "340282366920938463463374607431768211455", "uint128'340282366920938463463374607431768211455'"},
    {decimal, "1.50", "1.50m"},
    {decimal, "0.5", "0.5m"},
    {double_, "1.0", "1.0d"},
    {double_, "1e16", "1e16d"},
    {double_, "1e15", "1000000000000000.0d"},
    {double_, "0.0001", "0.0001d"},
    {double_, "0.00001", "1e-5d"},
    {double_, "-0.0", "-0.0d"},
    {double_, "123.456", "123.456d"},
    {double_, "-2.5e300", "-2.5e300d"},
    {double_, "INF", "INFd"},
    {string, "it's", "'it''s'"},
    {string, "", "''"},
    {date, "2024-02-29", "date'2024-02-29'"},
    {date, "0000-01-01", "date'0000-01-01'"},
    {time_of_day, "08:30:00", "timeofday'08:30:00'"},
    {time_of_day, "08:30:00.25", "timeofday'08:30:00.250'"},
    {time_of_day, "23:59:59.000001", "timeofday'23:59:59.000001'"},
    {time_of_day, "00:00:00.123456789", "timeofday'00:00:00.123456789'"},
    {date_time_offset, "2024-02-29T08:30:00+01:00", "datetimeoffset'2024-02-29T08:30:00+01:00'"},
    {date_time_offset, "2024-01-01T00:00:00-00:00:30", "datetimeoffset'2024-01-01T00:00:00-00:00:30'"},
    {date_time_offset, "2024-01-01T23:30:00.5-05:30", "datetimeoffset'2024-01-01T23:30:00.500-05:30'"},
    {date_time_offset, "2024-01-01T10:00:00Z", "datetimeoffset'2024-01-01T10:00:00Z'"},
    {duration, "P1DT2H", "duration'P1DT2H'"},
    {duration, "PT0S", "duration'PT0S'"},
    {duration, "PT1M30S", "duration'PT1M30S'"},
    {duration, "P1DT0.5S", "duration'P1DT0.5S'"},
    {duration, "-PT1.5S", "duration'-PT1.5S'"},
    {guid, "0F8FAD5B-D9CB-469F-A165-70867728950E", "guid'0f8fad5b-d9cb-469f-a165-70867728950e'"},
    {json, " {\"a\":\"it's\"} ", "json' {\"a\":\"it''s\"} '"},
};

TEST(ValueText, RoundTripsEveryScalarType) {
  for (const auto& [kind, text, literal] : round_trips) {
    SCOPED_TRACE(text);
    const auto value = parse(kind, text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->text(), literal);
    const auto plain = value->plain_text();
    ASSERT_TRUE(plain.has_value());
    const auto again = parse(kind, *plain);
    ASSERT_TRUE(again.has_value()) << *plain;
    EXPECT_TRUE(again->eq(*value)) << *plain;
  }
}

TEST(ValueText, WritesKindsWithoutAReader) {
  struct Case { Value value; std::string_view literal; };
  const Case cases[] = {
      {Value::null(), "null"},
      {Value::binary(SharedText(std::string("\x00\xff", 2))), "binary'00ff'"},
      {Value::binary(SharedText("")), "binary''"},
      {Value::enumeration(SharedText("Color"), 2), "enum'Color:2'"},
      {Value::double_(std::numeric_limits<double>::quiet_NaN()), "NaNd"},
      {Value::double_(-std::numeric_limits<double>::infinity()), "-INFd"},
      {Value::double_(1.5e-5), "1.5e-5d"},
      {Value::double_(1e-7), "1e-7d"},
      {Value(Value::Storage(*CollectionValue::make(ScalarType::of(int64), {Value::int64(1), Value(), Value::int64(3)}))),
       "[int64: 1 null 3]"},
      {Value(Value::Storage(*CollectionValue::make(ScalarType::decimal(10, 2), {}))), "[decimal<10,2>:]"},
      {Value(Value::Storage(*CollectionValue::make(ScalarType::of(string), {}))), "[string:]"},
      {Value(Value::Storage(RowValue{{Value::int64(1), Value::string("a")}})), "row(1 'a')"},
      {Value(Value::Storage(RowValue{})), "row()"},
      {Value(Value::Storage(RowsValue{{{Value::int64(1)}, {Value::int64(2)}}})), "rows[row(1) row(2)]"},
      {Value(Value::Storage(RowsValue{})), "rows[]"},
      {Value(Value::Storage(Date{int32_t(-719528 + 3652425)})), "date'+10000-01-01'"},
      {Value(Value::Storage(Duration{-2, 500000000})), "duration'-PT1.5S'"},
      {Value(Value::Storage(Duration{90061, 0})), "duration'P1DT1H1M1S'"},
      {Value(Value::Storage(Duration{3600, 0})), "duration'PT1H'"},
  };
  for (const auto& [value, literal] : cases) {
    EXPECT_EQ(value.text(), literal);
  }
  EXPECT_FALSE(Value::binary(SharedText("x")).plain_text().has_value());
  EXPECT_FALSE(Value::enumeration(SharedText("E"), 1).plain_text().has_value());
  EXPECT_FALSE(Value::null().plain_text().has_value());
}

TEST(ValueText, NamesScalarTypes) {
  struct Case { ScalarType type; std::string_view name; };
  const Case cases[] = {
      {ScalarType::of(boolean), "boolean"}, {ScalarType::of(time_of_day), "timeofday"},
      {ScalarType::of(date_time_offset), "datetimeoffset"}, {ScalarType::decimal({}, {}), "decimal"},
      {ScalarType::decimal(10, 2), "decimal<10,2>"}, {ScalarType::decimal(10, {}), "decimal<10,*>"},
      {ScalarType::decimal({}, 4), "decimal<*,4>"}, {ScalarType::enumeration(SharedText("Color")), "enum<Color>"},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(type.text(), name);
}

TEST(ValueText, RefusesInvalidTexts) {
  struct Case { ScalarKind kind; std::string_view text; };
  constexpr Case cases[] = {
      {double_, "1."}, {double_, ".5"}, {double_, "+1"}, {double_, "1e"}, {double_, "inf"}, {double_, "nan"},
      {int64, "+5"}, {int64, "9223372036854775808"}, {int64, ""}, {int64, "-"}, {int64, "1.0"},
      {uint128, "007"}, {uint128, "-1"}, {uint128, "340282366920938463463374607431768211456"},
      {boolean, "True"}, {boolean, "1"},
      {date, "2024-02-30"}, {date, "2023-02-29"}, {date, "2024-2-01"}, {date, "+2024-01-01"},
      {time_of_day, "8:30"}, {time_of_day, "24:00"}, {time_of_day, "12:60"}, {time_of_day, "12:00:00."},
      {time_of_day, "12:00:00.1234567891"},
      {date_time_offset, "2024-01-01T10:00Z"}, {date_time_offset, "2024-01-01T10:00:00z"},
      {date_time_offset, "2024-01-01T10:00:00+24:00"}, {date_time_offset, "2024-01-01 10:00:00"},
      {duration, "P1W"}, {duration, "P1Y"}, {duration, "PT"}, {duration, "P"}, {duration, "pt1h"},
      {duration, "PT.5S"}, {duration, "PT1.1234567891S"}, {duration, "PT1M1H"}, {duration, "P9223372036854775807D"},
      {guid, "0f8fad5b-d9cb-469f-a165-70867728950"}, {guid, "0f8fad5bxd9cb-469f-a165-70867728950e"},
      {json, "{"}, {json, "1 2"}, {binary, "00"}, {enum_, "1"},
  };
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(kind, text).has_value());
  }
}

TEST(ValueText, ReadsEdgeValues) {
  EXPECT_EQ(*parse(double_, "1e999")->get_if<double>(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*parse(double_, "NaN")->get_if<double>()));
  EXPECT_EQ(*parse(int64, "007")->get_if<std::int64_t>(), 7);
  EXPECT_EQ(parse(uint128, "0")->get_if<UInt128Value>()->value, 0u);
  EXPECT_EQ(parse(date_time_offset, "2024-01-01T10:00")->text(), "datetimeoffset'2024-01-01T10:00:00Z'");
  EXPECT_EQ(parse(time_of_day, "08:30")->text(), "timeofday'08:30:00'");
  EXPECT_EQ(parse(duration, "PT36H")->text(), "duration'P1DT12H'");
  EXPECT_EQ(parse(duration, "-PT1M")->text(), "duration'-PT1M'");
  EXPECT_TRUE(parse(duration, "PT1.S").has_value());
  // A typed decimal fits the text to its precision and scale; the untyped one keeps the scale.
  EXPECT_EQ(Value::parse_scalar(ScalarType::decimal(5, 2), "1.5")->text(), "1.50m");
  EXPECT_EQ(Value::parse_scalar(ScalarType::decimal({}, {}), "1.500")->text(), "1.500m");
}

TEST(CompareByText, OrdersByKeyThenLiteralTexts) {
  const Value ten = Value::int64(10), nine = Value::int64(9), quote_b = Value::string("b"), one = Value::int64(1);
  EXPECT_EQ(compare_by_text("k", std::span(&ten, 1), "k", std::span(&nine, 1)), std::strong_ordering::less);
  EXPECT_EQ(compare_by_text("k", std::span(&quote_b, 1), "k", std::span(&one, 1)), std::strong_ordering::less);
  EXPECT_EQ(compare_by_text("a", std::span(&nine, 1), "b", std::span(&ten, 1)), std::strong_ordering::less);
  EXPECT_EQ(compare_by_text("k", {}, "k", std::span(&one, 1)), std::strong_ordering::less);
  EXPECT_EQ(compare_by_text("k", std::span(&one, 1), "k", std::span(&one, 1)), std::strong_ordering::equal);
}

}  // namespace
}  // namespace vorel::ir
