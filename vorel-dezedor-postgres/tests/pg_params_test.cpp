#include <vorel/postgres/pg_params.hpp>

#include <gtest/gtest.h>

#include <limits>

#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>

namespace vorel::postgres {
namespace {

using ir::Value;

ir::Date date(std::int64_t y, unsigned m, unsigned d) {
  return ir::Date{static_cast<std::int32_t>(ir::days_from_civil(ir::CivilDate{y, m, d}))};
}

Value dto(ir::Date day, std::uint32_t seconds, std::int32_t offset, std::uint32_t nanos = 0) {
  return Value(Value::Storage(ir::DateTimeOffset{day, ir::TimeOfDay{seconds, nanos}, offset}));
}

Value collection(ir::ScalarKind kind, std::vector<Value> items) {
  return Value(Value::Storage(ir::CollectionValue::make(ir::ScalarType::of(kind), std::move(items)).value()));
}

TEST(PgValueText, WritesEachKindAsTheServerReadsIt) {
  struct Case {
    const char* name;
    Value value;
    std::string text;
    std::uint32_t type;
  };
  ir::Guid guid;
  for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  const Case cases[] = {
      {"true", Value::boolean(true), "true", oid::boolean},
      {"negative int", Value::int64(-42), "-42", oid::int8},
      {"uint128", Value::uint128(ir::UInt128(1) << 100), "1267650600228229401496703205376", oid::numeric},
      {"decimal keeps its scale", Value::decimal(ir::decimal_from_str("1.50").value()), "1.50", oid::numeric},
      {"double", Value::double_(0.1), "0.1", oid::float8},
      {"large double without exponent", Value::double_(1e21), "1000000000000000000000", oid::float8},
      {"negative infinity", Value::double_(-std::numeric_limits<double>::infinity()), "-Infinity", oid::float8},
      {"nan", Value::double_(std::numeric_limits<double>::quiet_NaN()), "NaN", oid::float8},
      {"string unquoted", Value::string("it's \\ \"x\""), "it's \\ \"x\"", oid::text},
      {"json as text", Value::json(ir::SharedText("{\"a\":1}")), "{\"a\":1}", oid::text},
      {"date", Value(Value::Storage(date(2024, 2, 29))), "2024-02-29", oid::date},
      {"small year padded", Value(Value::Storage(date(33, 1, 2))), "0033-01-02", oid::date},
      {"year zero is 1 BC", Value(Value::Storage(date(0, 1, 2))), "0001-01-02 BC", oid::date},
      {"five-digit year unsigned", Value(Value::Storage(date(12345, 1, 2))), "12345-01-02", oid::date},
      {"instant before the era", dto(date(-44, 3, 15), 0, 0), "0045-03-15T00:00:00.000000+00:00 BC",
       oid::timestamptz},
      {"time", Value(Value::Storage(ir::TimeOfDay{7 * 3600 + 8 * 60 + 9, 500'000'000})), "07:08:09.500000",
       oid::time},
      {"offset moves the date", dto(date(2024, 1, 1), 23 * 3600 + 30 * 60, 3600), "2024-01-02T00:30:00.000000+01:00",
       oid::timestamptz},
      {"an offset of odd seconds is dropped", dto(date(2024, 1, 1), 23 * 3600 + 30 * 60, 3630),
       "2024-01-01T23:30:00.000000+00:00", oid::timestamptz},
      {"negative offset", dto(date(2024, 1, 1), 30 * 60, -5400, 123'456'789), "2023-12-31T23:00:00.123456-01:30",
       oid::timestamptz},
      {"duration", Value(Value::Storage(ir::Duration{1, 500'000'000})), "1500000000", oid::int8},
      {"negative duration", Value(Value::Storage(ir::Duration{-2, 500'000'000})), "-1500000000", oid::int8},
      {"guid", Value(Value::Storage(guid)), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf", oid::uuid},
      {"binary", Value::binary(ir::SharedText(std::string("\x00\xff", 2))), "\\x00ff", oid::bytea},
      {"enum", Value::enumeration(ir::SharedText("Color"), 3), "3", oid::int8},
      {"collection", collection(ir::ScalarKind::string, {Value::string("a\"b"), Value::string("c\\d"), Value::null()}),
       "{\"a\\\"b\",\"c\\\\d\",NULL}", 1009},
      {"empty collection", collection(ir::ScalarKind::int64, {}), "{}", 1016},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = pg_value_text(c.value);
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(pg_param_type(c.value), c.type);
  }
}

TEST(PgValueText, RefusesNullsNestedRowsAndDurationsBeyond64BitNanoseconds) {
  EXPECT_EQ(pg_value_text(Value::null()).error().text(), "internal error: null has no text");
  EXPECT_EQ(pg_value_text(Value(Value::Storage(ir::RowValue{}))).error().text(),
            "unsupported: a nested row as a value");
  EXPECT_EQ(pg_value_text(Value(Value::Storage(ir::Duration{10'000'000'000, 0}))).error().text(),
            "unsupported: duration PT10000000000S has no 64-bit nanosecond representation");
  EXPECT_EQ(pg_value_text(Value(Value::Storage(ir::Duration{-10'000'000'001, 500'000'000}))).error().text(),
            "unsupported: duration -PT10000000000.5S has no 64-bit nanosecond representation");
  const auto params = pg_text_params(std::vector<Value>{Value::int64(1), Value::null()});
  ASSERT_FALSE(params);
  EXPECT_EQ(params.error().kind(), ir::ExecError::Kind::internal);
  const auto ok = pg_text_params(std::vector<Value>{Value::int64(1), Value::json(ir::SharedText("[]"))});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<TextParam>{{"1", oid::int8}, {"[]", oid::text}}));
}

}  // namespace
}  // namespace vorel::postgres
