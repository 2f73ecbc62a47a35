#include <vorel/sqlite/instance.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>
#include <sqlite3.h>

#include <vorel/sqlite/error.hpp>

namespace vorel::sqlite {
namespace {

constexpr std::string_view memory_path = ":memory:";

struct RegistryEntry {
  std::string path;
  bool read_only = false;
  std::weak_ptr<SqliteInstance> instance;
};

struct Registry {
  std::mutex mutex;
  std::vector<RegistryEntry> entries;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::shared_ptr<SqliteInstance> find_locked(Registry& r, std::string_view path, bool read_only) {
  for (const RegistryEntry& entry : r.entries) {
    if (entry.path != path || entry.read_only != read_only) continue;
    if (auto live = entry.instance.lock()) return live;
  }
  return nullptr;
}

// Each in-memory database is its own named memdb database: its connections share it without the
// shared cache, whose table locks the busy time-out does not retry.
std::string memdb_uri() {
  static std::atomic<std::uint64_t> counter{0};
  return "file:/vorel-memory-" + std::to_string(counter.fetch_add(1) + 1) + "?vfs=memdb";
}

}  // namespace

std::string canonical_database_path(std::string_view path) {
  if (path == memory_path) return std::string(path);
  std::error_code ec;
  auto absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return std::string(path);
  auto canonical = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal().string();
  return canonical.string();
}

std::expected<SqliteConnection, ir::ExecError> SqliteKind::open(std::optional<sql::Deadline>) const {
  return SqliteConnection::open(settings);
}

bool SqliteKind::is_reusable(SqliteConnection& connection) const {
  return connection.handle() != nullptr && !connection.in_transaction() && !connection.holds_writer_lock();
}

std::shared_ptr<SqliteInstance> SqliteInstance::find(std::string_view path, bool read_only) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return find_locked(r, canonical_database_path(path), read_only);
}

std::expected<std::shared_ptr<SqliteInstance>, ir::ExecError> SqliteInstance::open(const InstanceOptions& options) {
  const bool in_memory = options.path == memory_path;
  const std::string canonical = canonical_database_path(options.path);
  Registry& r = registry();
  // Held across the opening so two databases naming one file cannot both open it.
  std::lock_guard lock(r.mutex);
  if (!in_memory) {
    if (auto live = find_locked(r, canonical, options.read_only)) return live;
  }

  auto instance = std::shared_ptr<SqliteInstance>(new SqliteInstance());
  instance->path_ = canonical;
  instance->read_only_ = options.read_only;
  instance->statement_time_limit_ = options.statement_time_limit;
  instance->writer_lock_ = std::make_shared<WriterLock>();

  ConnectSettings settings;
  settings.path = in_memory ? memdb_uri() : canonical;
  settings.busy_timeout = options.pool.checkout_timeout;
  settings.statement_time_limit = options.statement_time_limit;
  settings.writer_lock = instance->writer_lock_;
  settings.open_flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (options.read_only && !in_memory) {
    settings.open_flags |= SQLITE_OPEN_READONLY;
  } else {
    settings.open_flags |= SQLITE_OPEN_READWRITE;
    if (options.create || in_memory) settings.open_flags |= SQLITE_OPEN_CREATE;
  }

  // A memdb database lives while one connection is open; the pool keeps one idle connection.
  sql::PoolSettings pool_settings = options.pool;
  if (in_memory) pool_settings.min_idle = std::max<std::uint32_t>(pool_settings.min_idle, 1);

  // The journal mode lives in the file: set it once, before the pool's connections open.
  if (!options.read_only && !in_memory) {
    auto first = SqliteConnection::open(settings);
    if (!first) return std::unexpected(std::move(first.error()));
    if (auto wal = first->run_script("PRAGMA journal_mode=WAL"); !wal) return std::unexpected(std::move(wal.error()));
  }

  auto pool = SqlitePool::create(pool_settings, SqliteKind{settings});
  if (!pool) return std::unexpected(std::move(pool.error()));
  instance->pool_ = std::move(*pool);

  if (!in_memory) {
    std::erase_if(r.entries, [](const RegistryEntry& entry) { return entry.instance.expired(); });
    r.entries.push_back(RegistryEntry{canonical, options.read_only, instance});
  }
  return instance;
}

SqliteInstance::~SqliteInstance() {
  if (pool_) pool_->close(sql::PoolClock::now());
}

std::expected<SqlitePool::Pooled, ir::ExecError> SqliteInstance::checkout(std::optional<sql::Deadline> deadline) {
  auto pooled = pool_->checkout(deadline);
  if (!pooled) return std::unexpected(sql::checkout_error_to_exec(pooled.error()));
  return std::move(*pooled);
}

std::expected<SqlitePool::Pooled, ir::ExecError> SqliteInstance::begin_write() {
  const auto start = sql::PoolClock::now();
  auto pooled = checkout();
  if (!pooled) return pooled;
  const auto lock_deadline = sql::saturating_deadline(start, pool_->settings().checkout_timeout);
  if (auto begun = (*pooled)->begin_write(lock_deadline); !begun) return std::unexpected(std::move(begun.error()));
  return pooled;
}

std::expected<void, std::string> SqliteInstance::run_setup(std::span<const backend::DdlStatement> statements) {
  auto pooled = checkout();
  if (!pooled) return std::unexpected(pooled.error().text());
  SqliteConnection& connection = pooled->get();
  sqlite3* db = connection.handle();
  auto fail_text = [&] { return std::string(sqlite3_errmsg(db)); };
  if (!connection.run_script("BEGIN IMMEDIATE; PRAGMA defer_foreign_keys=ON")) return std::unexpected(fail_text());
  // Seeding a large table may take longer than a request's statement.
  connection.set_statement_time_limit(std::chrono::hours(24));
  for (const backend::DdlStatement& statement : statements) {
    std::optional<ir::ExecError> failure;
    if (statement.params.empty()) {
      if (auto done = connection.run_script(statement.text); !done) failure = std::move(done.error());
    } else if (auto done = connection.execute(sql::BoundStatement{statement.text, statement.params, false}); !done) {
      failure = std::move(done.error());
    }
    if (failure) {
      // A value refused before SQLite saw it carries its own text; otherwise SQLite's.
      std::string message = failure->kind() == ir::ExecError::Kind::evaluation
                                ? fmt::format("{}; in {}", failure->text(), statement.text)
                                : fmt::format("SQLite: {}; in {}", fail_text(), statement.text);
      (void)connection.rollback();
      return std::unexpected(std::move(message));
    }
  }
  if (!connection.run_script("COMMIT")) {
    std::string message = fail_text();
    (void)connection.rollback();
    return std::unexpected(std::move(message));
  }
  return {};
}

}  // namespace vorel::sqlite
