#pragma once
// One opened SQLite database file, shared by every configured database that names it: its pool of
// connections (in WAL mode, so readers run beside the one writer) and its writer lock.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/backend/schema_recreate.hpp>
#include <vorel/ir/exec_error.hpp>
#include <vorel/sql/pool/connection_pool.hpp>
#include <vorel/sqlite/connection.hpp>

namespace vorel::sqlite {

/// The connection kind the generic pool opens.
struct SqliteKind {
  using Connection = SqliteConnection;
  ConnectSettings settings;
  [[nodiscard]] std::expected<SqliteConnection, ir::ExecError> open(std::optional<sql::Deadline> deadline) const;
  /// A connection left inside a transaction is not handed out again.
  [[nodiscard]] bool is_reusable(SqliteConnection& connection) const;
};

using SqlitePool = sql::ConnectionPool<SqliteKind>;

struct InstanceOptions {
  std::string path;          // a file path, or ":memory:"
  bool read_only = false;
  bool create = false;       // `setup: recreate`: a missing file is created
  sql::PoolSettings pool;
  std::chrono::nanoseconds statement_time_limit{std::chrono::seconds(30)};
};

/// The path an instance is known by: absolute and with "." and ".." and links resolved, so two
/// spellings of one file meet. ":memory:" stays as it is.
[[nodiscard]] std::string canonical_database_path(std::string_view path);

class SqliteInstance {
 public:
  /// Returns the live instance already open for the same file (and access), or opens one.
  [[nodiscard]] static std::expected<std::shared_ptr<SqliteInstance>, ir::ExecError> open(const InstanceOptions& options);
  /// The live instance registered for this path, or null.
  [[nodiscard]] static std::shared_ptr<SqliteInstance> find(std::string_view path, bool read_only);

  ~SqliteInstance();

  [[nodiscard]] std::expected<SqlitePool::Pooled, ir::ExecError> checkout(
      std::optional<sql::Deadline> deadline = std::nullopt);
  /// Checks out a connection inside a write transaction: the writer lock is awaited for at most
  /// the pool's checkout time-out, then "BEGIN IMMEDIATE".
  [[nodiscard]] std::expected<SqlitePool::Pooled, ir::ExecError> begin_write();
  /// Runs set-up statements as one transaction whose foreign keys are checked at commit, so seed
  /// rows may come in any order. A statement without parameters may hold several statements.
  /// The failure is a text naming the failing statement.
  [[nodiscard]] std::expected<void, std::string> run_setup(std::span<const backend::DdlStatement> statements);

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] bool read_only() const noexcept { return read_only_; }
  [[nodiscard]] const std::shared_ptr<WriterLock>& writer_lock() const noexcept { return writer_lock_; }
  [[nodiscard]] sql::PoolStats pool_stats() const { return pool_->stats(); }
  [[nodiscard]] std::uint32_t pool_max() const noexcept { return pool_->settings().max; }
  /// How long a checkout, and a writer waiting for the writer lock, may wait.
  [[nodiscard]] sql::PoolClock::duration checkout_timeout() const noexcept { return pool_->settings().checkout_timeout; }
  /// How long one statement may run when a request sets no limit of its own.
  [[nodiscard]] std::chrono::nanoseconds statement_time_limit() const noexcept { return statement_time_limit_; }
  void close(sql::Deadline deadline) { pool_->close(deadline); }

 private:
  SqliteInstance() = default;

  std::string path_;
  bool read_only_ = false;
  std::chrono::nanoseconds statement_time_limit_{0};
  std::shared_ptr<WriterLock> writer_lock_;
  std::shared_ptr<SqlitePool> pool_;
};

}  // namespace vorel::sqlite
