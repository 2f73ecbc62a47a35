#pragma once
// A request's PostgreSQL transaction on one checked-out connection. Begin sends nothing: the
// opening text and the transaction-local settings travel in front of the first statement group.
// A call outside a begun transaction is a transaction of its own: BEGIN with the settings, the
// statements and COMMIT, in one pipeline.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/postgres/pg_group.hpp>
#include <vorel/postgres/pg_pool.hpp>
#include <vorel/postgres/pg_settings.hpp>
#include <vorel/sql/connection.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::postgres {

enum class IsolationLevel : std::uint8_t { none, read_uncommitted, read_committed, repeatable_read, snapshot, serializable };

/// The SQL words of a level, or the unsupported error "isolation level {name}".
[[nodiscard]] std::expected<std::string_view, ir::ExecError> isolation_level_sql(IsolationLevel level);

/// Whether a failed group that carried a COMMIT may have committed all the same: the connection
/// failed without the server reporting which statement failed.
[[nodiscard]] bool commit_in_doubt(const GroupError& error);

/// Whether writes whose COMMIT failed with `error` may run again: only when the server reported
/// the failure with its SQLSTATE (the transaction then did not commit). A lost connection or a
/// deadline during COMMIT leaves the outcome unknown and is answered as it is.
[[nodiscard]] bool may_run_again_after_commit_failure(const ir::ExecError& error);

/// One statement of a query: its rows go to the handler.
struct QueryItem {
  std::string_view text;
  std::vector<TextParam> params;
  RowHandler handler;
  bool custom_plan = false;
  std::size_t columns = 0;  // the number of result columns (sizes a tracked read's estimate)
};

/// One rendered statement of a query, with the handler of its rows and its column count.
struct BoundQuery {
  const sql::BoundStatement* statement = nullptr;
  RowHandler handler;
  std::size_t columns = 0;
};

/// The budgets of a tracked read: the rows and estimated response bytes it may still return, and
/// the deadline every statement of it runs under. Both budgets only shrink.
struct TrackedBudget {
  std::uint64_t rows_left = 0;
  std::uint64_t bytes_left = 0;
  Deadline deadline{};
};

/// The text that counts a statement's rows (up to `limit`) and estimates their response bytes:
/// each row's JSON length plus 64 bytes per column plus 32.
[[nodiscard]] std::string tracked_probe_text(std::string_view statement, std::size_t columns, std::uint64_t limit);

/// The statement timeout used when the request names none: the server is never left without one.
inline constexpr std::uint64_t fallback_statement_timeout_ms = 300'000;

/// The connection the SQL statement builders and runners see: rendered statements with their
/// parameters, rows decoded into values of the expected column types.
class PgTransaction final : public sql::SqlConnection {
 public:
  /// `statement_timeout_ms` 0 stands for the fallback limit; `deadline` is the request's, if any:
  /// every statement is then bounded by the time left as well.
  PgTransaction(PgPooled connection, SessionIdentity identity, std::uint64_t statement_timeout_ms,
                std::optional<Deadline> deadline = std::nullopt);
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;
  /// Rolls back what is still open on the server; a failed rollback keeps the connection out of
  /// the pool.
  ~PgTransaction() override;

  [[nodiscard]] const sql::Dialect& dialect() const noexcept override;
  /// Runs the statement (outside a begun transaction: in a read-only one of its own, committed in
  /// the same exchange); each row arrives in binary form and is decoded into the column types
  /// (a column past them reads as null).
  [[nodiscard]] std::expected<void, ir::ExecError> query(const sql::BoundStatement& statement,
                                                         std::span<const ir::IrType> columns,
                                                         const sql::RowSink& sink) override;
  [[nodiscard]] std::expected<std::uint64_t, ir::ExecError> execute(const sql::BoundStatement& statement) override;
  /// Runs the statements in one exchange: inside the open transaction, else in a transaction of
  /// their own, a read-only snapshot with `snapshot`.
  [[nodiscard]] std::expected<void, ir::ExecError> query_many(std::span<const sql::QueryEntry> entries,
                                                              bool snapshot) override;

  [[nodiscard]] std::expected<void, ir::ExecError> begin(std::optional<IsolationLevel> level = std::nullopt);
  [[nodiscard]] std::expected<void, ir::ExecError> begin_read_only();
  /// Commits; a transaction in which a statement failed is rolled back and reported as failed.
  [[nodiscard]] std::expected<void, ir::ExecError> commit();
  [[nodiscard]] std::expected<void, ir::ExecError> rollback();

  /// Runs a statement whose rows are not needed; returns the rows it affected.
  [[nodiscard]] std::expected<std::uint64_t, ir::ExecError> execute(std::string_view text,
                                                                    std::vector<TextParam> params,
                                                                    bool custom_plan = false);
  /// Runs the items in one group; rows reach their handlers while the call runs.
  [[nodiscard]] std::expected<void, ir::ExecError> query(std::span<QueryItem> items);
  /// Like `query`; with `ends_transaction` the open transaction commits in the same exchange once
  /// every row was taken, and a later commit or rollback sends nothing.
  [[nodiscard]] std::expected<void, ir::ExecError> query_batch(std::span<QueryItem> items, bool ends_transaction);
  /// Converts the values to parameters first; nothing is sent when one cannot be converted.
  [[nodiscard]] std::expected<std::uint64_t, ir::ExecError> execute_values(std::string_view text,
                                                                           std::span<const ir::Value> values,
                                                                           bool custom_plan = false);

  /// Runs a statement rendered by the SQL library; its parameters are converted first.
  [[nodiscard]] std::expected<std::uint64_t, ir::ExecError> execute_bound(const sql::BoundStatement& statement);
  /// Runs rendered statements as one group; every parameter is converted before anything is sent.
  /// With `reads`, statements outside a begun transaction run in a read-only one of their own.
  [[nodiscard]] std::expected<void, ir::ExecError> query_bound(std::span<BoundQuery> items, bool ends_transaction,
                                                               bool reads = false);

  /// Makes the transaction a tracked read: every query is first measured against the budgets, and
  /// statements that write are refused.
  void set_tracked(TrackedBudget budget) { tracked_ = budget; }
  [[nodiscard]] const std::optional<TrackedBudget>& tracked() const noexcept { return tracked_; }

  /// Bounds the COMMIT of the open transaction by `deadline`.
  void set_commit_deadline(Deadline deadline) { commit_deadline_ = deadline; }

  [[nodiscard]] bool is_open() const noexcept { return open_; }
  [[nodiscard]] PgConn& connection() noexcept { return connection_.get(); }

 private:
  std::expected<void, ir::ExecError> begin_with(std::string opening, bool read_only);
  std::expected<void, ir::ExecError> batch(std::span<QueryItem> items, bool ends_transaction, bool reads);
  [[nodiscard]] std::expected<std::uint64_t, ir::ExecError> timeout_ms() const;
  [[nodiscard]] Deadline group_deadline(std::uint64_t timeout_ms) const;
  std::expected<void, ir::ExecError> run(std::span<GroupStatement> statements, bool custom_plan, bool ends_open,
                                         bool reads);
  std::expected<void, ir::ExecError> run_tracked(std::span<QueryItem> items, std::span<GroupStatement> statements,
                                                 bool ends_open);
  std::expected<void, ir::ExecError> probe(const QueryItem& item, std::span<const PrefixStatement> prefix);
  std::expected<void, ir::ExecError> end_with(std::string_view command, std::optional<Deadline> commit_deadline);

  PgPooled connection_;
  SessionIdentity identity_;
  std::uint64_t statement_timeout_ms_;
  std::optional<Deadline> deadline_;
  std::optional<Deadline> commit_deadline_;
  std::optional<std::string> pending_begin_;  // the opening text not sent yet
  RequestDiagnostics diagnostics_;            // captured at begin
  std::optional<TrackedBudget> tracked_;
  bool open_ = false;
  bool read_only_ = false;  // the open transaction was begun read-only
  bool failed_ = false;  // a statement of the open transaction failed: it can only roll back
};

/// What a request tells its database transactions: statement timeouts by database name with a
/// default, and the caller's identity.
struct PgRequestIdentity {
  std::map<std::string, std::chrono::nanoseconds, std::less<>> statement_timeouts;
  std::chrono::nanoseconds default_statement_timeout{0};
  std::optional<std::string> user;
  std::set<std::string> roles;
  std::optional<std::string> issuer;
};

/// The request's statement timeout for a database in whole milliseconds (fractions dropped): its
/// own entry, else the default.
[[nodiscard]] std::uint64_t statement_timeout_ms_for(std::string_view database, const PgRequestIdentity& request);

/// Builds the transaction of a request on a checked-out connection; sends nothing.
[[nodiscard]] std::unique_ptr<PgTransaction> make_pg_transaction(PgPooled connection, std::string_view database,
                                                                 const PgRequestIdentity& request,
                                                                 std::optional<Deadline> deadline = std::nullopt);

}  // namespace vorel::postgres
