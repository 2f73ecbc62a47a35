#include <vorel/sql/pg_text.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace vorel::sql;

std::string be(std::uint64_t value, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[size - 1 - i] = static_cast<char>(value >> (8 * i));
  return out;
}

std::string numeric(std::uint16_t weight, std::uint16_t sign, std::uint16_t dscale, std::vector<std::uint16_t> digits) {
  std::string out = be(digits.size(), 2) + be(weight, 2) + be(sign, 2) + be(dscale, 2);
  for (auto d : digits) out += be(d, 2);
  return out;
}

std::string f8(double v) { return be(std::bit_cast<std::uint64_t>(v), 8); }
std::string f4(float v) { return be(std::bit_cast<std::uint32_t>(v), 4); }

struct Case {
  std::string label;
  std::uint32_t type;
  std::string bytes;
  std::string text;  // or the error text
  bool error = false;
};

TEST(PgValueText, Conversions) {
  const auto i64 = [](std::int64_t v) { return be(static_cast<std::uint64_t>(v), 8); };
  const auto i32 = [](std::int32_t v) { return be(static_cast<std::uint32_t>(v), 4); };
  const std::vector<Case> cases = {
      {"bool", pg_type::boolean, std::string(1, '\1'), "true"},
      {"int2", pg_type::int2, be(0xFFFE, 2), "-2"},
      {"int8", pg_type::int8, i64(-9223372036854775807 - 1), "-9223372036854775808"},
      {"int4 short", pg_type::int4, be(1, 2), "backend error: error deserializing column 3: failed to fill whole buffer", true},
      {"float8 one", pg_type::float8, f8(1.0), "1"},
      {"float8 tenth", pg_type::float8, f8(0.1), "0.1"},
      {"float8 1e21", pg_type::float8, f8(1e21), "1000000000000000000000"},
      {"float8 minus zero", pg_type::float8, f8(-0.0), "-0"},
      {"float8 nan", pg_type::float8, f8(std::nan("")), "NaN"},
      {"float4 widened", pg_type::float4, f4(0.1f), "0.10000000149011612"},
      {"float4 infinity", pg_type::float4, f4(std::numeric_limits<float>::infinity()), "Infinity"},
      {"float8 too long", pg_type::float8, f8(1) + "x", "backend error: error deserializing column 3: invalid buffer size", true},
      {"numeric NaN whatever the digits", pg_type::numeric, numeric(7, 0xC000, 0, {65535}), "NaN"},
      {"numeric infinity", pg_type::numeric, numeric(0, 0xD000, 0, {}), "Infinity"},
      {"numeric minus infinity", pg_type::numeric, numeric(0, 0xF000, 0, {}), "-Infinity"},
      {"numeric zero digits", pg_type::numeric, numeric(0, 0, 3, {}), "0.000"},
      {"numeric 1.0002", pg_type::numeric, numeric(0, 0, 4, {1, 2}), "1.0002"},
      {"numeric 12.50", pg_type::numeric, numeric(0, 0, 2, {12, 5000}), "12.50"},
      {"numeric 0.001", pg_type::numeric, numeric(0xFFFF, 0, 3, {10}), "0.001"},
      {"numeric negative large", pg_type::numeric, numeric(1, 0x4000, 0, {12, 3456}), "-123456"},
      {"numeric weight -2", pg_type::numeric, numeric(0xFFFE, 0, 8, {5}), "0.00000005"},
      {"numeric bad sign", pg_type::numeric, numeric(0, 0x8000, 0, {}), "backend error: a numeric with sign 0x8000", true},
      {"numeric short", pg_type::numeric, "abc", "backend error: a truncated numeric", true},
      {"numeric missing digits", pg_type::numeric, numeric(0, 0, 0, {1}).substr(0, 9), "backend error: a truncated numeric", true},
      {"numeric digit too large", pg_type::numeric, numeric(0, 0, 0, {10000}), "backend error: a numeric digit past 9999", true},
      {"date epoch", pg_type::date, i32(0), "2000-01-01"},
      {"date first AD", pg_type::date, i32(-730119), "0001-01-01"},
      {"date last BC", pg_type::date, i32(-730120), "0001-12-31 BC"},
      {"date infinity", pg_type::date, i32(std::numeric_limits<std::int32_t>::max()), "infinity"},
      {"date wrong length", pg_type::date, i64(0), "backend error: 8 bytes where 4 are expected", true},
      {"time fraction", pg_type::time, i64(43'200'500'000), "12:00:00.5"},
      {"time micro", pg_type::time, i64(43'200'000'123), "12:00:00.000123"},
      {"time end of day", pg_type::time, i64(86'400'000'000), "24:00:00"},
      {"time past the day", pg_type::time, i64(86'400'000'001), "backend error: a time of 86400000001 microseconds", true},
      {"timestamptz before the epoch", pg_type::timestamptz, i64(-1), "1999-12-31 23:59:59.999999+00"},
      {"timestamp", pg_type::timestamp, i64(86'400'000'000 + 1'000'000), "2000-01-02 00:00:01"},
      {"timestamp minus infinity", pg_type::timestamp, i64(std::numeric_limits<std::int64_t>::min()), "-infinity"},
      {"timestamptz BC", pg_type::timestamptz, i64((-730120LL) * 86'400'000'000), "0001-12-31 00:00:00+00 BC"},
      {"uuid", pg_type::uuid, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16),
       "00112233-4455-6677-8899-aabbccddeeff"},
      {"uuid short", pg_type::uuid, std::string(15, 'a'), "backend error: 15 bytes where 16 are expected", true},
      {"text passes", pg_type::text, "h\xc3\xa9", "h\xc3\xa9"},
      {"json passes", pg_type::json, "{\"a\":1}", "{\"a\":1}"},
      {"other type", 600, "x", "backend error: error deserializing column 3: cannot convert the PostgreSQL type 600 to text", true},
  };
  std::string buffer = "left over";
  for (const auto& c : cases) {
    auto got = pg_value_text(c.type, c.bytes, 3, buffer);
    if (c.error) {
      ASSERT_FALSE(got) << c.label;
      EXPECT_EQ(got.error().text(), c.text) << c.label;
    } else {
      ASSERT_TRUE(got) << c.label << ": " << got.error().text();
      ASSERT_TRUE(got->has_value()) << c.label;
      EXPECT_EQ(**got, c.text) << c.label;
    }
  }
  auto null = pg_value_text(pg_type::int4, std::nullopt, 0, buffer);
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->has_value());
  EXPECT_TRUE(buffer.empty()) << "the buffer is cleared for every value";
}

TEST(PgValueText, TextLikeValuesAreViewsOfTheRow) {
  std::string buffer;
  const std::string row_bytes = "abc";
  auto got = pg_value_text(pg_type::varchar, row_bytes, 0, buffer);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->data(), row_bytes.data());
}

}  // namespace
