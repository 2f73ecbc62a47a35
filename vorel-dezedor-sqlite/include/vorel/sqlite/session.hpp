#pragma once
// A SQLite database serving one service's entity sets: its connections as the shared fragment
// runner takes them, and the backend the execution layer runs through.
#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include <vorel/backend/provider.hpp>
#include <vorel/sql/session.hpp>
#include <vorel/sqlite/instance.hpp>

namespace vorel::sqlite {

/// Hands out the instance's connections: each statement runs under the request's statement time
/// limit (else the instance's), and a write transaction waits for the writer lock no longer than
/// that limit or the pool's checkout time-out, whichever is shorter.
class SqliteSource final : public sql::ConnectionSource {
 public:
  explicit SqliteSource(std::shared_ptr<SqliteInstance> instance) : instance_(std::move(instance)) {}
  [[nodiscard]] std::expected<sql::SessionConnectionPtr, ir::ExecError> checkout(
      const backend::ExecContext& ctx) const override;

 private:
  std::shared_ptr<SqliteInstance> instance_;
};

/// The backend core of a SQLite database: the dialect, and BINARY and NOCASE as its collations.
[[nodiscard]] std::shared_ptr<const sql::SqlBackendCore> sqlite_backend_core();

/// The SQL view of a declared table: its columns with their stored forms and collations (a text
/// without one takes `default_collation`), keyed as declared and naming `set` for written rows.
[[nodiscard]] sql::SessionTable sqlite_session_table(const backend::TableLayout& layout, const ir::SourceRef& set,
                                                     const std::string& default_collation);

/// The backend of one service over the instance: every set must have a declared table.
[[nodiscard]] std::expected<std::shared_ptr<const backend::Backend>, std::string> bind_sqlite_sets(
    std::shared_ptr<SqliteInstance> instance, const std::string& database, std::span<const backend::TableLayout> tables,
    std::span<const backend::SetBinding> sets, const std::string& default_collation);

}  // namespace vorel::sqlite
