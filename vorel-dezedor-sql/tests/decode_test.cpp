#include <vorel/sql/decode.hpp>

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

using vorel::ir::IrType;
using vorel::ir::ScalarKind;
using vorel::ir::ScalarType;
using vorel::ir::Value;
using vorel::sql::decode_text_value;
using vorel::sql::SqlError;

IrType scalar(ScalarKind kind) { return IrType::of(ScalarType::of(kind)); }
Value storage(Value::Storage s) { return Value(std::move(s)); }

struct Accepted {
  ScalarKind kind;
  std::string text;
  Value expected;
};

TEST(DecodeText, AcceptedScalars) {
  using vorel::ir::Date;
  using vorel::ir::DateTimeOffset;
  using vorel::ir::Duration;
  using vorel::ir::TimeOfDay;
  const vorel::ir::UInt128 max128 = ~vorel::ir::UInt128(0);
  const std::vector<Accepted> cases = {
      {ScalarKind::boolean, "t", Value::boolean(true)},
      {ScalarKind::boolean, "false", Value::boolean(false)},
      {ScalarKind::int64, "-9223372036854775808", Value::int64(INT64_MIN)},
      {ScalarKind::int64, "+7", Value::int64(7)},
      {ScalarKind::uint128, "340282366920938463463374607431768211455", Value::uint128(max128)},
      {ScalarKind::uint128, "12.000", Value::uint128(12)},
      {ScalarKind::decimal, "-1.50", Value::decimal({150, 2, true})},
      {ScalarKind::decimal, "0.111111111111111111111111111100",
       Value::decimal({vorel::ir::UInt128(1111111111111111111ULL) * 1000000000 + 111111111, 28, false})},
      {ScalarKind::decimal, "5.000000000000000000000000000000", Value::decimal({5, 0, false})},
      {ScalarKind::double_, "-Infinity", Value::double_(-INFINITY)},
      {ScalarKind::double_, "1.5e3", Value::double_(1500.0)},
      {ScalarKind::string, "", Value::string("")},
      {ScalarKind::json, "{\"a\":1}", Value::json(vorel::ir::SharedText("{\"a\":1}"))},
      {ScalarKind::date, "2024-05-01", storage(Date{19844})},
      {ScalarKind::date, "2024-05-01 00:00:00", storage(Date{19844})},
      {ScalarKind::date, "10000-01-01", storage(Date{2932897})},
      {ScalarKind::date, "1969-12-31", storage(Date{-1})},
      {ScalarKind::time_of_day, "23:59:59.999999999", storage(TimeOfDay{86399, 999999999})},
      {ScalarKind::time_of_day, "01:02:03.5", storage(TimeOfDay{3723, 500000000})},
      {ScalarKind::date_time_offset, "2024-05-01 10:30:00", storage(DateTimeOffset{{19844}, {37800, 0}, 0})},
      {ScalarKind::date_time_offset, "2024-05-01 10:30:00+02", storage(DateTimeOffset{{19844}, {30600, 0}, 7200})},
      {ScalarKind::date_time_offset, "2024-05-01 10:30:00+02:00",
       storage(DateTimeOffset{{19844}, {30600, 0}, 7200})},
      {ScalarKind::date_time_offset, "2024-05-01 10:30:00.123456-08",
       storage(DateTimeOffset{{19844}, {66600, 123456000}, -28800})},
      {ScalarKind::date_time_offset, "2024-05-01 01:00:00+05:30",
       storage(DateTimeOffset{{19843}, {70200, 0}, 19800})},
      {ScalarKind::duration, "-1", storage(Duration{-1, 999999999})},
      {ScalarKind::duration, "1500000000", storage(Duration{1, 500000000})},
      {ScalarKind::guid, "00112233-4455-6677-8899-AABBCCDDEEFF",
       storage(vorel::ir::Guid{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                                0xee, 0xff}})},
      {ScalarKind::guid, "{00112233-4455-6677-8899-aabbccddeeff}",
       storage(vorel::ir::Guid{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                                0xee, 0xff}})},
      {ScalarKind::guid, "urn:uuid:00112233-4455-6677-8899-aabbccddeeff",
       storage(vorel::ir::Guid{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                                0xee, 0xff}})},
      {ScalarKind::guid, "00112233445566778899aabbccddeeff",
       storage(vorel::ir::Guid{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                                0xee, 0xff}})},
      {ScalarKind::binary, "\\x", Value::binary(vorel::ir::SharedText(""))},
      {ScalarKind::binary, "\\xDEADbeef", Value::binary(vorel::ir::SharedText(std::string("\xde\xad\xbe\xef")))},
  };
  for (const auto& c : cases) {
    auto got = decode_text_value(scalar(c.kind), c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.expected) << c.text << " read as " << got->text();
  }
}

TEST(DecodeText, EnumKeepsItsTypeName) {
  auto got = decode_text_value(IrType::of(ScalarType::enumeration(vorel::ir::SharedText("Color"))), "3");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, Value::enumeration(vorel::ir::SharedText("Color"), 3));
}

struct Refused {
  ScalarKind kind;
  std::string text;
  std::string error;  // the whole evaluation text
};

TEST(DecodeText, RefusedScalarsNameTheRemedy) {
  const std::string column_type = "declare the property with the column's type";
  const std::string int_remedy = "widen the property to Edm.Decimal (Precision 20 or more, Scale 0)";
  const std::string u128 = "is not a whole number from 0 to 2^128-1; widen the property to Edm.Decimal or narrow the data";
  const std::vector<Refused> cases = {
      {ScalarKind::boolean, "T", "value T is not a boolean; " + column_type},
      {ScalarKind::boolean, "TRUE", "value TRUE is not a boolean; " + column_type},
      {ScalarKind::boolean, "yes", "value yes is not a boolean; " + column_type},
      {ScalarKind::boolean, "1", "value 1 is not a boolean; " + column_type},
      {ScalarKind::int64, "3.5", "value 3.5 is not a whole number within 64 bits; " + int_remedy},
      {ScalarKind::int64, "9223372036854775808",
       "value 9223372036854775808 is not a whole number within 64 bits; " + int_remedy},
      {ScalarKind::int64, "-", "value - is not a whole number within 64 bits; " + int_remedy},
      {ScalarKind::int64, " 1", "value  1 is not a whole number within 64 bits; " + int_remedy},
      {ScalarKind::uint128, "340282366920938463463374607431768211456",
       "value 340282366920938463463374607431768211456 " + u128},
      {ScalarKind::uint128, "12.", "value 12. " + u128},
      {ScalarKind::uint128, "12.5", "value 12.5 " + u128},
      {ScalarKind::uint128, "-1", "value -1 " + u128},
      {ScalarKind::decimal, "0.11111111111111111111111111115",
       "value 0.11111111111111111111111111115 has more than 28 significant digits, or a nonzero digit past the "
       "28th place; a decimal property holds at most Precision 28: narrow the column, or cast the expression to a "
       "smaller Scale in a view"},
      {ScalarKind::decimal, "1e5", "value 1e5 is not a decimal number; " + column_type},
      {ScalarKind::decimal, "NaN", "value NaN is not a decimal number; " + column_type},
      {ScalarKind::double_, "1.5x", "value 1.5x is not a double; " + column_type},
      {ScalarKind::double_, "nan", "value nan is not a double; " + column_type},
      {ScalarKind::date, "2024-05-01 10:30:00",
       "value 2024-05-01 10:30:00 has a time of day, which an Edm.Date does not hold; declare the property "
       "Edm.DateTimeOffset"},
      {ScalarKind::date, "infinity",
       "value infinity is not a calendar date; declare the property Edm.String, or correct the data (infinity is "
       "not a date)"},
      {ScalarKind::date, "2023-02-29",
       "value 2023-02-29 is not a calendar date; declare the property Edm.String, or correct the data (infinity is "
       "not a date)"},
      {ScalarKind::time_of_day, "24:00:00",
       "value 24:00:00 is not a time of day from 00:00:00 to 23:59:59.999999999; declare the property Edm.Duration "
       "for a span past a day, or correct the data"},
      {ScalarKind::date_time_offset, "2024-05-01T10:30:00+02:00",
       "value 2024-05-01T10:30:00+02:00 is not an instant; declare the property Edm.String, or correct the data "
       "(infinity is not an instant)"},
      {ScalarKind::duration, "1.5",
       "value 1.5 is not a whole number of nanoseconds within 64 bits; declare the property Edm.Decimal with Scale 0"},
      {ScalarKind::guid, "00112233-4455-6677-8899-aabbccddeefg",
       "value 00112233-4455-6677-8899-aabbccddeefg is not a GUID; declare the property Edm.String"},
      {ScalarKind::binary, "\\xabc", "value \\xabc is not binary; " + column_type},
      {ScalarKind::binary, "abcd", "value abcd is not binary; " + column_type},
      {ScalarKind::enum_, "red", "value red is not an integer within 64 bits; " + column_type},
  };
  for (const auto& c : cases) {
    auto got = decode_text_value(scalar(c.kind), c.text);
    ASSERT_FALSE(got.has_value()) << c.text << " read as " << got->text();
    EXPECT_EQ(got.error(), SqlError::evaluation(c.error)) << got.error().debug_text();
  }
}

TEST(DecodeText, SampleIsCutAfterSixtyCharacters) {
  const std::string sixty(60, 'x');
  EXPECT_EQ(vorel::sql::format_value_error(sixty, "m", "r"), "value " + sixty + " m; r");
  EXPECT_EQ(vorel::sql::format_value_error(std::string(100, 'x'), "m", "r"), "value " + sixty + "... m; r");
  // Characters, not bytes: 61 two-byte characters keep 60 of them whole.
  std::string accents;
  for (int i = 0; i < 61; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(vorel::sql::format_value_error(accents, "m", "r"), "value " + accents.substr(0, 120) + "... m; r");
}

TEST(DecodeText, NullIsNullForEveryType) {
  for (const IrType& type : {scalar(ScalarKind::int64), IrType::collection_of(ScalarType::of(ScalarKind::string)),
                             IrType::structured(vorel::ir::SharedText("Address")), IrType::null()}) {
    auto got = decode_text_value(type, std::nullopt);
    ASSERT_TRUE(got) << type.text();
    EXPECT_TRUE(got->is_null()) << type.text();
  }
  auto untyped = decode_text_value(IrType::null(), "anything");
  ASSERT_TRUE(untyped);
  EXPECT_TRUE(untyped->is_null());
}

Value collection(ScalarKind kind, std::vector<Value> items) {
  return Value(Value::Storage(*vorel::ir::CollectionValue::make(ScalarType::of(kind), std::move(items))));
}

struct ArrayCase {
  ScalarKind element;
  std::string text;
  Value expected;
};

TEST(DecodeText, ArrayLiterals) {
  const std::vector<ArrayCase> cases = {
      {ScalarKind::int64, "{}", collection(ScalarKind::int64, {})},
      {ScalarKind::int64, "{1,NULL,3}", collection(ScalarKind::int64, {Value::int64(1), Value(), Value::int64(3)})},
      {ScalarKind::int64, "[0:2]={1,2,3}",
       collection(ScalarKind::int64, {Value::int64(1), Value::int64(2), Value::int64(3)})},
      {ScalarKind::string, "{\"NULL\",NULL}", collection(ScalarKind::string, {Value::string("NULL"), Value()})},
      {ScalarKind::string, "{a,}", collection(ScalarKind::string, {Value::string("a"), Value::string("")})},
      {ScalarKind::string, "{\"a\\\"b\",\"x,y\"}",
       collection(ScalarKind::string, {Value::string("a\"b"), Value::string("x,y")})},
      {ScalarKind::string, "{ a }", collection(ScalarKind::string, {Value::string(" a ")})},
  };
  for (const auto& c : cases) {
    auto got = decode_text_value(IrType::collection_of(ScalarType::of(c.element)), c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.expected) << c.text << " read as " << got->text();
  }
}

TEST(DecodeText, MalformedArraysAreInternalErrors) {
  const auto bad = SqlError::internal("the database returned an invalid or multidimensional array");
  for (std::string text : {"[0:2]=1", "{{1,2},{3,4}}", "[0:1]={{1},{2}}", "{\"a}", "{\"a\"x}", "{a\\", "", "1,2",
                           "[x:2]={1}", "{"}) {
    auto got = decode_text_value(IrType::collection_of(ScalarType::of(ScalarKind::string)), text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), bad) << text << ": " << got.error().debug_text();
  }
}

TEST(DecodeText, ArrayElementFailureNamesTheElement) {
  auto got = decode_text_value(IrType::collection_of(ScalarType::of(ScalarKind::int64)), "{1,x}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), SqlError::evaluation("value x is not a whole number within 64 bits; widen the property to "
                                              "Edm.Decimal (Precision 20 or more, Scale 0)"));
}

TEST(DecodeText, StructuredTypesAreNotReadFromText) {
  auto got = decode_text_value(IrType::structured(vorel::ir::SharedText("Address")), "{}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), SqlError::Kind::unsupported);
  EXPECT_EQ(got.error().message(), "reading a " + IrType::structured(vorel::ir::SharedText("Address")).text() + " column");
}

}  // namespace
