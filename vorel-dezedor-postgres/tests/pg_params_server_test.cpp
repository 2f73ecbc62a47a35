#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/postgres/pg_params.hpp>

#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using ir::Value;

ir::Date date(std::int64_t y, unsigned m, unsigned d) {
  return ir::Date{static_cast<std::int32_t>(ir::days_from_civil(ir::CivilDate{y, m, d}))};
}

TEST(PgParamsOnTheServer, TheServerReadsEveryParameterAsTheValueItStandsFor) {
  VDE_REQUIRE_PG_SERVER();
  auto conn = testing::open_plain(*testing::test_server());
  ir::Guid guid;
  for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<std::uint8_t>(i * 17);
  struct Case {
    Value value;
    std::string literal;  // the same value written in SQL
  };
  const Case cases[] = {
      {Value::boolean(false), "false"},
      {Value::int64(std::numeric_limits<std::int64_t>::min()), "(-9223372036854775807 - 1)::int8"},
      {Value::uint128(ir::UInt128(1) << 100), "1267650600228229401496703205376::numeric"},
      {Value::decimal(ir::decimal_from_str("-12.340").value()), "-12.340::numeric"},
      {Value::double_(0.1), "0.1::float8"},
      {Value::double_(1e300), "1e300::float8"},
      {Value::double_(5e-324), "5e-324::float8"},
      {Value::double_(-std::numeric_limits<double>::infinity()), "'-Infinity'::float8"},
      {Value::string("it's \\ \"q\" é"), "E'it''s \\\\ \"q\" \\u00e9'"},
      {Value(Value::Storage(date(-44, 3, 15))), "'0045-03-15 BC'::date"},
      {Value(Value::Storage(date(12345, 6, 7))), "'12345-06-07'::date"},
      {Value(Value::Storage(ir::TimeOfDay{86399, 999'999'000})), "'23:59:59.999999'::time"},
      {Value(Value::Storage(ir::DateTimeOffset{date(-44, 3, 15), ir::TimeOfDay{3600, 0}, 7200})),
       "'0045-03-15 01:00:00+00 BC'::timestamptz"},
      {Value(Value::Storage(ir::DateTimeOffset{date(2024, 1, 1), ir::TimeOfDay{84600, 0}, -5400})),
       "'2024-01-01 23:30:00+00'::timestamptz"},
      {Value(Value::Storage(ir::Duration{-2, 500'000'000})), "-1500000000::int8"},
      {Value(Value::Storage(guid)), "'00112233-4455-6677-8899-aabbccddeeff'::uuid"},
      {Value::binary(ir::SharedText(std::string("\x00\x01\xfe\xff", 4))), "'\\x0001feff'::bytea"},
      {Value(Value::Storage(ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::string),
                                                       {Value::string("a\"b,c"), Value::null(), Value::string("\\")})
                                .value())),
       "ARRAY[E'a\"b,c', NULL, E'\\\\']::text[]"},
      {Value(Value::Storage(ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::date),
                                                       {Value(Value::Storage(date(2000, 2, 29)))})
                                .value())),
       "ARRAY['2000-02-29'::date]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    auto params = pg_text_params(std::span(&c.value, 1));
    ASSERT_TRUE(params) << params.error().text();
    std::optional<std::int64_t> same;
    const std::string text = fmt::format("SELECT ($1 IS NOT DISTINCT FROM {})::int4", c.literal);
    GroupStatement statement{text, *params, [&](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
                               same = row.int_value(0);
                               return RowAnswer::proceed;
                             }};
    std::uint64_t rows = 0;
    auto ran = run_statement_group(conn, {}, false, std::span(&statement, 1), rows,
                                   sql::PoolClock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(ran) << group_error_to_exec(ran.error()).text();
    EXPECT_EQ(same, 1) << (*params)[0].text;
  }
}

}  // namespace
}  // namespace vorel::postgres
