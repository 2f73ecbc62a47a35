// Statements on one connection against a temporary file: every value's round trip through a STRICT
// table, integrity refusals, the statement deadline and the writer lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sqlite3.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/sql/integrity.hpp>
#include <vorel/sqlite/bind.hpp>
#include <vorel/sqlite/connection.hpp>

#include "temp_dir.hpp"

namespace vorel::sqlite {
namespace {

using namespace std::chrono_literals;
using K = ir::ScalarKind;

ConnectSettings settings_for(const std::string& path, std::shared_ptr<WriterLock> lock = nullptr) {
  ConnectSettings s;
  s.path = path;
  s.busy_timeout = 2s;
  s.open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  s.writer_lock = lock ? std::move(lock) : std::make_shared<WriterLock>();
  return s;
}

sql::BoundStatement stmt(std::string sql, std::vector<ir::Value> params = {}) {
  return sql::BoundStatement{std::move(sql), std::move(params), false};
}

std::vector<std::vector<ir::Value>> rows_of(SqliteConnection& c, const std::string& sql, std::vector<ir::IrType> types,
                                            std::vector<ir::Value> params = {}) {
  std::vector<std::vector<ir::Value>> rows;
  auto done = c.query(stmt(sql, std::move(params)), types, [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
    rows.push_back(std::move(row));
    return {};
  });
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().text());
  return rows;
}

class ConnectionTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  SqliteConnection open() {
    auto c = SqliteConnection::open(settings_for(dir.file("t.db"), lock));
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
  }
  std::shared_ptr<WriterLock> lock = std::make_shared<WriterLock>();
};

ir::Value dec(const char* text) { return ir::Value::decimal(*ir::decimal_from_str(text)); }

TEST_F(ConnectionTest, EveryValueRoundTripsThroughItsStrictColumn) {
  SqliteConnection c = open();
  ir::Guid guid{};
  for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<std::uint8_t>(0xf0 - i);
  const auto collection = *ir::CollectionValue::make(ir::ScalarType::of(K::string),
                                                     {ir::Value::string("x,\"y\""), ir::Value::null(), ir::Value::string("é")});
  struct Case {
    const char* column;  // the STRICT column type
    ir::IrType type;
    ir::Value value;
  } cases[] = {
      {"INTEGER", ir::IrType::of(ir::ScalarType::of(K::boolean)), ir::Value::boolean(true)},
      {"INTEGER", ir::IrType::of(ir::ScalarType::of(K::int64)), ir::Value::int64(std::numeric_limits<std::int64_t>::min())},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::uint128)), ir::Value::uint128(~ir::UInt128(0))},
      {"REAL", ir::IrType::of(ir::ScalarType::of(K::double_)), ir::Value::double_(-0.125)},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::string)), ir::Value::string("it's ünïcode")},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::date)),
       ir::Value(ir::Value::Storage(ir::Date{static_cast<std::int32_t>(ir::days_from_civil({1, 1, 1}))}))},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::time_of_day)), ir::Value(ir::Value::Storage(ir::TimeOfDay{86399, 999'999'000}))},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::date_time_offset)),
       ir::Value(ir::Value::Storage(ir::DateTimeOffset{
           ir::Date{static_cast<std::int32_t>(ir::days_from_civil({2024, 2, 29}))}, ir::TimeOfDay{45296, 789'000}, 0}))},
      {"INTEGER", ir::IrType::of(ir::ScalarType::of(K::duration)), ir::Value(ir::Value::Storage(ir::Duration{-3, 250'000'000}))},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::guid)), ir::Value(ir::Value::Storage(guid))},
      {"BLOB", ir::IrType::of(ir::ScalarType::of(K::binary)), ir::Value::binary(ir::SharedText(std::string("\0\1\xff", 3)))},
      {"BLOB", ir::IrType::of(ir::ScalarType::of(K::binary)), ir::Value::binary(ir::SharedText(""))},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::string)), ir::Value::string("")},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::json)), ir::Value::json(ir::SharedText(R"({"a": [1, 2.50]})"))},
      {"INTEGER", ir::IrType::of(ir::ScalarType::enumeration(ir::SharedText("Color"))),
       ir::Value::enumeration(ir::SharedText("Color"), -4)},
      {"TEXT", ir::IrType::collection_of(ir::ScalarType::of(K::string)), ir::Value(ir::Value::Storage(collection))},
      {"TEXT", ir::IrType::of(ir::ScalarType::of(K::string)), ir::Value::null()},
  };
  int n = 0;
  for (const Case& c_ : cases) {
    const std::string table = "t" + std::to_string(n++);
    ASSERT_TRUE(c.run_script("CREATE TABLE " + table + " (v " + c_.column + ") STRICT").has_value());
    auto inserted = c.execute(stmt("INSERT INTO " + table + " (v) VALUES (?1)", {c_.value}));
    ASSERT_TRUE(inserted.has_value()) << c_.value.text() << ": " << inserted.error().text();
    EXPECT_EQ(*inserted, 1u);
    auto rows = rows_of(c, "SELECT v FROM " + table, {c_.type});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c_.value) << c_.type.text();
    // Empty texts and blobs stay empty, never NULL.
    auto nulls = rows_of(c, "SELECT v IS NULL FROM " + table, {ir::IrType::of(ir::ScalarType::of(K::boolean))});
    EXPECT_EQ(nulls[0][0], ir::Value::boolean(c_.value.is_null())) << c_.type.text();
  }
}

// A decimal column keeps the mantissa at its scale; written through `decimal_mantissa_at_scale`
// and read at the same declaration it comes back unchanged, never a power of ten off.
TEST_F(ConnectionTest, DecimalsRoundTripAtSeveralScales) {
  SqliteConnection c = open();
  ASSERT_TRUE(c.run_script("CREATE TABLE d (s0 INTEGER, s1 INTEGER, s2 INTEGER, s4 INTEGER) STRICT").has_value());
  struct Case {
    const char* text;
    const char* read_back[4];  // at scales 0, 1, 2, 4
  } cases[] = {
      {"1.5", {nullptr, "1.5", "1.50", "1.5000"}},
      {"-12", {"-12", "-12.0", "-12.00", "-12.0000"}},
      {"0.25", {nullptr, nullptr, "0.25", "0.2500"}},
  };
  const std::uint8_t scales[] = {0, 1, 2, 4};
  for (const Case& k : cases) {
    ASSERT_TRUE(c.execute(stmt("DELETE FROM d")).has_value());
    std::vector<ir::Value> params;
    for (std::uint8_t s : scales) {
      auto m = decimal_mantissa_at_scale(*ir::decimal_from_str(k.text), s);
      params.push_back(m ? *m : ir::Value::null());  // a value with more places than the column is refused
    }
    ASSERT_TRUE(c.execute(stmt("INSERT INTO d VALUES (?1, ?2, ?3, ?4)", params)).has_value());
    std::vector<ir::IrType> types;
    for (std::uint8_t s : scales) types.push_back(ir::IrType::of(ir::ScalarType::decimal(18, s)));
    auto rows = rows_of(c, "SELECT s0, s1, s2, s4 FROM d", types);
    ASSERT_EQ(rows.size(), 1u);
    for (std::size_t i = 0; i < 4; ++i) {
      if (k.read_back[i] == nullptr) {
        EXPECT_TRUE(rows[0][i].is_null()) << k.text << " at scale " << int(scales[i]);
      } else {
        EXPECT_EQ(rows[0][i], dec(k.read_back[i])) << k.text << " at scale " << int(scales[i]);
      }
    }
  }
  // The row kept 0.25 at scale 2 as the integer 25.
  auto raw = rows_of(c, "SELECT s2 FROM d", {ir::IrType::of(ir::ScalarType::of(K::int64))});
  EXPECT_EQ(raw[0][0], ir::Value::int64(25));
}

TEST_F(ConnectionTest, RealWhereAnIntegerIsStoredIsRefused) {
  SqliteConnection c = open();
  std::vector<ir::IrType> types{ir::IrType::of(ir::ScalarType::of(K::int64))};
  auto done = c.query(stmt("SELECT 9223372036854775807 + 1"), types,
                      [](std::vector<ir::Value>&&) -> std::expected<void, ir::ExecError> { return {}; });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), ir::ExecError::Kind::evaluation);
  EXPECT_NE(done.error().text().find("column `c1`:"), std::string::npos) << done.error().text();
  EXPECT_NE(done.error().text().find("is a REAL where an integer is stored"), std::string::npos);
}

// A failure raised by the registered arithmetic is the value's, with the residual executor's
// text; SQLite's own errors of the same general code stay database errors.
TEST_F(ConnectionTest, FunctionFailuresAreEvaluationErrors) {
  SqliteConnection c = open();
  ASSERT_TRUE(c.run_script("CREATE TABLE n (v INTEGER) STRICT; INSERT INTO n VALUES (9223372036854775807)").has_value());
  struct Case {
    const char* sql;
    ir::ExecError::Kind kind;
    const char* text;
  } cases[] = {
      {"SELECT vorel_int_op('add', v, 1) FROM n", ir::ExecError::Kind::evaluation, "int64 overflow"},
      {"SELECT vorel_int_op('div', v, 0) FROM n", ir::ExecError::Kind::evaluation, "division by zero"},
      {"SELECT vorel_int_neg(-v - 1) FROM n", ir::ExecError::Kind::evaluation, "int64 overflow"},
      {"SELECT vorel_decimal_op('mul', '79228162514264337593543950335', v) FROM n", ir::ExecError::Kind::evaluation,
       "decimal overflow"},
      {"SELECT vorel_decimal_sum('79228162514264337593543950335') FROM n, (SELECT 1 UNION ALL SELECT 2)", ir::ExecError::Kind::evaluation,
       "decimal overflow in sum"},
      // A misuse of the functions is no failure of a value.
      {"SELECT vorel_decimal_op('pow', v, 1) FROM n", ir::ExecError::Kind::database, nullptr},
  };
  std::vector<ir::IrType> types{ir::IrType::of(ir::ScalarType::of(K::string))};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    auto done = c.query(stmt(k.sql), types, [](std::vector<ir::Value>&&) -> std::expected<void, ir::ExecError> { return {}; });
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind(), k.kind) << done.error().text();
    if (k.text) {
      const auto* evaluation = done.error().get_if<ir::ExecError::Evaluation>();
      ASSERT_NE(evaluation, nullptr);
      EXPECT_EQ(evaluation->text.view(), k.text);
    }
  }
  // A failure raised in an earlier statement does not mark a later one's own error.
  auto raised = c.query(stmt("SELECT vorel_int_op('add', v, 1) FROM n"), types,
                        [](std::vector<ir::Value>&&) -> std::expected<void, ir::ExecError> { return {}; });
  ASSERT_FALSE(raised.has_value());
  auto later = c.execute(stmt("INSERT INTO missing VALUES (1)"));
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().kind(), ir::ExecError::Kind::database) << later.error().text();
}

TEST_F(ConnectionTest, IntegrityFailuresKeepTheirClass) {
  SqliteConnection c = open();
  ASSERT_TRUE(c.run_script("CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT UNIQUE, n INTEGER NOT NULL CHECK (n >= 0)) STRICT;"
                           "CREATE TABLE ch (id INTEGER PRIMARY KEY, p INTEGER REFERENCES p(id)) STRICT;"
                           "INSERT INTO p VALUES (1, 'a', 1)")
                  .has_value());
  struct Case {
    const char* sql;
    ir::DbErrorKind kind;
  } cases[] = {
      {"INSERT INTO p VALUES (1, 'b', 1)", ir::DbErrorKind::unique_violation},
      {"INSERT INTO p VALUES (2, 'a', 1)", ir::DbErrorKind::unique_violation},
      {"INSERT INTO p VALUES (3, 'c', NULL)", ir::DbErrorKind::not_null_violation},
      {"INSERT INTO p VALUES (4, 'd', -1)", ir::DbErrorKind::check_violation},
      {"INSERT INTO ch VALUES (1, 99)", ir::DbErrorKind::foreign_key_violation},
      {"INSERT INTO p VALUES (5, 'e', 'many')", ir::DbErrorKind::integrity_other},  // STRICT type check
  };
  for (const Case& k : cases) {
    auto done = c.execute(stmt(k.sql));
    ASSERT_FALSE(done.has_value()) << k.sql;
    // A conflict carrying only the class's public message: the database's text names tables
    // and values.
    const auto* conflict = done.error().get_if<ir::ExecError::Conflict>();
    ASSERT_NE(conflict, nullptr) << k.sql << ": " << done.error().text();
    EXPECT_EQ(conflict->text.view(), sql::integrity_message(k.kind)) << k.sql;
  }
}

TEST_F(ConnectionTest, StatementMisuseIsRefused) {
  SqliteConnection c = open();
  struct Case {
    sql::BoundStatement statement;
  } cases[] = {
      {stmt("SELECT 1")},                                // rows where none may come
      {stmt("SELECT ?1", {})},                            // one parameter short
      {stmt("SELECT 1", {ir::Value::int64(1)})},          // one parameter too many
      {stmt("CREATE TABLE x (a INTEGER); DROP TABLE x")}, // two statements
      {stmt("SELECT ?1", {ir::Value::decimal(*ir::decimal_from_str("1.5"))})},  // a raw decimal
  };
  for (const Case& k : cases) {
    auto done = c.execute(k.statement);
    EXPECT_FALSE(done.has_value()) << k.statement.sql;
  }
  // The two-statement text ran nothing.
  auto tables = rows_of(c, "SELECT count(*) FROM sqlite_schema WHERE name = 'x'", {ir::IrType::of(ir::ScalarType::of(K::int64))});
  EXPECT_EQ(tables[0][0], ir::Value::int64(0));
}

TEST_F(ConnectionTest, DeadlineInterruptsALongStatement) {
  SqliteConnection c = open();
  c.set_statement_time_limit(100ms);
  const auto start = Clock::now();
  auto done = c.query(stmt("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"),
                      std::vector<ir::IrType>{ir::IrType::of(ir::ScalarType::of(K::int64))},
                      [](std::vector<ir::Value>&&) -> std::expected<void, ir::ExecError> { return {}; });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), ir::ExecError::Kind::timeout);
  EXPECT_LT(Clock::now() - start, 5s);
  // Each statement gets the whole limit from its own start: a short one afterwards runs.
  auto rows = rows_of(c, "SELECT 1", {ir::IrType::of(ir::ScalarType::of(K::int64))});
  EXPECT_EQ(rows.size(), 1u);
  // Transaction control is never cut short by the deadline left from a statement.
  c.set_statement_time_limit(1ns);
  ASSERT_FALSE(c.query(stmt("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) SELECT count(*) FROM n"),
                       std::vector<ir::IrType>{ir::IrType::of(ir::ScalarType::of(K::int64))},
                       [](std::vector<ir::Value>&&) -> std::expected<void, ir::ExecError> { return {}; })
                   .has_value());
  EXPECT_TRUE(c.begin_write(Clock::now() + 1s).has_value());
  EXPECT_TRUE(c.commit().has_value());
  // A zero limit is no deadline at all.
  c.set_statement_time_limit(0ns);
  auto counted = rows_of(c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) SELECT count(*) FROM n",
                         {ir::IrType::of(ir::ScalarType::of(K::int64))});
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0][0], ir::Value::int64(100000));
}

TEST_F(ConnectionTest, WriterLockOrdersWriters) {
  SqliteConnection a = open();
  SqliteConnection b = open();
  ASSERT_TRUE(a.run_script("CREATE TABLE w (v INTEGER) STRICT").has_value());
  ASSERT_TRUE(a.begin_write(Clock::now() + 1s).has_value());
  EXPECT_TRUE(lock->held());

  // A second writer gives up at its deadline with a pool exhausted by one writer.
  auto refused = b.begin_write(Clock::now() + 50ms);
  ASSERT_FALSE(refused.has_value());
  ASSERT_NE(refused.error().get_if<ir::ExecError::PoolExhausted>(), nullptr);
  EXPECT_EQ(refused.error().get_if<ir::ExecError::PoolExhausted>()->max, 1u);
  EXPECT_FALSE(b.in_transaction());

  // A waiting writer gets the lock once the first commits.
  std::atomic<bool> began{false};
  std::thread waiter([&] {
    began = b.begin_write(Clock::now() + 5s).has_value();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(began.load());
  ASSERT_TRUE(a.execute(stmt("INSERT INTO w VALUES (1)")).has_value());
  ASSERT_TRUE(a.commit().has_value());
  waiter.join();
  ASSERT_TRUE(began.load());
  EXPECT_FALSE(b.begin_write(Clock::now() + 1s).has_value());  // already open on this connection
  ASSERT_TRUE(b.execute(stmt("INSERT INTO w VALUES (2)")).has_value());
  ASSERT_TRUE(b.rollback().has_value());
  EXPECT_FALSE(lock->held());
  auto rows = rows_of(a, "SELECT count(*) FROM w", {ir::IrType::of(ir::ScalarType::of(K::int64))});
  EXPECT_EQ(rows[0][0], ir::Value::int64(1));
}

TEST_F(ConnectionTest, DroppedConnectionRollsBackAndFreesTheLock) {
  SqliteConnection a = open();
  ASSERT_TRUE(a.run_script("CREATE TABLE w (v INTEGER) STRICT").has_value());
  {
    SqliteConnection b = open();
    ASSERT_TRUE(b.begin_write(Clock::now() + 1s).has_value());
    ASSERT_TRUE(b.execute(stmt("INSERT INTO w VALUES (1)")).has_value());
  }
  EXPECT_FALSE(lock->held());
  auto rows = rows_of(a, "SELECT count(*) FROM w", {ir::IrType::of(ir::ScalarType::of(K::int64))});
  EXPECT_EQ(rows[0][0], ir::Value::int64(0));
}

TEST_F(ConnectionTest, SinkErrorStopsTheQuery) {
  SqliteConnection c = open();
  int seen = 0;
  auto done = c.query(stmt("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3"),
                      std::vector<ir::IrType>{ir::IrType::of(ir::ScalarType::of(K::int64))},
                      [&](std::vector<ir::Value>&&) -> std::expected<void, ir::ExecError> {
                        if (++seen == 2) return std::unexpected(ir::ExecError::Other{ir::SharedText("enough")});
                        return {};
                      });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), ir::ExecError::Kind::other);
  EXPECT_EQ(seen, 2);
}

TEST(BusyTimeout, WholeMilliseconds) {
  EXPECT_EQ(busy_timeout_ms(2500ms), 2500);
  EXPECT_EQ(busy_timeout_ms(1999us), 1);
  EXPECT_EQ(busy_timeout_ms(0ns), 0);
  EXPECT_EQ(busy_timeout_ms(std::chrono::hours(24 * 30)), std::numeric_limits<int>::max());
}

TEST(OpenConnection, MissingFileWithoutCreateFails) {
  testing::TempDir dir;
  ConnectSettings s = settings_for(dir.file("missing.db"));
  s.open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI;
  auto c = SqliteConnection::open(s);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind(), ir::ExecError::Kind::connection_lost);
  EXPECT_NE(c.error().text().find(dir.file("missing.db")), std::string::npos) << c.error().text();
}

}  // namespace
}  // namespace vorel::sqlite
