#include <vorel/postgres/pg_transaction.hpp>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <limits>

#include <vorel/postgres/pg_params.hpp>
#include <vorel/sql/decode.hpp>
#include <vorel/sql/error.hpp>
#include <vorel/sql/pg_text.hpp>

namespace vorel::postgres {
namespace {

// Room the client leaves the server to report its own statement timeout before giving up.
constexpr auto client_grace = std::chrono::seconds(2);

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

// The server reported nothing about the COMMIT (the connection ended, or the client gave up
// waiting): it may or may not have been applied, so nothing may run the writes again.
ir::ExecError in_doubt(std::string_view cause) {
  return ir::ExecError::ConnectionLost{ir::SharedText(fmt::format(
      "the connection ended while the transaction committed, so whether it was applied is unknown: {}", cause))};
}

ir::ExecError rolled_back_instead() {
  ir::DbFailure failure;
  failure.kind = ir::DbErrorKind::other;
  failure.statement = ir::DbStatement::commit;
  failure.message = ir::SharedText("the transaction was rolled back: a statement of it failed");
  return ir::ExecError::database(std::move(failure));
}

}  // namespace

bool commit_in_doubt(const GroupError& error) {
  // A server report names what failed, and the server skips everything after a failed statement
  // of a pipeline, COMMIT included; a handler's failure is followed by a ROLLBACK of our own. Any
  // other failure may have come after the server committed.
  if (error.kind == GroupError::Kind::handler_failed || error.kind == GroupError::Kind::deadline_expired) return false;
  return error.client_error && !error.client_error->sqlstate;
}

bool may_run_again_after_commit_failure(const ir::ExecError& error) {
  const ir::DbFailure* failure = error.db_failure();
  return failure != nullptr && failure->code.has_value();
}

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
      statement_timeout_ms_(statement_timeout_ms == 0 ? fallback_statement_timeout_ms : statement_timeout_ms),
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
  return begin_with(std::move(opening), false);
}

std::expected<void, ir::ExecError> PgTransaction::begin_read_only() {
  return begin_with("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", true);
}

std::expected<void, ir::ExecError> PgTransaction::begin_with(std::string opening, bool read_only) {
  // The settings are checked now, so a refusal comes from the begin and leaves nothing changed.
  auto diagnostics = RequestDiagnostics::current();
  if (auto prefix = begin_with_settings(opening, identity_, diagnostics, 1); !prefix) return std::unexpected(prefix.error());
  commit_deadline_.reset();
  diagnostics_ = std::move(diagnostics);
  pending_begin_ = std::move(opening);
  read_only_ = read_only;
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
  Deadline deadline = sql::saturating_deadline(sql::PoolClock::now(), std::chrono::milliseconds(timeout) + client_grace);
  if (deadline_ && *deadline_ + client_grace < deadline) deadline = *deadline_ + client_grace;
  return deadline;
}

std::expected<void, ir::ExecError> PgTransaction::run(std::span<GroupStatement> statements, bool custom_plan,
                                                      bool ends_open, bool reads) {
  auto timeout = timeout_ms();
  if (!timeout) return std::unexpected(timeout.error());
  std::vector<PrefixStatement> prefix;
  bool commit = ends_open && open_;
  if (!open_) {
    // Reads in a transaction of their own run read-only: their COMMIT can travel with them.
    auto own = begin_with_settings(reads ? "BEGIN READ ONLY" : "BEGIN", identity_, RequestDiagnostics::current(), *timeout);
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
  const bool read_only = open_ ? read_only_ : reads;
  prefix = with_custom_plans(std::move(prefix), custom_plan);
  auto outcome = run_group_retrying(connection_.get(), prefix, opens_transaction, commit, statements,
                                    group_deadline(*timeout), read_only);
  if (ends_open && open_) {
    open_ = false;  // the group ended the transaction, committed or rolled back
  } else if (!outcome && open_) {
    failed_ = true;
  }
  if (!outcome) {
    if (commit && !read_only && commit_in_doubt(outcome.error())) {
      connection_.get().abandon();
      return std::unexpected(in_doubt(outcome.error().client_error->text));
    }
    return std::unexpected(group_error_to_exec(outcome.error()));
  }
  return {};
}

std::string tracked_probe_text(std::string_view statement, std::size_t columns, std::uint64_t limit) {
  return fmt::format(
      "SELECT count(*), LEAST(COALESCE(sum(pg_catalog.octet_length(pg_catalog.row_to_json(limited)::text)::bigint + "
      "{}), 0), 9223372036854775807)::bigint FROM (SELECT original.* FROM ({}) original LIMIT {}) limited",
      columns * 64 + 32, statement, limit);
}

std::expected<void, ir::ExecError> PgTransaction::probe(const QueryItem& item,
                                                        std::span<const PrefixStatement> prefix) {
  auto& budget = *tracked_;
  const std::uint64_t limit = std::min<std::uint64_t>(budget.rows_left, 9223372036854775806ULL) + 1;
  const std::string text = tracked_probe_text(item.text, item.columns, limit);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> measured;
  GroupStatement statement{text, item.params, [&](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
                             const auto count = row.int_value(0);
                             const auto bytes = row.int_value(1);
                             if (!count || !bytes)
                               return std::unexpected(ir::ExecError(
                                   ir::ExecError::Internal{ir::SharedText("unreadable tracked result size")}));
                             measured.emplace(static_cast<std::uint64_t>(*count),
                                              *bytes < 0 ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(*bytes));
                             return RowAnswer::proceed;
                           }};
  std::uint64_t rows = 0;
  auto ran = run_statement_group(connection_.get(), prefix, false, std::span(&statement, 1), rows, budget.deadline);
  if (!ran) {
    failed_ = true;
    return std::unexpected(group_error_to_exec(ran.error()));
  }
  if (!measured)
    return std::unexpected(ir::ExecError(ir::ExecError::Internal{ir::SharedText("missing tracked result size")}));
  if (measured->first > budget.rows_left)
    return std::unexpected(ir::ExecError(ir::ExecError::QueryTooExpensive{ir::SharedText("tracked result rows")}));
  if (measured->second == 9223372036854775807ULL || measured->second > budget.bytes_left)
    return std::unexpected(ir::ExecError(ir::ExecError::QueryTooExpensive{ir::SharedText("tracked result bytes")}));
  budget.rows_left -= measured->first;
  budget.bytes_left -= measured->second;
  return {};
}

std::expected<void, ir::ExecError> PgTransaction::run_tracked(std::span<QueryItem> items,
                                                              std::span<GroupStatement> statements, bool ends_open) {
  // A tracked read is a snapshot opened for it: its opening goes out with the first probe, and
  // every statement runs under the read's own deadline, never a second time.
  std::vector<PrefixStatement> prefix;
  if (open_ && pending_begin_) {
    auto timeout = timeout_ms();
    if (!timeout) return std::unexpected(timeout.error());
    auto opening = begin_with_settings(*pending_begin_, identity_, diagnostics_, *timeout);
    if (!opening) return std::unexpected(opening.error());
    prefix = std::move(*opening);
    pending_begin_.reset();
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto probed = probe(items[i], i == 0 ? std::span<const PrefixStatement>(prefix) : std::span<const PrefixStatement>());
    if (!probed) return probed;
  }
  const bool commit = ends_open && open_;
  std::uint64_t rows = 0;
  auto outcome = run_statement_group(connection_.get(), {}, commit, statements, rows, tracked_->deadline);
  if (commit) open_ = false;
  if (!outcome) {
    if (open_) failed_ = true;
    return std::unexpected(group_error_to_exec(outcome.error()));
  }
  return {};
}

std::expected<std::uint64_t, ir::ExecError> PgTransaction::execute(std::string_view text, std::vector<TextParam> params,
                                                                   bool custom_plan) {
  if (tracked_)
    return std::unexpected(
        ir::ExecError(ir::ExecError::Unsupported{ir::SharedText("change tracking requires a read-only fragment")}));
  GroupStatement statement{text, std::move(params), {}, std::nullopt};
  if (auto ran = run(std::span(&statement, 1), custom_plan, false, false); !ran) return std::unexpected(ran.error());
  return statement.rows_affected.value_or(0);
}

std::expected<std::uint64_t, ir::ExecError> PgTransaction::execute_values(std::string_view text,
                                                                          std::span<const ir::Value> values,
                                                                          bool custom_plan) {
  auto params = pg_text_params(values);
  if (!params) return std::unexpected(params.error());
  return execute(text, std::move(*params), custom_plan);
}

std::expected<void, ir::ExecError> PgTransaction::query(std::span<QueryItem> items) { return query_batch(items, false); }

const sql::Dialect& PgTransaction::dialect() const noexcept { return sql::postgres_dialect(); }

namespace {

// Decodes each row into the column types and hands it to the sink; `buffer` is the text buffer
// every column of the statement reuses.
RowHandler decoding_handler(std::span<const ir::IrType> columns, const sql::RowSink& sink, std::string& buffer) {
  return [columns, &sink, &buffer](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
    static const ir::IrType unread = ir::IrType::null();
    std::vector<ir::Value> values;
    values.reserve(static_cast<std::size_t>(row.columns()));
    for (int i = 0; i < row.columns(); ++i) {
      const auto index = static_cast<std::size_t>(i);
      const ir::IrType& type = index < columns.size() ? columns[index] : unread;
      auto text = sql::pg_value_text(row.type(i),
                                     row.is_null(i) ? std::nullopt : std::optional<std::string_view>(row.bytes(i)),
                                     index, buffer);
      if (!text) return std::unexpected(std::move(text.error()));
      auto value = sql::decode_text_value(type, *text);
      if (!value) {
        return std::unexpected(sql::with_column_context(sql::to_exec_error(std::move(value.error())), row.name(i)));
      }
      values.push_back(std::move(*value));
    }
    if (auto taken = sink(std::move(values)); !taken) return std::unexpected(std::move(taken.error()));
    return RowAnswer::proceed;
  };
}

}  // namespace

std::expected<void, ir::ExecError> PgTransaction::query(const sql::BoundStatement& statement,
                                                        std::span<const ir::IrType> columns, const sql::RowSink& sink) {
  std::string buffer;
  BoundQuery item{&statement, decoding_handler(columns, sink, buffer), columns.size()};
  return query_bound(std::span(&item, 1), false, true);
}

std::expected<void, ir::ExecError> PgTransaction::query_many(std::span<const sql::QueryEntry> entries, bool snapshot) {
  std::string buffer;
  std::vector<BoundQuery> items;
  items.reserve(entries.size());
  for (const sql::QueryEntry& entry : entries) {
    items.push_back(BoundQuery{&entry.statement, decoding_handler(entry.columns, entry.sink, buffer), entry.columns.size()});
  }
  if (open_ || !snapshot) return query_bound(items, false, true);
  // One read snapshot opened for the call: it travels with the statements and ends after them.
  if (auto begun = begin_read_only(); !begun) return begun;
  return query_bound(items, true, true);
}

std::expected<std::uint64_t, ir::ExecError> PgTransaction::execute(const sql::BoundStatement& statement) {
  return execute_bound(statement);
}

std::expected<std::uint64_t, ir::ExecError> PgTransaction::execute_bound(const sql::BoundStatement& statement) {
  return execute_values(statement.sql, statement.params, statement.marked);
}

std::expected<void, ir::ExecError> PgTransaction::query_bound(std::span<BoundQuery> items, bool ends_transaction,
                                                              bool reads) {
  std::vector<QueryItem> converted;
  converted.reserve(items.size());
  for (auto& item : items) {
    auto params = pg_text_params(item.statement->params);
    if (!params) return std::unexpected(params.error());
    converted.push_back(QueryItem{item.statement->sql, std::move(*params), item.handler, item.statement->marked,
                                  item.columns});
  }
  return batch(converted, ends_transaction, reads);
}

std::expected<void, ir::ExecError> PgTransaction::query_batch(std::span<QueryItem> items, bool ends_transaction) {
  return batch(items, ends_transaction, false);
}

std::expected<void, ir::ExecError> PgTransaction::batch(std::span<QueryItem> items, bool ends_transaction, bool reads) {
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
  if (tracked_) return run_tracked(items, statements, ends_transaction);
  return run(statements, custom_plan, ends_transaction, reads);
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
    if (committing && (!tag.error().error || !tag.error().error->sqlstate)) {
      conn.abandon();
      if (!tag.error().error) return std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));
      return std::unexpected(in_doubt(tag.error().error->text));
    }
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

std::uint64_t statement_timeout_ms_for(std::string_view database, const PgRequestIdentity& request) {
  const auto found = request.statement_timeouts.find(database);
  const auto timeout = found != request.statement_timeouts.end() ? found->second : request.default_statement_timeout;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::unique_ptr<PgTransaction> make_pg_transaction(PgPooled connection, std::string_view database,
                                                   const PgRequestIdentity& request, std::optional<Deadline> deadline) {
  SessionIdentity identity{request.user.value_or(""),
                           roles_json(std::vector<std::string>(request.roles.begin(), request.roles.end())),
                           request.issuer.value_or("")};
  return std::make_unique<PgTransaction>(std::move(connection), std::move(identity),
                                         statement_timeout_ms_for(database, request), deadline);
}

}  // namespace vorel::postgres
