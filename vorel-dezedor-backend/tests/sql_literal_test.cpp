#include <vorel/backend/sql_literal.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <vorel/ir/decimal.hpp>

namespace vorel::backend {
namespace {

using ir::Value;

std::string literal(const Value& value, bool backslash = false) {
  auto result = format_sql_literal(value, backslash);
  if (!result) return "message: " + result.error();
  if (std::holds_alternative<NoGenericLiteral>(result->text)) return "no generic form";
  return std::get<std::string>(result->text);
}

Value decimal(std::string_view text) { return Value(Value::Storage(*ir::decimal_from_str(text))); }

TEST(SqlLiteral, WritesEachKindItsOneWay) {
  ir::Guid guid;
  for (std::size_t i = 0; i < 16; ++i) guid.bytes[i] = std::uint8_t(0xA0 + i);
  struct Case {
    std::string_view label;
    Value value;
    std::string expected;
  };
  const Case cases[] = {
      {"null", Value::null(), "NULL"},
      {"false is a word", Value(Value::Storage(false)), "FALSE"},
      {"negative integer", Value::int64(-42), "-42"},
      {"decimal keeps its scale", decimal("12.50"), "12.50"},
      {"negative decimal", decimal("-0.05"), "-0.05"},
      {"one as a double", Value(Value::Storage(1.0)), "1.0"},
      {"a tenth", Value(Value::Storage(0.1)), "0.1"},
      {"exponent from 1e16", Value(Value::Storage(1e16)), "1e16"},
      {"fifteen digits stay positional", Value(Value::Storage(123456789012345.0)), "123456789012345.0"},
      {"exponent below 1e-4", Value(Value::Storage(0.00001)), "1e-5"},
      {"negative zero", Value(Value::Storage(-0.0)), "-0.0"},
      {"infinity", Value(Value::Storage(std::numeric_limits<double>::infinity())), "no generic form"},
      {"NaN", Value(Value::Storage(std::nan(""))), "no generic form"},
      {"quote doubled", Value::string("O'Brien"), "'O''Brien'"},
      {"empty text", Value::string(""), "''"},
      {"date with a small year", Value(Value::Storage(ir::Date{-354591})), "'0999-03-01'"},
      {"time with six digits", Value(Value::Storage(ir::TimeOfDay{13 * 3600 + 5 * 60, 0})), "'13:05:00.000000'"},
      {"duration in nanoseconds", Value(Value::Storage(ir::Duration{1, 500'000'000})), "1500000000"},
      {"negative duration", Value(Value::Storage(ir::Duration{-2, 500'000'000})), "-1500000000"},
      {"duration too long", Value(Value::Storage(ir::Duration{std::int64_t(300) * 365 * 86400, 0})),
       "message: a duration too long for nanoseconds"},
      {"guid", Value(Value::Storage(guid)), "'a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf'"},
      {"binary is the dialect's", Value::binary(ir::SharedText("\x01")), "no generic form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(literal(c.value), c.expected);
  }
}

TEST(SqlLiteral, DoublesBackslashesOnlyInBackslashMode) {
  EXPECT_EQ(literal(Value::string("a\\b'c"), true), "'a\\\\b''c'");
  EXPECT_EQ(literal(Value::string("a\\b'c"), false), "'a\\b''c'");
}

TEST(SqlQuoting, DoublesTheQuoteAndWritesLowerHex) {
  EXPECT_EQ("\"" + escape_quote_chars("a\"b", '"') + "\"", "\"a\"\"b\"");
  EXPECT_EQ(hex_encode_lower(std::string_view("\x00\xAB\xFF", 3)), "00abff");
  EXPECT_EQ(hex_encode_lower(""), "");
}

}  // namespace
}  // namespace vorel::backend
