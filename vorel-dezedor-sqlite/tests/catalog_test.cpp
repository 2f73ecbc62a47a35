// The catalog of hand-made tables, and column checks against the properties they serve.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/sqlite/catalog.hpp>
#include <vorel/sqlite/connection.hpp>

#include "temp_dir.hpp"

namespace vorel::sqlite {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectSettings s;
    s.path = dir.file("c.db");
    s.busy_timeout = std::chrono::seconds(1);
    s.open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    auto c = SqliteConnection::open(s);
    ASSERT_TRUE(c.has_value());
    connection.emplace(std::move(*c));
    ASSERT_TRUE(connection
                    ->run_script(R"(
      CREATE TABLE orders (
        a INTEGER NOT NULL, b TEXT, note VARCHAR(40) COLLATE NOCASE, body CLOB, price INTEGER DEFAULT 1234,
        label TEXT DEFAULT 'x', total INTEGER GENERATED ALWAYS AS (a * 2) STORED, PRIMARY KEY (b, a));
      CREATE TABLE sqlite (id INTEGER PRIMARY KEY);
      CREATE TABLE sqlitex1 (id INTEGER);
      CREATE VIEW order_view AS SELECT a, b FROM orders;
    )")
                    .has_value())
        << sqlite3_errmsg(connection->handle());
  }

  testing::TempDir dir;
  std::optional<SqliteConnection> connection;
};

TEST_F(CatalogTest, ReadsHandMadeTables) {
  auto catalog = read_sqlite_catalog(*connection, backend::IntrospectionScope{});
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  EXPECT_TRUE(catalog->case_insensitive);
  std::vector<std::string> names;
  for (const auto& [key, table] : catalog->tables) {
    EXPECT_EQ(key.first, "");
    names.push_back(key.second);
  }
  // Names like SQLite's own are left out: "_" of the pattern stands for any character.
  EXPECT_EQ(names, (std::vector<std::string>{"order_view", "orders", "sqlite"}));

  const backend::IntrospectedTable* orders = catalog->table("", "ORDERS");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->primary_key, (std::vector<std::string>{"b", "a"}));
  ASSERT_EQ(orders->columns.size(), 7u);
  struct Expected {
    const char* name;
    const char* type;
    bool nullable;
    std::optional<std::string> collation;
    std::optional<std::string> default_text;
  } expected[] = {
      {"a", "INTEGER", false, std::nullopt, std::nullopt},
      {"b", "TEXT", false, "BINARY", std::nullopt},
      {"note", "VARCHAR(40)", true, "NOCASE", std::nullopt},
      {"body", "CLOB", true, std::nullopt, std::nullopt},
      {"price", "INTEGER", true, std::nullopt, "1234"},
      {"label", "TEXT", true, "BINARY", "'x'"},
      {"total", "INTEGER", true, std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    const backend::IntrospectedColumn& c = orders->columns[i];
    EXPECT_EQ(c.name, expected[i].name);
    EXPECT_EQ(c.data_type, expected[i].type) << c.name;
    EXPECT_EQ(c.nullable, expected[i].nullable) << c.name;
    EXPECT_EQ(c.collation, expected[i].collation) << c.name;
    EXPECT_EQ(c.default_text, expected[i].default_text) << c.name;
  }
  const backend::IntrospectedTable* view = catalog->table("", "order_view");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->primary_key.empty());
  EXPECT_EQ(view->columns.size(), 2u);
}

TEST_F(CatalogTest, ScopeSelectsByNameWithoutSchema) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> tables;
    std::size_t count;
  } cases[] = {
      {{{"", "Orders"}}, 1},
      {{{"main", "orders"}}, 0},
      {{}, 0},
      {{{"", "orders"}, {"", "sqlite"}}, 2},
  };
  for (const Case& c : cases) {
    backend::IntrospectionScope scope;
    scope.tables = c.tables;
    auto catalog = read_sqlite_catalog(*connection, scope);
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->tables.size(), c.count);
  }
}

backend::ColumnLayout property(EdmType type, std::string name = "p") {
  backend::ColumnLayout c;
  c.name = std::move(name);
  c.type = type;
  return c;
}

backend::IntrospectedColumn stored(std::string type, std::optional<std::string> collation = std::nullopt) {
  backend::IntrospectedColumn c;
  c.name = "p";
  c.data_type = std::move(type);
  c.collation = std::move(collation);
  return c;
}

TEST(ColumnTypeCheck, StorageClassAndCollation) {
  struct Case {
    EdmType type;
    backend::IntrospectedColumn column;
    std::optional<std::string> message;
  } cases[] = {
      {EdmType::of(EdmKind::int32), stored("bigint"), std::nullopt},
      {EdmType::of(EdmKind::boolean), stored("FLOATING POINT"), std::nullopt},  // contains INT
      {EdmType::decimal(5, 2), stored("INTEGER"), std::nullopt},
      {EdmType::of(EdmKind::double_), stored("double precision"), std::nullopt},
      {EdmType::of(EdmKind::string), stored("varchar(40)", "NOCASE"), std::nullopt},
      {EdmType::of(EdmKind::binary), stored("BLOB"), std::nullopt},
      {EdmType::of(EdmKind::date), stored("TEXT", "BINARY"), std::nullopt},
      {EdmType::decimal(5, 2), stored("REAL"),
       "physical type REAL is incompatible with Decimal { precision: Some(5), scale: Some(2) }; SQLite requires INTEGER"},
      {EdmType::of(EdmKind::double_), stored("numeric"), "physical type numeric is incompatible with Double; SQLite requires REAL"},
      {EdmType::of(EdmKind::string), stored("NVARCHAR(10)"), "SQLite requires TEXT"},
      {EdmType::of(EdmKind::binary), stored("bytea"), "SQLite requires BLOB"},
      {EdmType::of(EdmKind::date_time_offset), stored("TEXT", "NOCASE"),
       "SQLite temporal columns require BINARY collation for fixed-width text ordering"},
      {EdmType::of(EdmKind::string), stored("TEXT", "RTRIM"),
       "SQLite field `p`: collation must be BINARY or NOCASE; other collations are unsupported"},
  };
  for (const Case& c : cases) {
    auto message = check_sqlite_column_type(property(c.type), c.column);
    if (!c.message) {
      EXPECT_FALSE(message.has_value()) << c.column.data_type << ": " << *message;
    } else {
      ASSERT_TRUE(message.has_value()) << c.column.data_type;
      EXPECT_NE(message->find(*c.message), std::string::npos) << *message;
    }
  }
}

TEST(ColumnDefault, StoredIntegers) {
  const auto decimal = ir::ScalarType::decimal(6, 2);
  EXPECT_EQ(parse_sqlite_column_default(" 1234 ", decimal), ir::Value::decimal(*ir::decimal_from_str("12.34")));
  EXPECT_EQ(parse_sqlite_column_default("-5", decimal), ir::Value::decimal(*ir::decimal_from_str("-0.05")));
  EXPECT_EQ(parse_sqlite_column_default("12345678", decimal), std::nullopt);  // beyond precision 6
  EXPECT_EQ(parse_sqlite_column_default("'12'", decimal), std::nullopt);
  EXPECT_EQ(parse_sqlite_column_default("-", decimal), std::nullopt);
  EXPECT_EQ(parse_sqlite_column_default("1", ir::ScalarType::decimal(std::nullopt, 2)), std::nullopt);
  EXPECT_EQ(parse_sqlite_column_default(" -1 ", ir::ScalarType::of(ir::ScalarKind::duration)),
            ir::Value(ir::Value::Storage(ir::Duration{-1, 999'999'999})));
  EXPECT_EQ(parse_sqlite_column_default("1", ir::ScalarType::of(ir::ScalarKind::int64)), std::nullopt);
}

}  // namespace
}  // namespace vorel::sqlite
