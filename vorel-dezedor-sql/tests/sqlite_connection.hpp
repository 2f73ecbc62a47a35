#pragma once
// A SqlConnection over an in-memory SQLite database, for running write statements for real.
#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include <vorel/sql/connection.hpp>
#include <vorel/sql/decode.hpp>

namespace vorel::sql::testing {

class SqliteConnection : public SqlConnection {
 public:
  SqliteConnection() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~SqliteConnection() override { sqlite3_close(db_); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  const Dialect& dialect() const noexcept override { return sqlite_dialect(); }

  /// Runs plain SQL of the test's own; fails the test on an error.
  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << " in " << sql;
  }
  /// The first column of the first row of a query of the test's own, as text.
  std::string scalar(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  }

  std::expected<void, ir::ExecError> query(const BoundStatement& statement, std::span<const ir::IrType> columns,
                                           const RowSink& sink) override {
    ++statements;
    auto stmt = prepare(statement);
    if (!stmt) return std::unexpected(stmt.error());
    while (true) {
      int rc = sqlite3_step(*stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return fail(*stmt);
      std::vector<ir::Value> row;
      for (int i = 0; i < sqlite3_column_count(*stmt); ++i) {
        auto value = column(*stmt, i, static_cast<std::size_t>(i) < columns.size() ? columns[i] : ir::IrType::null());
        if (!value) {
          sqlite3_finalize(*stmt);
          return std::unexpected(value.error());
        }
        row.push_back(std::move(*value));
      }
      if (auto taken = sink(std::move(row)); !taken) {
        sqlite3_finalize(*stmt);
        return taken;
      }
    }
    sqlite3_finalize(*stmt);
    return {};
  }

  std::expected<std::uint64_t, ir::ExecError> execute(const BoundStatement& statement) override {
    ++statements;
    auto stmt = prepare(statement);
    if (!stmt) return std::unexpected(stmt.error());
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return std::unexpected(fail(*stmt).error());
    sqlite3_finalize(*stmt);
    return static_cast<std::uint64_t>(sqlite3_changes(db_));
  }

  /// Runs the statements in order; with `snapshot` and no open transaction, inside one.
  std::expected<void, ir::ExecError> query_many(std::span<const QueryEntry> entries, bool snapshot) override {
    ++batches;
    const bool own = snapshot && sqlite3_get_autocommit(db_) != 0;
    if (own) exec("BEGIN");
    for (const auto& entry : entries) {
      if (auto done = query(entry.statement, entry.columns, entry.sink); !done) {
        if (own) exec("ROLLBACK");
        return done;
      }
    }
    if (own) exec("COMMIT");
    return {};
  }

  int statements = 0;
  int batches = 0;

 private:
  std::expected<void, ir::ExecError> fail(sqlite3_stmt* stmt) {
    std::string message = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return std::unexpected(ir::ExecError::Other{ir::SharedText(message)});
  }

  std::expected<sqlite3_stmt*, ir::ExecError> prepare(const BoundStatement& statement) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, statement.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      return std::unexpected(ir::ExecError::Other{ir::SharedText(std::string(sqlite3_errmsg(db_)) + " in " + statement.sql)});
    for (std::size_t i = 0; i < statement.params.size(); ++i) {
      const auto& v = statement.params[i];
      const int at = static_cast<int>(i + 1);
      if (v.is_null()) sqlite3_bind_null(stmt, at);
      else if (const auto* b = v.get_if<bool>()) sqlite3_bind_int(stmt, at, *b ? 1 : 0);
      else if (const auto* n = v.get_if<std::int64_t>()) sqlite3_bind_int64(stmt, at, *n);
      else if (const auto* d = v.get_if<double>()) sqlite3_bind_double(stmt, at, *d);
      else {
        auto text = v.plain_text().value_or(v.text());
        sqlite3_bind_text(stmt, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
    }
    return stmt;
  }

  std::expected<ir::Value, ir::ExecError> column(sqlite3_stmt* stmt, int i, const ir::IrType& type) {
    if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return ir::Value();
    if (type.kind == ir::IrType::Kind::scalar) {
      switch (type.scalar.kind) {
        case ir::ScalarKind::boolean: return ir::Value::boolean(sqlite3_column_int64(stmt, i) != 0);
        case ir::ScalarKind::int64: return ir::Value::int64(sqlite3_column_int64(stmt, i));
        case ir::ScalarKind::double_: return ir::Value::double_(sqlite3_column_double(stmt, i));
        default: break;
      }
    }
    std::string text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    auto value = decode_text_value(type, text);
    if (!value) return std::unexpected(with_column_context(to_exec_error(std::move(value.error())), "c" + std::to_string(i + 1)));
    return std::move(*value);
  }

  sqlite3* db_ = nullptr;
};

}  // namespace vorel::sql::testing
