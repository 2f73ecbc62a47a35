#include <vorel/sqlite/connection.hpp>

#include <climits>
#include <vector>

#include <sqlite3.h>

#include <vorel/sql/error.hpp>
#include <vorel/sqlite/bind.hpp>
#include <vorel/sqlite/decode.hpp>
#include <vorel/sqlite/error.hpp>
#include <vorel/sqlite/scaled_functions.hpp>

namespace vorel::sqlite {

// The deadline the progress handler reads. It lives in the connection object because this SQLite
// has no per-connection client data; the handler gets its address as the user pointer.
struct Deadline {
  Clock::time_point armed_at{};
  std::chrono::nanoseconds limit{0};
};

struct SqliteConnection::State {
  sqlite3* db = nullptr;
  Deadline deadline;
  std::chrono::nanoseconds statement_time_limit{0};
  std::shared_ptr<WriterLock> writer_lock;
  bool holds_writer = false;
};

namespace {

int deadline_reached(void* user) noexcept {
  const auto* deadline = static_cast<const Deadline*>(user);
  const auto now = Clock::now();
  const auto elapsed = now > deadline->armed_at ? now - deadline->armed_at : Clock::duration::zero();
  return elapsed >= deadline->limit ? 1 : 0;
}

struct StatementGuard {
  sqlite3_stmt* stmt = nullptr;
  ~StatementGuard() {
    if (stmt != nullptr) sqlite3_finalize(stmt);
  }
};

ir::ExecError access_error(std::string text) {
  return map_sqlite_error(SQLITE_MISUSE, text);
}

ir::DbStatement statement_kind(std::string_view sql) {
  auto starts = [&](std::string_view word) {
    if (sql.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if ((sql[i] | 0x20) != word[i]) return false;
    }
    return true;
  };
  while (!sql.empty() && (sql.front() == ' ' || sql.front() == '\n' || sql.front() == '(')) sql.remove_prefix(1);
  if (starts("select") || starts("with")) return ir::DbStatement::select;
  if (starts("insert")) return ir::DbStatement::insert;
  if (starts("update")) return ir::DbStatement::update;
  if (starts("delete")) return ir::DbStatement::delete_;
  return ir::DbStatement::other;
}

}  // namespace

StoredValue stored_column(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, index);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, index);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      return StoredText{std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)))};
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, index));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, index));
      return StoredBlob{size == 0 ? std::string_view() : std::string_view(bytes, size)};
    }
    default: return std::monostate{};
  }
}

std::expected<void, ir::ExecError> WriterLock::acquire(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!freed_.wait_until(lock, deadline, [&] { return !held_; })) return std::unexpected(ir::ExecError::PoolExhausted{1});
  held_ = true;
  return {};
}

void WriterLock::release() noexcept {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  freed_.notify_one();
}

bool WriterLock::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

int busy_timeout_ms(std::chrono::nanoseconds timeout) noexcept {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  if (ms <= 0) return 0;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::expected<SqliteConnection, ir::ExecError> SqliteConnection::open(const ConnectSettings& settings) {
  if (settings.path.find('\0') != std::string::npos) {
    return std::unexpected(map_sqlite_error(SQLITE_CANTOPEN, "the database path holds a NUL character"));
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(settings.path.c_str(), &db, settings.open_flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    if ((code & 0xff) == SQLITE_CANTOPEN) message += ": " + settings.path;
    sqlite3_close_v2(db);
    return std::unexpected(map_sqlite_error(code, message, ir::DbStatement::connect));
  }
  auto state = std::make_unique<State>();
  state->db = db;
  state->statement_time_limit = settings.statement_time_limit;
  state->writer_lock = settings.writer_lock ? settings.writer_lock : std::make_shared<WriterLock>();
  SqliteConnection connection(std::move(state));
  sqlite3_extended_result_codes(db, 1);
  // Loading extensions stays off: the SQL the server runs never needs one.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  if (sqlite3_busy_timeout(db, busy_timeout_ms(settings.busy_timeout)) != SQLITE_OK) {
    return std::unexpected(connection.last_error(ir::DbStatement::connect));
  }
  if (register_scaled_functions(db) != SQLITE_OK) return std::unexpected(connection.last_error(ir::DbStatement::connect));
  // LIKE compares by code point, as the generated statements expect of every collation here.
  if (auto on = connection.run_script("PRAGMA foreign_keys=ON; PRAGMA case_sensitive_like=ON"); !on) {
    return std::unexpected(std::move(on.error()));
  }
  return connection;
}

SqliteConnection::SqliteConnection(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
SqliteConnection::SqliteConnection(SqliteConnection&&) noexcept = default;
SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}
SqliteConnection::~SqliteConnection() { close(); }

void SqliteConnection::close() noexcept {
  if (!state_ || state_->db == nullptr) return;
  disarm_deadline();
  if (sqlite3_get_autocommit(state_->db) == 0) (void)sqlite3_exec(state_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  release_writer();
  sqlite3_close_v2(state_->db);
  state_->db = nullptr;
}

const sql::Dialect& SqliteConnection::dialect() const noexcept { return sql::sqlite_dialect(); }

sqlite3* SqliteConnection::handle() const noexcept { return state_ ? state_->db : nullptr; }

bool SqliteConnection::in_transaction() const noexcept {
  return state_ && state_->db != nullptr && sqlite3_get_autocommit(state_->db) == 0;
}

bool SqliteConnection::holds_writer_lock() const noexcept { return state_ && state_->holds_writer; }

void SqliteConnection::set_statement_time_limit(std::chrono::nanoseconds limit) noexcept {
  state_->statement_time_limit = limit;
}

ir::ExecError SqliteConnection::last_error(ir::DbStatement statement) const {
  const int code = sqlite3_extended_errcode(state_->db);
  const std::string_view message = sqlite3_errmsg(state_->db);
  // A failure raised by one of the registered functions is the value's, as in the residual executor.
  if (auto raised = take_function_failure(); raised && (code & 0xff) == SQLITE_ERROR && message == *raised) {
    return ir::ExecError::Evaluation{ir::SharedText(*raised)};
  }
  return map_sqlite_error(code, message, statement);
}

void SqliteConnection::arm_deadline() noexcept {
  // A zero limit means no deadline, not an immediate interrupt.
  if (state_->statement_time_limit <= std::chrono::nanoseconds::zero()) {
    disarm_deadline();
    return;
  }
  state_->deadline = Deadline{Clock::now(), state_->statement_time_limit};
  sqlite3_progress_handler(state_->db, 1000, &deadline_reached, &state_->deadline);
}

void SqliteConnection::disarm_deadline() noexcept { sqlite3_progress_handler(state_->db, 0, nullptr, nullptr); }

void SqliteConnection::release_writer() noexcept {
  if (state_->holds_writer) {
    state_->holds_writer = false;
    state_->writer_lock->release();
  }
}

namespace {

// Prepares exactly one statement and binds its converted parameters.
std::expected<void, ir::ExecError> prepare_and_bind(sqlite3* db, const sql::BoundStatement& statement,
                                                    const std::vector<SqliteValue>& values, StatementGuard& guard,
                                                    ir::DbStatement kind) {
  const char* tail = nullptr;
  auto failed = [&] { return map_sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db), kind); };
  if (sqlite3_prepare_v2(db, statement.sql.data(), static_cast<int>(statement.sql.size()), &guard.stmt, &tail) !=
      SQLITE_OK) {
    return std::unexpected(failed());
  }
  if (guard.stmt == nullptr) return std::unexpected(access_error("the statement text holds no statement"));
  if (tail != nullptr) {
    sqlite3_stmt* extra = nullptr;
    const char* end = statement.sql.data() + statement.sql.size();
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &extra, nullptr);
    const bool more = rc != SQLITE_OK || extra != nullptr;
    sqlite3_finalize(extra);
    if (more) return std::unexpected(access_error("the statement text holds more than one statement"));
  }
  const int expected = sqlite3_bind_parameter_count(guard.stmt);
  if (static_cast<std::size_t>(expected) != values.size()) {
    return std::unexpected(access_error("the statement expects " + std::to_string(expected) + " parameters, " +
                                        std::to_string(values.size()) + " were given"));
  }
  for (int i = 0; i < expected; ++i) {
    const SqliteValue& value = values[static_cast<std::size_t>(i)];
    const int position = i + 1;
    int rc = SQLITE_OK;
    if (const auto* n = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(guard.stmt, position, *n);
    } else if (const auto* d = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(guard.stmt, position, *d);
    } else if (const auto* t = std::get_if<std::string>(&value)) {
      rc = sqlite3_bind_text64(guard.stmt, position, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<Blob>(&value)) {
      rc = b->bytes.empty() ? sqlite3_bind_zeroblob(guard.stmt, position, 0)
                            : sqlite3_bind_blob64(guard.stmt, position, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(guard.stmt, position);
    }
    if (rc != SQLITE_OK) return std::unexpected(failed());
  }
  return {};
}

}  // namespace

std::expected<void, ir::ExecError> SqliteConnection::query(const sql::BoundStatement& statement,
                                                          std::span<const ir::IrType> columns,
                                                          const sql::RowSink& sink) {
  arm_deadline();
  forget_function_failure();
  auto values = collect_bind_values(statement.params);
  if (!values) return std::unexpected(std::move(values.error()));
  const ir::DbStatement kind = statement_kind(statement.sql);
  StatementGuard guard;
  if (auto bound = prepare_and_bind(state_->db, statement, *values, guard, kind); !bound) return bound;
  values->clear();
  const int count = sqlite3_column_count(guard.stmt);
  for (;;) {
    const int rc = sqlite3_step(guard.stmt);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return std::unexpected(last_error(kind));
    std::vector<ir::Value> row;
    row.reserve(std::max<std::size_t>(columns.size(), 4));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (static_cast<int>(i) >= count) {
        return std::unexpected(access_error("column index " + std::to_string(i) + " is out of range"));
      }
      auto value = decode_sqlite_value(stored_column(guard.stmt, static_cast<int>(i)), columns[i]);
      if (!value) return std::unexpected(sql::with_column_context(std::move(value.error()), "c" + std::to_string(i + 1)));
      row.push_back(std::move(*value));
    }
    if (auto handed = sink(std::move(row)); !handed) return std::unexpected(std::move(handed.error()));
  }
}

std::expected<std::uint64_t, ir::ExecError> SqliteConnection::execute(const sql::BoundStatement& statement) {
  arm_deadline();
  forget_function_failure();
  auto values = collect_bind_values(statement.params);
  if (!values) return std::unexpected(std::move(values.error()));
  const ir::DbStatement kind = statement_kind(statement.sql);
  StatementGuard guard;
  if (auto bound = prepare_and_bind(state_->db, statement, *values, guard, kind); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  const int rc = sqlite3_step(guard.stmt);
  if (rc == SQLITE_ROW) return std::unexpected(access_error("the statement returned rows where none were expected"));
  if (rc != SQLITE_DONE) return std::unexpected(last_error(kind));
  return static_cast<std::uint64_t>(sqlite3_changes64(state_->db));
}

std::expected<void, ir::ExecError> SqliteConnection::run_script(const std::string& sql) {
  disarm_deadline();
  forget_function_failure();
  if (sqlite3_exec(state_->db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(last_error(ir::DbStatement::other));
  }
  return {};
}

std::expected<void, ir::ExecError> SqliteConnection::begin_read() {
  disarm_deadline();
  if (sqlite3_exec(state_->db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(last_error(ir::DbStatement::begin));
  }
  return {};
}

std::expected<void, ir::ExecError> SqliteConnection::begin_write(Clock::time_point lock_deadline) {
  disarm_deadline();
  if (state_->holds_writer) return std::unexpected(ir::ExecError::Internal{ir::SharedText("SQLite transaction is already open")});
  if (auto taken = state_->writer_lock->acquire(lock_deadline); !taken) return taken;
  state_->holds_writer = true;
  if (sqlite3_exec(state_->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    auto error = last_error(ir::DbStatement::begin);
    release_writer();
    return std::unexpected(std::move(error));
  }
  return {};
}

std::expected<void, ir::ExecError> SqliteConnection::commit() {
  disarm_deadline();
  if (sqlite3_exec(state_->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // The transaction stays open with the writer lock, for a rollback or the drop.
    return std::unexpected(last_error(ir::DbStatement::commit));
  }
  release_writer();
  return {};
}

std::expected<void, ir::ExecError> SqliteConnection::rollback() {
  disarm_deadline();
  const int rc = sqlite3_exec(state_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  std::expected<void, ir::ExecError> result;
  if (rc != SQLITE_OK) result = std::unexpected(last_error(ir::DbStatement::rollback));
  release_writer();
  return result;
}

}  // namespace vorel::sqlite
