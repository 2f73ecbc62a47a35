// Rows read in the server's text form, as the SQL decoder reads them: every type a read returns
// must come back as the value it stores, under the session set-up every pooled connection gets.
#include <gtest/gtest.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/postgres/pg_group.hpp>
#include <vorel/sql/decode.hpp>

#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using ir::IrType;
using ir::ScalarKind;
using ir::ScalarType;
using ir::Value;

TEST(PgTextRows, EveryReadTypeDecodesToTheValueItStores) {
  VDE_REQUIRE_PG_SERVER();
  const testing::PgTestServer& server = *testing::test_server();
  PgConnector connector(server.config(), PgTlsPolicy{config::TlsSetting::disable, false, std::nullopt});
  auto conn = open_pg_conn(connector, std::nullopt);
  ASSERT_TRUE(conn) << conn.error().text();

  struct Case {
    std::string_view expression;
    IrType type;
    Value expected;
  };
  const auto scalar = [](ScalarKind kind) { return IrType::of(ScalarType::of(kind)); };
  const Case cases[] = {
      {"42::int8", scalar(ScalarKind::int64), Value::int64(42)},
      {"-7::int4", scalar(ScalarKind::int64), Value::int64(-7)},
      {"12.50::numeric(10,2)", IrType::of(ScalarType::decimal(std::nullopt, std::nullopt)),
       Value::decimal(*ir::decimal_from_str("12.50"))},
      {"0.1::float8", scalar(ScalarKind::double_), Value::double_(0.1)},
      {"true", scalar(ScalarKind::boolean), Value::boolean(true)},
      {"false", scalar(ScalarKind::boolean), Value::boolean(false)},
      {"'it''s \\ text'::text", scalar(ScalarKind::string), Value::string("it's \\ text")},
      {"'2024-03-01'::date", scalar(ScalarKind::date), Value(Value::Storage(ir::Date{19783}))},
      {"'10:00:00.5'::time", scalar(ScalarKind::time_of_day), Value(Value::Storage(ir::TimeOfDay{36000, 500000000}))},
      {"'2024-03-01 12:00:00.5+00'::timestamptz", scalar(ScalarKind::date_time_offset),
       Value(Value::Storage(ir::DateTimeOffset{.date = {19783}, .time = {43200, 500000000}}))},
      {"'0a1b2c3d-0000-4000-8000-00000000000f'::uuid", scalar(ScalarKind::guid),
       Value(Value::Storage(ir::Guid{{0x0a, 0x1b, 0x2c, 0x3d, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x0f}}))},
      {"'\\x01ab'::bytea", scalar(ScalarKind::binary), Value::binary(ir::SharedText(std::string("\x01\xab", 2)))},
      {"NULL::int8", scalar(ScalarKind::int64), Value::null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    std::optional<std::string> text;
    const std::string statement_text = "SELECT " + std::string(c.expression);
    GroupStatement statement{.text = statement_text,
                             .handler = [&](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
                               if (!row.is_null(0)) text = std::string(row.bytes(0));
                               return RowAnswer::proceed;
                             },
                             .text_results = true};
    std::uint64_t rows = 0;
    auto ran = run_statement_group(*conn, {}, false, std::span(&statement, 1), rows, std::nullopt);
    ASSERT_TRUE(ran);
    auto decoded = sql::decode_text_value(c.type, text ? std::optional<std::string_view>(*text) : std::nullopt);
    ASSERT_TRUE(decoded) << decoded.error().text() << " from " << text.value_or("NULL");
    EXPECT_EQ(*decoded, c.expected) << "from " << text.value_or("NULL");
  }
}

}  // namespace
}  // namespace vorel::postgres
