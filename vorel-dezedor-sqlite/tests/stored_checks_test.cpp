// Stored values checked against their properties when a database opens.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sqlite3.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/sqlite/connection.hpp>
#include <vorel/sqlite/provider.hpp>
#include <vorel/sqlite/stored_checks.hpp>

#include "temp_dir.hpp"

namespace vorel::sqlite {
namespace {

using catalog::EdmKind;
using catalog::EdmType;
using namespace std::chrono_literals;

std::expected<SqliteConnection, ir::ExecError> connect(const std::string& path) {
  ConnectSettings s;
  s.path = path;
  s.busy_timeout = 2s;
  s.open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  s.writer_lock = std::make_shared<WriterLock>();
  return SqliteConnection::open(s);
}

backend::TableLayout one_column(EdmType type) {
  backend::TableLayout t;
  t.name = "t";
  backend::ColumnLayout c;
  c.property = "P";
  c.name = "c";
  c.type = type;
  t.columns = {c};
  return t;
}

TEST(StoredValueChecks, ValuesTheServerCouldNotDecodeAreRefusedNamingTheProperty) {
  struct Case {
    EdmType type;
    std::string stored;  // a SQL literal
    std::optional<std::string> refusal;  // the start of the message
  } cases[] = {
      {EdmType::decimal(10, 2), "1250", std::nullopt},
      {EdmType::decimal(10, 2), "12.5", "SQLite t.P: decimal stored value is not INTEGER"},
      {EdmType::decimal(10, 2), "'12.50'", "SQLite t.P: decimal stored value is not INTEGER"},
      {EdmType::of(EdmKind::int64), "7", std::nullopt},
      {EdmType::of(EdmKind::int64), "1.5", "SQLite t.P: evaluation error: value 1.5 is a REAL where an integer is stored"},
      {EdmType::of(EdmKind::date), "'2023-01-05'", std::nullopt},
      {EdmType::of(EdmKind::date), "'2023-1-5'", "SQLite t.P: evaluation error: value 2023-1-5 is not a date"},
      {EdmType::of(EdmKind::guid), "'0f8fad5b-d9cb-469f-a165-70867728950e'", std::nullopt},
      {EdmType::of(EdmKind::guid), "'0F8FAD5B-D9CB-469F-A165-70867728950E'", "SQLite t.P: evaluation error: value 0F8FAD5B"},
      {EdmType::of(EdmKind::string), "NULL", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    testing::TempDir dir;
    auto connection = connect(dir.file("t.db"));
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection->run_script("CREATE TABLE t (c ANY); INSERT INTO t VALUES (" + c.stored + ")").has_value());
    const backend::TableLayout table = one_column(c.type);
    auto checked = check_stored_values(*connection, std::span(&table, 1));
    if (!c.refusal) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_TRUE(checked.error().starts_with(*c.refusal)) << checked.error();
    }
  }
}

TEST(StoredValueChecks, AnOpeningFailsOnDataItsPropertiesCannotHold) {
  testing::TempDir dir;
  {
    auto connection = connect(dir.file("prices.db"));
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection->run_script("CREATE TABLE t (c ANY); INSERT INTO t VALUES (12.5)").has_value());
  }
  ::setenv("VDE_SQLITE_STORED_CHECK", dir.file("prices.db").c_str(), 1);
  config::DatabaseSection section;
  section.kind = "sqlite";
  section.url_env = "VDE_SQLITE_STORED_CHECK";
  const backend::TableLayout table = one_column(EdmType::decimal(10, 2));
  backend::OpenRequest request{.database = "prices", .section = &section, .tables = std::span(&table, 1)};
  auto opened = make_sqlite_provider()->open(request);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "SQLite t.P: decimal stored value is not INTEGER");
}

}  // namespace
}  // namespace vorel::sqlite
