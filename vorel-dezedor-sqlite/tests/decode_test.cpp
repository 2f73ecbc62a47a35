// Reading stored values back: the accepted forms, and the message of each refused one.
#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/sqlite/decode.hpp>

namespace vorel::sqlite {
namespace {

ir::IrType scalar(ir::ScalarKind kind) { return ir::IrType::of(ir::ScalarType::of(kind)); }
ir::IrType decimal(std::optional<std::uint8_t> p, std::optional<std::uint8_t> s) {
  return ir::IrType::of(ir::ScalarType::decimal(p, s));
}
ir::Value dec(const char* text) { return ir::Value::decimal(*ir::decimal_from_str(text)); }

using K = ir::ScalarKind;

TEST(DecodeValue, AcceptedForms) {
  struct Case {
    StoredValue stored;
    ir::IrType type;
    ir::Value expected;
  } cases[] = {
      {std::int64_t{1}, scalar(K::boolean), ir::Value::boolean(true)},
      {std::int64_t{0}, scalar(K::boolean), ir::Value::boolean(false)},
      {std::int64_t{9007199254740992}, scalar(K::double_), ir::Value::double_(9007199254740992.0)},
      {StoredText{"000000000000000000000000000000000000042"}, scalar(K::uint128), ir::Value::uint128(42)},
      {std::int64_t{12345}, decimal(5, 2), dec("123.45")},
      {std::int64_t{-99999}, decimal(5, 2), dec("-999.99")},
      {StoredText{"123456.789"}, decimal(5, 2), dec("123456.789")},
      {std::int64_t{-1'500'000'000}, scalar(K::duration),
       ir::Value(ir::Value::Storage(ir::Duration{-2, 500'000'000}))},
      {StoredText{"2024-01-05"}, scalar(K::date),
       ir::Value(ir::Value::Storage(ir::Date{static_cast<std::int32_t>(ir::days_from_civil({2024, 1, 5}))}))},
      {StoredText{"12:00:00.000000"}, scalar(K::time_of_day), ir::Value(ir::Value::Storage(ir::TimeOfDay{43200, 0}))},
      {StoredText{"[1, null, 3]"}, ir::IrType::collection_of(ir::ScalarType::of(K::int64)),
       ir::Value(ir::Value::Storage(*ir::CollectionValue::make(
           ir::ScalarType::of(K::int64), {ir::Value::int64(1), ir::Value::null(), ir::Value::int64(3)})))},
      {StoredText{" [] "}, ir::IrType::collection_of(ir::ScalarType::of(K::double_)),
       ir::Value(ir::Value::Storage(*ir::CollectionValue::make(ir::ScalarType::of(K::double_), {})))},
      {std::monostate{}, ir::IrType::structured(ir::SharedText("Address")), ir::Value::null()},
      {std::int64_t{7}, ir::IrType::null(), ir::Value::null()},
  };
  for (const Case& c : cases) {
    auto value = decode_sqlite_value(c.stored, c.type);
    ASSERT_TRUE(value.has_value()) << c.type.text() << ": " << value.error().text();
    EXPECT_EQ(*value, c.expected) << c.type.text();
  }
}

TEST(DecodeValue, RefusedFormsSayWhatAndWhy) {
  struct Case {
    StoredValue stored;
    ir::IrType type;
    std::string fragment;
  } cases[] = {
      {std::int64_t{2}, scalar(K::boolean), "value 2 is not 0 or 1; correct the data or declare the property Edm.Int64"},
      {1e20, scalar(K::int64), "value 100000000000000000000 is a REAL where an integer is stored"},
      {StoredText{"abc"}, scalar(K::int64), "value abc is not INTEGER, which int64 is stored as; declare the property with the column's storage"},
      {StoredBlob{"12345"}, scalar(K::string), "a 5-byte BLOB is not TEXT, which string is stored as"},
      {std::int64_t{9007199254740993}, scalar(K::double_), "is an integer past 2^53"},
      {StoredText{"42"}, scalar(K::uint128), "is not exactly 39 decimal digits"},
      {StoredText{std::string_view("999999999999999999999999999999999999999")}, scalar(K::uint128),
       "is not a decimal text from 0 to 2^128-1"},
      {std::int64_t{123456}, decimal(5, 2),
       "value 123456 (scale 2) exceeds the declared Precision 5; widen the property's Precision, or correct the data"},
      {std::int64_t{1}, decimal(20, 2), "SQLite field `decimal` needs explicit decimal precision 1..=18 and scale 0..=precision"},
      {std::int64_t{1}, decimal(5, std::nullopt), "SQLite decimal result needs precision and scale"},
      {StoredText{"2024-1-5"}, scalar(K::date), "is not a date written YYYY-MM-DD"},
      {StoredText{"2024-01-05 "}, scalar(K::date), "is not a date written YYYY-MM-DD"},
      {StoredText{"0000-01-01"}, scalar(K::date), "is not a date written YYYY-MM-DD"},
      {StoredText{"12:00:00"}, scalar(K::time_of_day), "is not a time written HH:MM:SS.ffffff"},
      {StoredText{"10:00:00.1234567"}, scalar(K::time_of_day), "is not a time written HH:MM:SS.ffffff"},
      {StoredText{"2024-01-05T23:30:00.000000-01:00"}, scalar(K::date_time_offset), "is not a datetime (an instant)"},
      {StoredText{"2024-01-05T23:30:00.000000+00:00"}, scalar(K::date_time_offset), "is not a datetime (an instant)"},
      {StoredText{"00112233-4455-6677-8899-AABBCCDDEEFF"}, scalar(K::guid), "is not lowercase hyphenated UUID text"},
      {StoredText{"x"}, scalar(K::binary), "is not a BLOB"},
      {StoredText{"\xff\xfe"}, scalar(K::string), "is not valid UTF-8"},
      {StoredText{"[1.0]"}, ir::IrType::collection_of(ir::ScalarType::of(K::int64)),
       "value 1.0 is not an integer within 64 bits; widen the element to Edm.Decimal"},
      {StoredText{R"(["a"])"}, ir::IrType::collection_of(ir::ScalarType::of(K::int64)), "is not a int64 element"},
      {StoredText{"[1.5]"}, ir::IrType::collection_of(ir::ScalarType::of(K::double_)), "is not a double element"},
      {StoredText{"1"}, ir::IrType::collection_of(ir::ScalarType::of(K::int64)), "value 1 is not a JSON array"},
      {StoredText{"[1] x"}, ir::IrType::collection_of(ir::ScalarType::of(K::int64)), "is not a JSON array"},
      {StoredText{"{}"}, ir::IrType::structured(ir::SharedText("Address")), "SQLite cannot decode"},
  };
  for (const Case& c : cases) {
    auto value = decode_sqlite_value(c.stored, c.type);
    ASSERT_FALSE(value.has_value()) << c.fragment;
    EXPECT_EQ(value.error().kind(), ir::ExecError::Kind::evaluation) << c.fragment;
    EXPECT_NE(value.error().text().find(c.fragment), std::string::npos) << value.error().text();
  }
}

TEST(DecodeValue, CanonicalFormsPass) {
  auto guid = decode_sqlite_value(StoredText{"00112233-4455-6677-8899-aabbccddeeff"}, scalar(K::guid));
  EXPECT_TRUE(guid.has_value()) << guid.error().text();
  auto instant = decode_sqlite_value(StoredText{"2024-01-06T00:30:00.000000Z"}, scalar(K::date_time_offset));
  ASSERT_TRUE(instant.has_value()) << instant.error().text();
  EXPECT_EQ(*instant, ir::Value(ir::Value::Storage(ir::DateTimeOffset{
                          ir::Date{static_cast<std::int32_t>(ir::days_from_civil({2024, 1, 6}))}, ir::TimeOfDay{1800, 0}, 0})));
}

TEST(DecodeValue, LongValuesAreCutInMessages) {
  const std::string sixty(60, 'a');
  const std::string hundred(100, 'b');
  auto whole = decode_sqlite_value(StoredText{sixty}, scalar(K::int64));
  ASSERT_FALSE(whole.has_value());
  EXPECT_NE(whole.error().text().find(sixty + " is not"), std::string::npos);
  auto cut = decode_sqlite_value(StoredText{hundred}, scalar(K::int64));
  ASSERT_FALSE(cut.has_value());
  EXPECT_NE(cut.error().text().find(std::string(60, 'b') + "... is not"), std::string::npos);
}

}  // namespace
}  // namespace vorel::sqlite
