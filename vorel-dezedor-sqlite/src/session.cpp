// A SQLite database as the shared fragment runner sees it.
#include <vorel/sqlite/session.hpp>

#include <fmt/format.h>

#include <vorel/sql/dialect.hpp>

namespace vorel::sqlite {
namespace {

using std::chrono::nanoseconds;

// One checked-out connection. Going away, it rolls back what is still open (which gives the
// writer lock back) before the pool takes it again, so the pool can keep it.
class PooledSqliteConnection final : public sql::SessionConnection {
 public:
  PooledSqliteConnection(SqlitePool::Pooled pooled, nanoseconds lock_wait)
      : pooled_(std::move(pooled)), lock_wait_(lock_wait) {}
  ~PooledSqliteConnection() override {
    if (pooled_->in_transaction() || pooled_->holds_writer_lock()) (void)pooled_->rollback();
  }

  [[nodiscard]] const sql::Dialect& dialect() const noexcept override { return sql::sqlite_dialect(); }
  [[nodiscard]] std::expected<void, ir::ExecError> query(const sql::BoundStatement& statement,
                                                         std::span<const ir::IrType> columns,
                                                         const sql::RowSink& sink) override {
    return pooled_->query(statement, columns, sink);
  }
  [[nodiscard]] std::expected<std::uint64_t, ir::ExecError> execute(const sql::BoundStatement& statement) override {
    return pooled_->execute(statement);
  }
  [[nodiscard]] std::expected<void, ir::ExecError> begin_read() override { return pooled_->begin_read(); }
  [[nodiscard]] std::expected<void, ir::ExecError> begin_write(std::optional<backend::IsolationLevel> level) override {
    using L = backend::IsolationLevel;
    if (level && *level != L::repeatable_read && *level != L::serializable) {
      return std::unexpected(ir::ExecError::Unsupported{ir::SharedText("SQLite supports snapshot reads and serializable writes")});
    }
    return pooled_->begin_write(sql::saturating_deadline(Clock::now(), lock_wait_));
  }
  [[nodiscard]] std::expected<void, ir::ExecError> commit() override { return pooled_->commit(); }
  [[nodiscard]] std::expected<void, ir::ExecError> rollback() override { return pooled_->rollback(); }

 private:
  SqlitePool::Pooled pooled_;
  nanoseconds lock_wait_;
};

std::vector<planner::CollationUse> all_uses() {
  using U = planner::CollationUse;
  return {U::equality, U::ordering, U::substring, U::like, U::sort};
}

}  // namespace

std::expected<sql::SessionConnectionPtr, ir::ExecError> SqliteSource::checkout(const backend::ExecContext& ctx) const {
  auto pooled = instance_->checkout();
  if (!pooled) return std::unexpected(std::move(pooled.error()));
  // The request's statement time-out bounds each statement; a request without one gets the
  // database's own limit.
  nanoseconds limit = instance_->statement_time_limit();
  if (ctx.time_budget != nanoseconds::max() && ctx.time_budget > nanoseconds::zero()) limit = ctx.time_budget;
  (*pooled)->set_statement_time_limit(limit);
  const nanoseconds checkout_wait = std::chrono::duration_cast<nanoseconds>(instance_->checkout_timeout());
  const nanoseconds lock_wait = limit > nanoseconds::zero() ? std::min(limit, checkout_wait) : checkout_wait;
  return std::make_unique<PooledSqliteConnection>(std::move(*pooled), lock_wait);
}

std::shared_ptr<const sql::SqlBackendCore> sqlite_backend_core() {
  static const auto core = [] {
    // Both collations are SQLite's own and compare bytes (NOCASE folding ASCII letters only).
    // LIKE is case-sensitive on every connection, so only BINARY matches patterns.
    using U = planner::CollationUse;
    sql::SqlBackendCore made = sql::SqlBackendCore(sql::sqlite_dialect())
                                   .with_collation("BINARY", "BINARY", all_uses())
                                   .with_collation("NOCASE", "NOCASE", {U::equality, U::ordering, U::sort});
    // Expansions are read by the server from a statement of their own rather than nested in
    // the parent's as JSON.
    made.group_statements = false;
    return std::make_shared<const sql::SqlBackendCore>(std::move(made));
  }();
  return core;
}

sql::SessionTable sqlite_session_table(const backend::TableLayout& layout, const ir::SourceRef& set,
                                       const std::string& default_collation) {
  sql::SessionTable out;
  out.set = set;
  out.table.schema = "main";
  out.table.name = layout.name;
  out.table.reference = sql::TableRef{set.set, set.database};
  for (const backend::ColumnLayout& column : layout.columns) {
    if (!column.type) continue;  // a column no property publishes is never read or written
    sql::SqlColumn sql_column;
    sql_column.type = ir::IrType::of(column.type->scalar_type());
    sql_column.name = ir::SharedText(column.name);
    sql_column.stored_name = column.name;
    if (column.type->kind == catalog::EdmKind::string) sql_column.collation = column.collation.value_or(default_collation);
    sql_column.storage = sql::ColumnStorage::native();
    out.table.columns.push_back(std::move(sql_column));
    out.nullable.push_back(column.nullable);
  }
  out.table.key = layout.primary_key;
  for (const std::string& key : layout.primary_key) out.table.written.emplace_back(key);
  return out;
}

std::expected<std::shared_ptr<const backend::Backend>, std::string> bind_sqlite_sets(
    std::shared_ptr<SqliteInstance> instance, const std::string& database, std::span<const backend::TableLayout> tables,
    std::span<const backend::SetBinding> sets, const std::string& default_collation) {
  std::vector<sql::SessionTable> session_tables;
  for (const backend::SetBinding& binding : sets) {
    // A set names its table as "schema.table" where the table has a schema; SQLite's have none.
    const backend::TableLayout* layout = backend::find_table_layout(tables, std::nullopt, binding.table);
    if (!layout) return std::unexpected(fmt::format("entity set `{}`: no table `{}`", binding.set.set.view(), binding.table));
    session_tables.push_back(sqlite_session_table(*layout, binding.set, default_collation));
  }
  auto session = sql::SqlSession::make(sqlite_backend_core(), std::move(session_tables),
                                       std::make_shared<SqliteSource>(std::move(instance)), ir::SharedText(database));
  // Every write transaction holds the database's writer lock: groups run serializable.
  session->isolation = backend::IsolationLevel::serializable;
  return std::make_shared<const sql::SqlBackend>(std::move(session));
}

}  // namespace vorel::sqlite
