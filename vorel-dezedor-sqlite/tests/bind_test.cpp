// The stored form of each parameter and the refusals that name a limit.
#include <gtest/gtest.h>

#include <limits>

#include <vorel/ir/calendar.hpp>
#include <vorel/sqlite/bind.hpp>

namespace vorel::sqlite {
namespace {

ir::Value date(std::int64_t y, unsigned m, unsigned d) {
  return ir::Value(ir::Value::Storage(ir::Date{static_cast<std::int32_t>(ir::days_from_civil({y, m, d}))}));
}
ir::Value time(std::uint32_t seconds, std::uint32_t nanos) {
  return ir::Value(ir::Value::Storage(ir::TimeOfDay{seconds, nanos}));
}
ir::Value duration(std::int64_t s, std::uint32_t ns) { return ir::Value(ir::Value::Storage(ir::Duration{s, ns})); }

std::string refusal_text(const ir::Value& value) {
  auto bound = bind_sqlite_value(value);
  EXPECT_FALSE(bound.has_value());
  if (bound) return {};
  EXPECT_EQ(bound.error().kind(), ir::ExecError::Kind::evaluation);
  return bound.error().text();
}

TEST(BindValue, StoredForms) {
  ir::Guid guid{};
  for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<std::uint8_t>(i * 17);
  const ir::UInt128 max128 = ~ir::UInt128(0);
  struct Case {
    ir::Value value;
    SqliteValue stored;
  } cases[] = {
      {ir::Value::boolean(false), std::int64_t{0}},
      {ir::Value::boolean(true), std::int64_t{1}},
      {ir::Value::uint128(0), std::string(39, '0')},
      {ir::Value::uint128(max128), std::string("340282366920938463463374607431768211455")},
      {ir::Value::double_(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity()},
      {date(1, 1, 1), std::string("0001-01-01")},
      {date(9999, 12, 31), std::string("9999-12-31")},
      {time(0, 0), std::string("00:00:00.000000")},
      {time(86399, 999'999'000), std::string("23:59:59.999999")},
      {ir::Value(ir::Value::Storage(ir::DateTimeOffset{
           ir::Date{static_cast<std::int32_t>(ir::days_from_civil({2024, 2, 29}))}, ir::TimeOfDay{43200, 0}, 0})),
       std::string("2024-02-29T12:00:00.000000Z")},
      {duration(-1, 999'999'999), std::int64_t{-1}},
      {duration(-9'223'372'037, 145'224'192), std::numeric_limits<std::int64_t>::min()},
      {ir::Value(ir::Value::Storage(guid)), std::string("00112233-4455-6677-8899-aabbccddeeff")},
      {ir::Value::string(""), std::string()},
      {ir::Value::binary(ir::SharedText("")), Blob{}},
      {ir::Value::enumeration(ir::SharedText("Color"), 3), std::int64_t{3}},
  };
  for (const Case& c : cases) {
    auto bound = bind_sqlite_value(c.value);
    ASSERT_TRUE(bound.has_value()) << c.value.text();
    EXPECT_EQ(*bound, c.stored) << c.value.text();
  }
}

TEST(BindValue, RefusalsNameTheLimit) {
  const std::string year = "SQLite fixed-width temporal storage requires a year from 0001 to 9999";
  const std::string micro = "SQLite time requires exact microseconds and no leap second";
  EXPECT_NE(refusal_text(ir::Value::double_(std::numeric_limits<double>::quiet_NaN()))
                .find("SQLite cannot store NaN: it would silently become NULL"),
            std::string::npos);
  EXPECT_NE(refusal_text(date(0, 12, 31)).find(year), std::string::npos);
  EXPECT_NE(refusal_text(date(10000, 1, 1)).find(year), std::string::npos);
  EXPECT_NE(refusal_text(time(0, 1)).find(micro), std::string::npos);
  EXPECT_NE(refusal_text(time(59, 1'000'000'000)).find(micro), std::string::npos);
  // The year is checked before the time.
  EXPECT_NE(refusal_text(ir::Value(ir::Value::Storage(ir::DateTimeOffset{
                             ir::Date{static_cast<std::int32_t>(ir::days_from_civil({10000, 1, 1}))},
                             ir::TimeOfDay{0, 1}, 0})))
                .find(year),
            std::string::npos);
  EXPECT_NE(refusal_text(duration(9'223'372'037, 0)).find("SQLite duration exceeds INTEGER nanoseconds"),
            std::string::npos);
  EXPECT_NE(refusal_text(ir::Value(ir::Value::Storage(ir::RowValue{}))).find("SQLite cannot bind collection or structured values"),
            std::string::npos);
}

// A decimal's stored form depends on its column's scale, so a raw decimal never binds: 1.5 bound
// as its bare mantissa would be stored as 15.
TEST(BindValue, RawDecimalIsRefused) {
  auto parsed = ir::decimal_from_str("1.5");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_FALSE(bind_sqlite_value(ir::Value::decimal(*parsed)).has_value());
}

TEST(DecimalMantissa, AtTheColumnScale) {
  struct Case {
    const char* text;
    std::uint8_t scale;
    std::optional<std::int64_t> mantissa;  // none: refused
  } cases[] = {
      {"1.5", 1, 15},
      {"1.5", 3, 1500},
      {"1.50", 1, 15},        // a trailing zero may go
      {"1.55", 1, std::nullopt},  // a digit may not
      {"-12.34", 2, -1234},
      {"0.00", 2, 0},
      {"42", 0, 42},
      {"-9223372036854775808", 0, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 0, std::nullopt},
      {"922337203685477580.8", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    auto decimal = ir::decimal_from_str(c.text);
    ASSERT_TRUE(decimal.has_value()) << c.text;
    auto mantissa = decimal_mantissa_at_scale(*decimal, c.scale);
    ASSERT_EQ(mantissa.has_value(), c.mantissa.has_value()) << c.text << " at " << int(c.scale);
    if (c.mantissa) {
      EXPECT_EQ(*mantissa, ir::Value::int64(*c.mantissa)) << c.text;
    }
  }
}

TEST(BindValue, CollectionAsJsonArray) {
  auto collection = ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::string),
                                              {ir::Value::string("a\"b"), ir::Value::null()});
  ASSERT_TRUE(collection.has_value());
  auto bound = bind_sqlite_value(ir::Value(ir::Value::Storage(*collection)));
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(*bound, SqliteValue(std::string(R"(["a\"b",null])")));
}

}  // namespace
}  // namespace vorel::sqlite
