#pragma once
// One SQLite connection: statements with a deadline, read snapshots and write transactions that
// take the database's in-process writer lock before "BEGIN IMMEDIATE".
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <vorel/ir/exec_error.hpp>
#include <vorel/sql/connection.hpp>

struct sqlite3;

namespace vorel::sqlite {

using Clock = std::chrono::steady_clock;

/// Orders the writers of one database file within the process: one holder at a time.
class WriterLock {
 public:
  /// Takes the lock, waiting at most until `deadline`; a pool exhausted by one writer otherwise.
  [[nodiscard]] std::expected<void, ir::ExecError> acquire(Clock::time_point deadline);
  void release() noexcept;
  [[nodiscard]] bool held() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
};

/// What every connection of one database is opened with.
struct ConnectSettings {
  std::string path;                               // a file path, or a URI for an in-memory database
  std::chrono::nanoseconds busy_timeout{0};       // how long a statement waits for another connection's lock
  int open_flags = 0;
  std::chrono::nanoseconds statement_time_limit{std::chrono::seconds(30)};  // zero: no deadline
  std::shared_ptr<WriterLock> writer_lock;        // shared by every connection of the database
};

/// The busy time-out in whole milliseconds, capped at what SQLite accepts.
[[nodiscard]] int busy_timeout_ms(std::chrono::nanoseconds timeout) noexcept;

class SqliteConnection final : public sql::SqlConnection {
 public:
  /// Opens a connection: extended result codes, the busy time-out, then foreign keys on.
  [[nodiscard]] static std::expected<SqliteConnection, ir::ExecError> open(const ConnectSettings& settings);

  SqliteConnection(SqliteConnection&&) noexcept;
  SqliteConnection& operator=(SqliteConnection&&) noexcept;
  /// Rolls back an open transaction, gives the writer lock back and closes the handle.
  ~SqliteConnection() override;

  [[nodiscard]] const sql::Dialect& dialect() const noexcept override;
  [[nodiscard]] std::expected<void, ir::ExecError> query(const sql::BoundStatement& statement,
                                                         std::span<const ir::IrType> columns,
                                                         const sql::RowSink& sink) override;
  [[nodiscard]] std::expected<std::uint64_t, ir::ExecError> execute(const sql::BoundStatement& statement) override;

  /// Opens a read snapshot ("BEGIN").
  [[nodiscard]] std::expected<void, ir::ExecError> begin_read();
  /// Takes the writer lock within `lock_deadline`, then "BEGIN IMMEDIATE".
  [[nodiscard]] std::expected<void, ir::ExecError> begin_write(Clock::time_point lock_deadline);
  [[nodiscard]] std::expected<void, ir::ExecError> commit();
  [[nodiscard]] std::expected<void, ir::ExecError> rollback();
  /// Runs SQL text that may hold several statements, with no deadline and no rows.
  [[nodiscard]] std::expected<void, ir::ExecError> run_script(const std::string& sql);

  [[nodiscard]] bool in_transaction() const noexcept;
  [[nodiscard]] bool holds_writer_lock() const noexcept;
  void set_statement_time_limit(std::chrono::nanoseconds limit) noexcept;
  /// The raw handle, for the catalog reader and tests.
  [[nodiscard]] sqlite3* handle() const noexcept;

 private:
  struct State;
  explicit SqliteConnection(std::unique_ptr<State> state) noexcept;
  void close() noexcept;
  void arm_deadline() noexcept;
  void disarm_deadline() noexcept;
  [[nodiscard]] ir::ExecError last_error(ir::DbStatement statement) const;
  void release_writer() noexcept;

  std::unique_ptr<State> state_;
};

}  // namespace vorel::sqlite
