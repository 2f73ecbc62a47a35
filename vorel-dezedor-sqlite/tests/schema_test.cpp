// Recreating and seeding tables on a temporary file: the STRICT DDL, the CHECKs that bound stored
// integers, seeded decimals stored at their column's scale, and literals SQLite reads back.
#include <gtest/gtest.h>

#include <limits>

#include <sqlite3.h>

#include <vorel/backend/schema_recreate.hpp>
#include <vorel/catalog/edm_type.hpp>
#include <vorel/sqlite/connection.hpp>
#include <vorel/sqlite/schema.hpp>

#include "temp_dir.hpp"

namespace vorel::sqlite {
namespace {

using catalog::EdmKind;
using catalog::EdmType;
using K = ir::ScalarKind;

backend::ColumnLayout column(std::string name, EdmType type, bool nullable = true) {
  backend::ColumnLayout c;
  c.property = name;
  c.name = std::move(name);
  c.type = type;
  c.nullable = nullable;
  return c;
}

backend::TableLayout items_table() {
  backend::TableLayout t;
  t.name = "items";
  t.columns = {column("id", EdmType::of(EdmKind::int64), false), column("qty", EdmType::of(EdmKind::byte)),
               column("price", EdmType::decimal(5, 2)), column("name", EdmType::of(EdmKind::string)),
               column("ratio", EdmType::of(EdmKind::double_))};
  t.columns[0].generated = true;
  t.columns[3].collation = "NOCASE";
  t.primary_key = {"id"};
  return t;
}

ir::Value dec(const char* text) { return ir::Value::decimal(*ir::decimal_from_str(text)); }

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectSettings s;
    s.path = dir.file("s.db");
    s.busy_timeout = std::chrono::seconds(1);
    s.open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    auto c = SqliteConnection::open(s);
    ASSERT_TRUE(c.has_value());
    connection.emplace(std::move(*c));
  }

  std::expected<void, std::string> recreate(const std::vector<backend::TableLayout>& tables,
                                            const backend::TableSeed& seeds) {
    backend::SeedCounts counts;
    auto ddl = backend::setup_recreate_ddl(dialect, tables, &seeds, counts);
    if (!ddl) return std::unexpected(ddl.error());
    for (const backend::DdlStatement& statement : *ddl) {
      auto done = connection->execute(sql::BoundStatement{statement.text, statement.params, false});
      if (!done) return std::unexpected(statement.text + ": " + done.error().text());
    }
    return {};
  }

  std::vector<ir::Value> row(const std::string& sql, std::vector<ir::IrType> types) {
    std::vector<ir::Value> out;
    auto done = connection->query(sql::BoundStatement{sql, {}, false}, types,
                                  [&](std::vector<ir::Value>&& r) -> std::expected<void, ir::ExecError> {
                                    out = std::move(r);
                                    return {};
                                  });
    EXPECT_TRUE(done.has_value()) << sql << ": " << (done ? "" : done.error().text());
    return out;
  }

  testing::TempDir dir;
  SqliteSchemaDialect dialect;
  std::optional<SqliteConnection> connection;
};

TEST_F(SchemaTest, ColumnDefinitions) {
  const backend::TableLayout t = items_table();
  EXPECT_EQ(dialect.column_type(t.columns[1]), R"(INTEGER CHECK ("qty" BETWEEN 0 AND 255))");
  EXPECT_EQ(dialect.column_type(t.columns[2]), R"(INTEGER CHECK ("price" BETWEEN -99999 AND 99999))");
  EXPECT_EQ(dialect.column_type(t.columns[3]), "TEXT COLLATE NOCASE");
  EXPECT_EQ(dialect.column_type(column("plain", EdmType::of(EdmKind::string))), "TEXT COLLATE BINARY");
  EXPECT_EQ(dialect.column_type(column("big", EdmType::decimal(std::nullopt, 2))), "INTEGER");
  EXPECT_EQ(dialect.column_type(column("when", EdmType::of(EdmKind::date_time_offset))), "TEXT");
  EXPECT_EQ(dialect.column_type(column("length", EdmType::of(EdmKind::duration))), "INTEGER");
  EXPECT_EQ(dialect.quote_ident(R"(a"b)"), R"("a""b")");
}

TEST_F(SchemaTest, RecreateSeedsDecimalsAtTheirScaleAndChecksRanges) {
  backend::TableSeed seeds;
  seeds[items_table().key()] = {
      {ir::Value::int64(1), ir::Value::int64(255), dec("123.45"), ir::Value::string("Ab"), ir::Value::double_(0.5)},
      {ir::Value::int64(2), ir::Value::int64(0), dec("-7.5"), ir::Value::string("b"), ir::Value::null()},
      {ir::Value::int64(3), ir::Value::null(), ir::Value::int64(12), ir::Value::null(), ir::Value::null()},
  };
  auto done = recreate({items_table()}, seeds);
  ASSERT_TRUE(done.has_value()) << done.error();
  const ir::IrType int64 = ir::IrType::of(ir::ScalarType::of(K::int64));
  const ir::IrType price = ir::IrType::of(ir::ScalarType::decimal(5, 2));
  // Stored as the mantissa at scale 2, read back at the declaration unchanged.
  EXPECT_EQ(row("SELECT price FROM items WHERE id = 1", {int64})[0], ir::Value::int64(12345));
  EXPECT_EQ(row("SELECT price FROM items WHERE id = 1", {price})[0], dec("123.45"));
  EXPECT_EQ(row("SELECT price FROM items WHERE id = 2", {price})[0], dec("-7.50"));
  EXPECT_EQ(row("SELECT price FROM items WHERE id = 3", {price})[0], dec("12.00"));
  // The collation of the text column applies.
  EXPECT_EQ(row("SELECT count(*) FROM items WHERE name = 'ab'", {int64})[0], ir::Value::int64(1));
  // The table is STRICT and the CHECKs hold at the database.
  EXPECT_EQ(row("SELECT strict FROM pragma_table_list WHERE name = 'items'", {int64})[0], ir::Value::int64(1));
  for (const char* refused : {"INSERT INTO items (id, qty) VALUES (10, 256)", "INSERT INTO items (id, qty) VALUES (11, -1)",
                              "INSERT INTO items (id, price) VALUES (12, 100000)",
                              "INSERT INTO items (id, qty) VALUES (13, 'many')"}) {
    auto insert = connection->execute(sql::BoundStatement{refused, {}, false});
    ASSERT_FALSE(insert.has_value()) << refused;
    EXPECT_EQ(insert.error().kind(), ir::ExecError::Kind::conflict) << refused;
  }
  // An INTEGER key is the rowid: an insert without one gets the next.
  ASSERT_TRUE(connection->execute(sql::BoundStatement{"INSERT INTO items (qty) VALUES (1)", {}, false}).has_value());
  EXPECT_EQ(row("SELECT max(id) FROM items", {int64})[0], ir::Value::int64(4));
}

TEST_F(SchemaTest, SeedValuesThatDoNotFitAreRefused) {
  struct Case {
    backend::ColumnLayout column;
    ir::Value value;
    std::string message;
  } cases[] = {
      {column("price", EdmType::decimal(5, 2)), dec("1234.5"), "1234.5"},
      {column("price", EdmType::decimal(5, 2)), dec("1.005"), "1.005"},
      {column("big", EdmType::decimal(std::nullopt, std::nullopt)), ir::Value::int64(1),
       "SQLite field `big` needs explicit decimal precision 1..=18 and scale 0..=precision"},
      {column("big", EdmType::decimal(5, 2)), ir::Value::string("1.5"), "SQLite decimal `big` requires an exact decimal value"},
  };
  for (const Case& c : cases) {
    backend::TableLayout t;
    t.name = "one";
    t.columns = {c.column};
    backend::TableSeed seeds;
    seeds[t.key()] = {{c.value}};
    auto done = recreate({t}, seeds);
    ASSERT_FALSE(done.has_value()) << c.message;
    EXPECT_NE(done.error().find(c.message), std::string::npos) << done.error();
  }
  // A null seed value for a decimal without precision is written as NULL.
  backend::TableLayout t;
  t.name = "nulls";
  t.columns = {column("big", EdmType::decimal(std::nullopt, std::nullopt))};
  backend::TableSeed seeds;
  seeds[t.key()] = {{ir::Value::null()}};
  EXPECT_TRUE(recreate({t}, seeds).has_value());
}

TEST_F(SchemaTest, LiteralsReadBackAsTheValue) {
  struct Case {
    ir::Value value;
    std::string literal;
    ir::IrType type;
  } cases[] = {
      {ir::Value::double_(3), "3.0", ir::IrType::of(ir::ScalarType::of(K::double_))},
      {ir::Value::double_(std::numeric_limits<double>::infinity()), "9e999", ir::IrType::of(ir::ScalarType::of(K::double_))},
      {ir::Value::double_(1e16), "1e16", ir::IrType::of(ir::ScalarType::of(K::double_))},
      {ir::Value::double_(0.1), "0.1", ir::IrType::of(ir::ScalarType::of(K::double_))},
      {ir::Value::string("it's"), "'it''s'", ir::IrType::of(ir::ScalarType::of(K::string))},
      {ir::Value::string(std::string_view("a\0b", 3)), "CAST(X'610062' AS TEXT)", ir::IrType::of(ir::ScalarType::of(K::string))},
      {ir::Value::binary(ir::SharedText(std::string("\x01\xff", 2))), "X'01ff'", ir::IrType::of(ir::ScalarType::of(K::binary))},
      {ir::Value::boolean(true), "1", ir::IrType::of(ir::ScalarType::of(K::boolean))},
  };
  for (const Case& c : cases) {
    auto literal = dialect.literal(c.value);
    ASSERT_TRUE(literal.has_value()) << c.literal;
    EXPECT_EQ(*literal, c.literal);
    EXPECT_EQ(row("SELECT " + *literal, {c.type})[0], c.value) << c.literal;
  }
  auto nan = dialect.literal(ir::Value::double_(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_FALSE(nan.has_value());
  EXPECT_NE(nan.error().find("SQLite cannot store NaN"), std::string::npos);
  // A default of a decimal column is written at its scale.
  auto default_literal = dialect.column_literal(column("price", EdmType::decimal(5, 2)), dec("1.5"));
  ASSERT_TRUE(default_literal.has_value());
  EXPECT_EQ(*default_literal, "150");
}

}  // namespace
}  // namespace vorel::sqlite
