#pragma once
// The executing object of one database for one service: what the planner asks about a table and
// what the execution layer runs through. Design, for every backend that implements it:
//
// - A provider (`BackendProvider`) checks and opens a database; the opened database
//   (`OpenedDatabase`) owns its connections or store and binds each service that serves from it,
//   handing out one `Backend`. Everything a request does goes through that `Backend`; the
//   execution layer finds it by database name and never names a kind.
// - The operations come in three groups:
//   1. describing a table: `capabilities` (what the planner may push to it) and `table_facts`
//      (transactions, paging and row locking, read by the unit and group runners);
//   2. running: `run` starts one fragment (held input rows, context, optional transaction) and
//      returns its pull stream; `begin` opens a transaction; `with_session` runs a function on
//      one session of the backend;
//   3. whole groups, all optional: `run_group_statement` and `run_planned_group_statement` let a
//      backend run several simple members as one statement, `run_atomic_group` lets it run a
//      whole group its own way. A backend that does none of this declines, and the execution
//      layer runs the members one by one.
// - A SQL backend renders fragments into statements on pooled connections and its transaction
//   is a pooled connection inside BEGIN; the memory backend maps entity sets to in-memory tables
//   and runs fragments on the in-memory store, its transaction being a store transaction. Each
//   recognises its own transactions by their dynamic type and refuses others.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <vorel/backend/exec_context.hpp>
#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/fragment.hpp>
#include <vorel/planner/capabilities.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::backend {

using residual::Row;
using residual::RowItem;
using residual::RowStream;
using residual::Trailer;
using RowStreamPtr = std::unique_ptr<RowStream>;
/// The rows of one held binding handed to a fragment, with its source's count and expand counts.
using BoundInput = residual::RequestInput;

/// What the execution layer reads of one table.
struct TableFacts {
  struct Transactions {
    std::optional<IsolationLevel> isolation;  // the level a group on this table runs with
  };
  std::optional<Transactions> transactions;  // absent: the database has no transactions
  planner::CapabilitiesRef query;            // null: the backend does not know the table
  /// 0: the table cannot lock the rows it reads; 255: undeclared; else the backend's lock form.
  std::uint8_t row_lock = 255;

  static constexpr std::uint8_t no_row_lock = 0;
  static constexpr std::uint8_t undeclared_row_lock = 255;
};

/// An open transaction of one backend. Dropping it without commit or rollback is the backend's
/// business (the SQL backends roll back, the memory backend discards).
class Transaction {
 public:
  virtual ~Transaction() = default;
  [[nodiscard]] virtual std::expected<void, ir::ExecError> commit() = 0;
  [[nodiscard]] virtual std::expected<void, ir::ExecError> rollback() = 0;
};
using TransactionPtr = std::unique_ptr<Transaction>;

/// All rows of a read and its trailer.
struct DrainedResult {
  std::vector<Row> rows;
  Trailer trailer;
};

/// A parameter of an operation fed from the first output row of an earlier one.
struct BatchBinding {
  ir::SharedText column;
  ir::ParamId param{};
  std::uint32_t source = 0;  // index of the operation in its batch
};

/// An operation that runs code of its own instead of a plan (an engine call made by a script).
class BatchCallback {
 public:
  virtual ~BatchCallback() = default;
  /// Returns the database the operation writes to.
  [[nodiscard]] virtual ir::SharedText backend() const = 0;
  [[nodiscard]] virtual std::expected<DrainedResult, ir::ExecError> run(const ExecContext& ctx, std::uint32_t attempt) = 0;
};

/// One planned operation of a batch.
struct BatchOp {
  LockRequest lock;
  ir::FragmentGraph graph;
  std::vector<ir::SharedText> returning;  // output column names
  std::shared_ptr<BatchCallback> callback;
  std::shared_ptr<const ContextExtension> extension;
  bool requires_row = false;
  std::vector<BatchBinding> bindings;
};

/// The result of one operation.
struct OpResult {
  struct Done { DrainedResult result; };
  struct Failed { ir::ExecError error; };
  struct RolledBack { DrainedResult result; };
  struct NotRun {};
  std::variant<Done, Failed, RolledBack, NotRun> value = NotRun{};

  /// Returns the drained result of an operation that ran, committed or not, else null.
  [[nodiscard]] const DrainedResult* output() const noexcept;
  [[nodiscard]] const ir::ExecError* failure() const noexcept;
  [[nodiscard]] bool not_run() const noexcept { return std::holds_alternative<NotRun>(value); }
};

/// What a batch or an atomic group returns.
struct BatchOutcome {
  std::vector<OpResult> results;  // one per operation
  std::optional<ir::ExecError> error;  // the failure of the batch as a whole
  std::uint32_t attempts = 0;  // the attempt in which the group ended; 0 when none began
  bool committed = false;
};

/// Operations that commit or roll back together in one transaction of `backend`.
struct AtomicGroup {
  std::vector<BatchOp> operations;
  std::chrono::nanoseconds backoff{0};
  std::uint32_t attempts = 0;  // 0 counts as 1
  bool continue_on_error = false;
  bool always_roll_back = false;
  std::optional<IsolationLevel> isolation;
  ir::SharedText backend;
};

/// A member handed to a backend's group statement; bindings are relative to the first member.
struct GroupMember {
  const ir::Fragment* fragment = nullptr;
  std::vector<BatchBinding> bindings;
  std::vector<ir::SharedText> returning;
  bool requires_row = false;
};

/// Runs a whole atomic group with the execution layer's retries.
class GroupRunner {
 public:
  virtual ~GroupRunner() = default;
  [[nodiscard]] virtual BatchOutcome run_group(const AtomicGroup& group, const ExecContext& ctx) = 0;
};

/// The answer of a planned group statement: declined (the transaction handed back), results
/// with the backend's flag byte, or an error. The transaction is consumed unless handed back.
struct PlannedGroupAnswer {
  TransactionPtr handed_back;
  std::optional<std::vector<OpResult>> results;
  std::uint8_t flag = 0;
  std::optional<ir::ExecError> error;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Describing a table.
  /// Returns what the planner may push to this backend for the table, or the empty declaration.
  [[nodiscard]] virtual planner::CapabilitiesRef capabilities(const ir::SourceRef& table) const = 0;
  /// Returns the facts of a table; never fails (an unknown table has no query capabilities).
  [[nodiscard]] virtual std::shared_ptr<const TableFacts> table_facts(const ir::SourceRef& table) const = 0;

  // Running.
  /// Starts a fragment with its held inputs, inside `transaction` when one is given, and returns
  /// its row stream; a write yields its rows through it.
  [[nodiscard]] virtual std::expected<RowStreamPtr, ir::ExecError> run(const ir::Fragment& fragment,
                                                                       std::vector<BoundInput> inputs,
                                                                       const ExecContext& ctx,
                                                                       Transaction* transaction) const = 0;
  /// Opens a transaction; an absent level leaves the backend's default.
  [[nodiscard]] virtual std::expected<TransactionPtr, ir::ExecError> begin(const ExecContext& ctx,
                                                                           std::optional<IsolationLevel> level) const = 0;
  /// Runs `work` on one session of the backend; the default runs it at once.
  virtual void with_session(const std::function<void()>& work) const { work(); }

  // Whole groups.
  /// Runs consecutive simple members as one statement, or declines with nothing.
  [[nodiscard]] virtual std::expected<std::optional<std::vector<DrainedResult>>, ir::ExecError> run_group_statement(
      std::span<const GroupMember> members, const ExecContext& ctx, Transaction& transaction) const;
  /// Runs the last chunk of a planned group as one statement, consuming the transaction, or
  /// declines and hands it back (the default).
  [[nodiscard]] virtual PlannedGroupAnswer run_planned_group_statement(std::vector<GroupMember> members,
                                                                       const ExecContext& ctx,
                                                                       TransactionPtr transaction) const;
  /// Runs a whole atomic group; the default hands it to the execution layer's runner.
  [[nodiscard]] virtual BatchOutcome run_atomic_group(const AtomicGroup& group, GroupRunner& runner,
                                                      const ExecContext& ctx) const;
};

/// Finds the executing backend of a database by its name, or null.
class DatabaseLookup {
 public:
  virtual ~DatabaseLookup() = default;
  [[nodiscard]] virtual std::shared_ptr<const Backend> find(std::string_view database) const = 0;
};

}  // namespace vorel::backend
