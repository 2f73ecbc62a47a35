// The decimal and integer functions every connection carries: exact results, errors instead of a
// REAL, and the collation that orders decimal texts by value.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vorel/sqlite/connection.hpp>

namespace vorel::sqlite {
namespace {

// The first column of the first row as text, or "error: " and the message.
std::string scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return std::string("error: ") + sqlite3_errmsg(db);
  std::string out;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    out = text ? reinterpret_cast<const char*>(text) : "NULL";
    if (sqlite3_column_type(stmt, 0) == SQLITE_FLOAT) out += " (REAL)";
  } else {
    out = std::string("error: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  return out;
}

TEST(ScaledFunctions, EveryConnectionComputesDecimalsExactly) {
  ConnectSettings settings;
  settings.path = ":memory:";
  settings.open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY;
  auto connection = SqliteConnection::open(settings);
  ASSERT_TRUE(connection.has_value());
  sqlite3* db = connection->handle();
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT lower('ÉCLAIR Ω')", "éclair ω"},
      {"SELECT upper('straße é')", "STRASSE É"},
      {"SELECT upper(NULL)", "NULL"},
      {"SELECT lower(12)", "12"},
      {"SELECT vorel_decimal(1234, 2)", "12.34"},
      {"SELECT vorel_decimal(-5, 3)", "-0.005"},
      {"SELECT vorel_decimal(NULL, 2)", "NULL"},
      {"SELECT vorel_decimal(1.5, 2)", "error: a scaled decimal that is not an integer mantissa"},
      {"SELECT vorel_decimal(1, 29)", "error: a decimal scale beyond 28"},
      {"SELECT vorel_decimal_op('add', '1.5', '2.25')", "3.75"},
      {"SELECT vorel_decimal_op('add', 9223372036854775807, 1)", "9223372036854775808"},
      {"SELECT vorel_decimal_op('mul', '92233720368547758.07', '100')", "9223372036854775807.00"},
      {"SELECT vorel_decimal_op('mul', '79228162514264337593543950335', '2')", "error: decimal overflow"},
      {"SELECT vorel_decimal_op('div', '1', '3')", "0.3333333333333333333333333333"},
      {"SELECT vorel_decimal_op('div', '2', '3')", "0.6666666666666666666666666667"},
      {"SELECT vorel_decimal_op('div', '1', '0')", "error: division by zero"},
      {"SELECT vorel_decimal_op('mod', '-7.5', '2')", "-1.5"},
      {"SELECT vorel_decimal_op('add', NULL, '1')", "NULL"},
      {"SELECT vorel_decimal_op('add', 1.5, '1')", "error: a decimal operand that is neither an integer nor a decimal text"},
      {"SELECT vorel_decimal_op('pow', '1', '1')", "error: an unknown decimal operation"},
      {"SELECT vorel_decimal_neg('0.10')", "-0.10"},
      {"SELECT vorel_int_op('add', 9223372036854775806, 1)", "9223372036854775807"},
      {"SELECT vorel_int_op('add', 9223372036854775807, 1)", "error: int64 overflow"},
      {"SELECT vorel_int_op('mul', -4611686018427387905, 2)", "error: int64 overflow"},
      {"SELECT vorel_int_op('div', -7, 2)", "-3"},
      {"SELECT vorel_int_op('mod', -7, 2)", "-1"},
      {"SELECT vorel_int_op('div', 1, 0)", "error: division by zero"},
      {"SELECT vorel_int_op('div', -9223372036854775808, -1)", "error: int64 overflow"},
      {"SELECT vorel_int_op('add', NULL, 1)", "NULL"},
      {"SELECT vorel_int_op('add', 1.5, 1)", "error: an integer operand that is not an integer"},
      {"SELECT vorel_int_neg(-9223372036854775808)", "error: int64 overflow"},
      {"SELECT vorel_int_neg(5)", "-5"},
      {"SELECT '10.0' < '9.5' COLLATE vorel_decimal", "0"},
      {"SELECT '-2' < '-10' COLLATE vorel_decimal", "0"},
      {"SELECT '1.50' = '1.5' COLLATE vorel_decimal", "1"},
      {"SELECT max(v COLLATE vorel_decimal) FROM (SELECT '9.9' AS v UNION ALL SELECT '10.01')", "10.01"},
      {"SELECT vorel_decimal_sum(v) FROM (SELECT '0.1' AS v UNION ALL SELECT '0.02' UNION ALL SELECT NULL)", "0.12"},
      {"SELECT vorel_decimal_sum(v) FROM (SELECT NULL AS v)", "NULL"},
      {"SELECT vorel_decimal_avg(v) FROM (SELECT '1' AS v UNION ALL SELECT '2' UNION ALL SELECT NULL)", "1.5"},
      {"SELECT vorel_decimal_avg(v) FROM (SELECT '1' AS v UNION ALL SELECT '1' UNION ALL SELECT '2')",
       "1.3333333333333333333333333333"},
      {"SELECT vorel_decimal_avg(v) FROM (SELECT NULL AS v)", "NULL"},
      {"SELECT group_concat(s, ' ') FROM (SELECT vorel_decimal_sum(v) OVER (ORDER BY v COLLATE vorel_decimal) AS s "
       "FROM (SELECT '1.5' AS v UNION ALL SELECT '10' UNION ALL SELECT '2.25'))",
       "1.5 3.75 13.75"},
      {"SELECT group_concat(s, ' ') FROM (SELECT vorel_decimal_sum(v) OVER (ROWS 1 PRECEDING) AS s FROM (SELECT '1' AS v "
       "UNION ALL SELECT '2' UNION ALL SELECT '3'))",
       "error: a window frame that drops rows from a decimal sum"},
      {"SELECT vorel_decimal_sum(v) FROM (SELECT '79228162514264337593543950335' AS v UNION ALL SELECT '1')",
       "error: decimal overflow in sum"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(scalar(db, sql), want) << sql;
}



}  // namespace
}  // namespace vorel::sqlite
