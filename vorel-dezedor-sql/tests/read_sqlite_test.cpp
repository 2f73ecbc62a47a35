// Lowered reads run on a real SQLite database: rows and count in one snapshot, and a failure that
// leaves no transaction behind.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <vorel/sql/run_read.hpp>

#include "sqlite_connection.hpp"

namespace vorel::sql::testing {
namespace {

LoweredRead counted_read(std::string count_sql) {
  LoweredRead read;
  read.rows = Statement::from_string("SELECT id, name FROM people WHERE id > 1 ORDER BY id");
  read.shapes = {{ValueShape{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), "Id", 0}},
                 {ValueShape{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)), "Name", 1}}};
  read.column_count = 2;
  read.count_separately = true;
  read.count = Statement::from_string(std::move(count_sql));
  return read;
}

TEST(SqliteRead, RowsAndCountRunTogetherInOneSnapshot) {
  SqliteConnection db;
  db.exec("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT)");
  db.exec("INSERT INTO people VALUES (1, 'ann'), (2, 'bob'), (3, 'cy')");
  struct Case {
    std::string count_sql;
    bool snapshot;
    std::optional<std::int64_t> count;  // none: the count statement fails
  };
  const Case cases[] = {
      {"SELECT COUNT(*) FROM people", true, 3},
      {"SELECT COUNT(*) FROM people", false, 3},
      {"SELECT COUNT(*) FROM missing", true, std::nullopt},
  };
  for (const auto& c : cases) {
    db.batches = 0;
    std::vector<std::string> rows;
    const RowSink sink = [&rows](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
      rows.push_back(row[0].text() + " " + row[1].text());
      return {};
    };
    std::vector<CountSlot> counts;
    const auto read = counted_read(c.count_sql);
    auto result = run_lowered_read(db, std::nullopt, read, read.count, counts, c.snapshot, sink);
    EXPECT_EQ(db.batches, 1) << c.count_sql;
    EXPECT_EQ(rows, (std::vector<std::string>{"2 'bob'", "3 'cy'"})) << c.count_sql;
    if (c.count) {
      ASSERT_TRUE(result.has_value()) << result.error().text();
      EXPECT_EQ(*result, c.count);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().text().find("no such table: missing"), std::string::npos) << result.error().text();
    }
    EXPECT_EQ(db.scalar("SELECT 1"), "1");
    // No transaction is left open, whether the statements ran in a snapshot or failed inside one.
    db.exec("BEGIN");
    db.exec("COMMIT");
  }
}

}  // namespace
}  // namespace vorel::sql::testing
