#include <vorel/postgres/pg_transaction.hpp>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

namespace vorel::postgres {
namespace {

// Room the client leaves the server to report its own statement timeout before giving up.
constexpr auto kClientGrace = std::chrono::seconds(2);

ir::ExecError with_statement(ir::ExecError error, ir::DbStatement statement) {
  if (const auto* failure = error.db_failure()) {
    ir::DbFailure copy = *failure;
    copy.statement = statement;
    return ir::ExecError::database(std::move(copy));
  }
  return error;
}

ir::ExecError command_error(const CommandFailure& failure, ir::DbStatement statement) {
  if (!failure.error) return ir::ExecError::Timeout{};
  return with_statement(classify_pg_error(*failure.error), statement);
}

ir::ExecError rolled_back_instead() {
  ir::DbFailure failure;
  failure.kind = ir::DbErrorKind::other;
  failure.statement = ir::DbStatement::commit;
  failure.message = ir::SharedText("the transaction was rolled back: a statement of it failed");
  return ir::ExecError::database(std::move(failure));
}

}  // namespace

std::expected<std::string_view, ir::ExecError> isolation_level_sql(IsolationLevel level) {
  switch (level) {
    case IsolationLevel::read_committed: return "READ COMMITTED";
    case IsolationLevel::repeatable_read: return "REPEATABLE READ";
    case IsolationLevel::serializable: return "SERIALIZABLE";
    case IsolationLevel::none: return std::unexpected(ir::ExecError(ir::ExecError::Unsupported{ir::SharedText("isolation level None")}));
    case IsolationLevel::read_uncommitted:
      return std::unexpected(ir::ExecError(ir::ExecError::Unsupported{ir::SharedText("isolation level ReadUncommitted")}));
    case IsolationLevel::snapshot:
      return std::unexpected(ir::ExecError(ir::ExecError::Unsupported{ir::SharedText("isolation level Snapshot")}));
  }
  return std::unexpected(ir::ExecError(ir::ExecError::Unsupported{ir::SharedText("isolation level")}));
}

PgTransaction::PgTransaction(PgPooled connection, SessionIdentity identity, std::uint64_t statement_timeout_ms,
                             std::optional<Deadline> deadline)
    : connection_(std::move(connection)), identity_(std::move(identity)),
      statement_timeout_ms_(statement_timeout_ms == 0 ? kFallbackStatementTimeoutMs : statement_timeout_ms),
      deadline_(deadline) {}

PgTransaction::~PgTransaction() {
  if (!open_ || pending_begin_) return;  // nothing of it reached the server
  PgConn& conn = connection_.get();
  const auto rolled_back = pg_batch_until(conn, "ROLLBACK", group_deadline(statement_timeout_ms_));
  if (!rolled_back) connection_.mark_discard();
}

std::expected<void, ir::ExecError> PgTransaction::begin(std::optional<IsolationLevel> level) {
  std::string opening = "BEGIN";
  if (level) {
    auto words = isolation_level_sql(*level);
    if (!words) return std::unexpected(words.error());
    opening = fmt::format("BEGIN ISOLATION LEVEL {}", *words);
  }
  return begin_with(std::move(opening));
}

std::expected<void, ir::ExecError> PgTransaction::begin_read_only() {
  return begin_with("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

std::expected<void, ir::ExecError> PgTransaction::begin_with(std::string opening) {
  // The settings are checked now, so a refusal comes from the begin and leaves nothing changed.
  auto diagnostics = RequestDiagnostics::current();
  if (auto prefix = begin_with_settings(opening, identity_, diagnostics, 1); !prefix) return std::unexpected(prefix.error());
  commit_deadline_.reset();
  diagnostics_ = std::move(diagnostics);
  pending_begin_ = std::move(opening);
  open_ = true;
  failed_ = false;
  return {};
}

std::expected<std::uint64_t, ir::ExecError> PgTransaction::timeout_ms() const {
  std::uint64_t timeout = statement_timeout_ms_;
  if (deadline_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - sql::PoolClock::now());
    if (left.count() <= 0) return std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));
    timeout = std::min<std::uint64_t>(timeout, static_cast<std::uint64_t>(left.count()));
  }
  return timeout;
}

Deadline PgTransaction::group_deadline(std::uint64_t timeout) const {
  Deadline deadline = sql::saturating_deadline(sql::PoolClock::now(), std::chrono::milliseconds(timeout) + kClientGrace);
  if (deadline_ && *deadline_ + kClientGrace < deadline) deadline = *deadline_ + kClientGrace;
  return deadline;
}

std::expected<void, ir::ExecError> PgTransaction::run(std::span<GroupStatement> statements, bool custom_plan) {
  auto timeout = timeout_ms();
  if (!timeout) return std::unexpected(timeout.error());
  std::vector<PrefixStatement> prefix;
  bool commit = false;
  if (!open_) {
    auto own = begin_with_settings("BEGIN", identity_, RequestDiagnostics::current(), *timeout);
    if (!own) return std::unexpected(own.error());
    prefix = std::move(*own);
    commit = true;
  } else if (pending_begin_) {
    auto opening = begin_with_settings(*pending_begin_, identity_, diagnostics_, *timeout);
    if (!opening) return std::unexpected(opening.error());
    prefix = std::move(*opening);
    pending_begin_.reset();
  }
  const bool opens_transaction = !prefix.empty();
  prefix = with_custom_plans(std::move(prefix), custom_plan);
  auto outcome = run_group_retrying(connection_.get(), prefix, opens_transaction, commit, statements,
                                    group_deadline(*timeout));
  if (!outcome) {
    if (open_) failed_ = true;
    return std::unexpected(group_error_to_exec(outcome.error()));
  }
  return {};
}

std::expected<std::uint64_t, ir::ExecError> PgTransaction::execute(std::string_view text, std::vector<TextParam> params,
                                                                   bool custom_plan) {
  GroupStatement statement{text, std::move(params), {}, std::nullopt};
  if (auto ran = run(std::span(&statement, 1), custom_plan); !ran) return std::unexpected(ran.error());
  return statement.rows_affected.value_or(0);
}

std::expected<void, ir::ExecError> PgTransaction::query(std::span<QueryItem> items) {
  std::vector<GroupStatement> statements;
  statements.reserve(items.size());
  bool custom_plan = false;
  for (auto& item : items) {
    // Every statement gets a handler, so the COMMIT of a transaction of its own waits until the
    // rows were taken without a failure.
    RowHandler handler = item.handler ? item.handler : RowHandler([](const PgRow&) {
      return std::expected<RowAnswer, ir::ExecError>(RowAnswer::proceed);
    });
    statements.push_back(GroupStatement{item.text, item.params, std::move(handler), std::nullopt});
    custom_plan = custom_plan || item.custom_plan;
  }
  return run(statements, custom_plan);
}

std::expected<void, ir::ExecError> PgTransaction::end_with(std::string_view command,
                                                           std::optional<Deadline> commit_deadline) {
  PgConn& conn = connection_.get();
  const bool committing = command == "COMMIT";
  const auto statement = committing ? ir::DbStatement::commit : ir::DbStatement::rollback;
  std::string text(command);
  Deadline deadline = group_deadline(statement_timeout_ms_);
  if (commit_deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*commit_deadline - sql::PoolClock::now());
    std::uint64_t limit = left.count() > 0 ? static_cast<std::uint64_t>(left.count()) : 0;
    limit = std::min(limit, statement_timeout_ms_);
    if (limit == 0) {
      conn.abandon();
      return std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));
    }
    text = fmt::format("SET LOCAL statement_timeout = {}; SET CONSTRAINTS ALL IMMEDIATE; COMMIT", limit);
    deadline = *commit_deadline;
  }
  auto tag = pg_command_tag_until(conn, text, deadline);
  if (!tag) {
    if (commit_deadline) conn.abandon();
    return std::unexpected(command_error(tag.error(), statement));
  }
  if (committing && *tag != "COMMIT") return std::unexpected(rolled_back_instead());
  return {};
}

std::expected<void, ir::ExecError> PgTransaction::commit() {
  const bool was_open = std::exchange(open_, false);
  const auto commit_deadline = std::exchange(commit_deadline_, std::nullopt);
  if (std::exchange(pending_begin_, std::nullopt) || !was_open) return {};
  if (std::exchange(failed_, false)) {
    // A failed statement leaves the transaction unable to commit: end it and say so.
    (void)end_with("ROLLBACK", std::nullopt);
    return std::unexpected(rolled_back_instead());
  }
  return end_with("COMMIT", commit_deadline);
}

std::expected<void, ir::ExecError> PgTransaction::rollback() {
  const bool was_open = std::exchange(open_, false);
  commit_deadline_.reset();
  failed_ = false;
  if (std::exchange(pending_begin_, std::nullopt) || !was_open) return {};
  return end_with("ROLLBACK", std::nullopt);
}

}  // namespace vorel::postgres
