#pragma once
// Runs plan fragments on a SQL database, for every SQL backend alike. A backend supplies its
// connections through a `ConnectionSource` and describes the tables it serves; the runner does
// the rest:
//
// - inside a transaction the caller holds, a fragment runs at once on that transaction's
//   connection and its rows are collected;
// - outside a transaction, a fragment whose root writes runs in a write transaction of its own,
//   committed before the call returns (rolled back when it fails);
// - a plain read is handed to a "sql-read" worker, which runs it (in a read snapshot when it
//   takes more than one statement) and sends its rows back in batches of 64 over a channel of at
//   most 4 batches; the caller pulls them as a `residual::RowStream`.
//
// `SqlBackend` is the execution layer's `backend::Backend` over these operations.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/backend/backend.hpp>
#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/fragment.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/residual/row.hpp>
#include <vorel/sql/backend_core.hpp>
#include <vorel/sql/connection.hpp>
#include <vorel/sql/lower.hpp>
#include <vorel/sql/table.hpp>
#include <vorel/sql/lower_write.hpp>

namespace vorel::sql {

/// A checked-out connection with its transaction control. Destroying it gives it back to its
/// pool, rolling back first when a transaction is still open.
class SessionConnection : public SqlConnection {
 public:
  /// Opens a read snapshot: the statements until commit or rollback see one state.
  [[nodiscard]] virtual std::expected<void, ir::ExecError> begin_read() = 0;
  /// Opens a write transaction; an absent level leaves the database's default.
  [[nodiscard]] virtual std::expected<void, ir::ExecError> begin_write(std::optional<backend::IsolationLevel> level) = 0;
  [[nodiscard]] virtual std::expected<void, ir::ExecError> commit() = 0;
  [[nodiscard]] virtual std::expected<void, ir::ExecError> rollback() = 0;
};
using SessionConnectionPtr = std::unique_ptr<SessionConnection>;

/// Where a session's connections come from: one pool of one database.
class ConnectionSource {
 public:
  virtual ~ConnectionSource() = default;
  /// Checks a connection out; each of its statements may run for the request's statement time
  /// limit (`ctx.time_budget`), or the database's own limit when the request sets none.
  [[nodiscard]] virtual std::expected<SessionConnectionPtr, ir::ExecError> checkout(const backend::ExecContext& ctx) const = 0;
};

/// One table a session serves: the name the service's plans read it by, and the table.
struct SessionTable {
  ir::SourceRef set;
  SqlTable table;                  // `reference` names the set, so written rows name it too
  std::vector<bool> nullable;  // per column of `table`; a missing entry is nullable
};

/// The tables of one session, answering plan validation, the lowering and the write runner.
class SessionTables final : public ir::SchemaSource, public TableLookup {
 public:
  explicit SessionTables(std::vector<SessionTable> tables);

  [[nodiscard]] std::optional<ir::SetColumns> entity_set(const ir::SourceRef& set) override;
  [[nodiscard]] std::shared_ptr<const TableInfo> table(const ir::SourceRef& ref, const ExecFacts& facts) override;
  /// The write runner's view of a table, or null.
  [[nodiscard]] std::shared_ptr<const SqlTable> sql_table(const ir::SourceRef& ref) const;
  [[nodiscard]] TableResolver resolver() const;
  /// The sets served, in the order given.
  [[nodiscard]] std::vector<ir::SourceRef> sets() const;
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    ir::SourceRef set;
    std::shared_ptr<const SqlTable> table;
    std::shared_ptr<const TableInfo> info;
    ir::SetColumns columns;
  };
  [[nodiscard]] const Entry* find(const ir::SourceRef& ref) const noexcept;
  std::vector<Entry> entries_;
  struct SetLess {
    bool operator()(const ir::SourceRef& a, const ir::SourceRef& b) const noexcept;
  };
  std::map<ir::SourceRef, std::size_t, SetLess> by_set_;  // to the entry of the first table given for it
};

/// Everything a fragment run needs of one database for one service; shared, read-only.
struct SqlSession {
  std::shared_ptr<const SqlBackendCore> core;
  LowerTarget target;  // the core's dialect and collation names
  std::shared_ptr<SessionTables> tables;  // answers lookups only; safe to share between threads
  std::shared_ptr<const ConnectionSource> source;
  ir::SharedText database;  // the database's name, as fragments name it
  /// The lock form the tables declare to the execution layer: reads inside a transaction of
  /// this database hold what they read until it ends.
  std::uint8_t row_lock = 1;
  /// The isolation a write group on these tables asks for; none leaves the execution layer's.
  std::optional<backend::IsolationLevel> isolation;

  /// A session over `core`'s dialect and collations; its remaining fields are for the caller
  /// to set before sharing it.
  [[nodiscard]] static std::shared_ptr<SqlSession> make(std::shared_ptr<const SqlBackendCore> core,
                                                              std::vector<SessionTable> tables,
                                                              std::shared_ptr<const ConnectionSource> source,
                                                              ir::SharedText database);
};

/// What a database error of a fragment is filled in with: the database, the table the plan
/// starts from (the written table of a write) and what the fragment does.
struct ReadErrorContext {
  ir::SharedText backend;
  std::optional<ir::SharedText> source;
  ir::DbStatement operation = ir::DbStatement::select;
};

/// The context of a fragment: its database, source table and operation.
[[nodiscard]] ReadErrorContext read_error_context(const ir::Fragment& fragment);
/// Fills what a database error lacks from the context (the database, the operation); other
/// errors pass unchanged.
[[nodiscard]] ir::ExecError attach_error_context(ir::ExecError error, const ReadErrorContext& context);
/// A database error of a fragment as its caller sees it: the context attached, and the entity
/// set named only when the database named the source's own table (schema and name); any
/// entity set the error carried before is dropped.
[[nodiscard]] ir::ExecError fragment_error(const SqlSession& session, ir::ExecError error, const ReadErrorContext& context);

/// The collected outcome of a fragment.
struct ReadResult {
  std::vector<Row> rows;
  residual::Trailer trailer;
};

/// A transaction of a SQL database: one connection inside BEGIN, and the rows its locked reads
/// pinned. Dropping it without commit or rollback rolls back.
class SqlTransaction final : public backend::Transaction {
 public:
  SqlTransaction(SessionConnectionPtr connection, const ConnectionSource* owner)
      : connection_(std::move(connection)), owner_(owner) {}
  ~SqlTransaction() override;

  [[nodiscard]] std::expected<void, ir::ExecError> commit() override;
  [[nodiscard]] std::expected<void, ir::ExecError> rollback() override;

  /// The connection, or null once the transaction has ended.
  [[nodiscard]] SessionConnection* connection() noexcept { return connection_.get(); }
  [[nodiscard]] std::vector<LockedRow>& locked_rows() noexcept { return locked_; }
  /// The source whose connection this is; a session refuses another source's transaction.
  [[nodiscard]] const ConnectionSource* owner() const noexcept { return owner_; }

 private:
  SessionConnectionPtr connection_;
  const ConnectionSource* owner_ = nullptr;
  std::vector<LockedRow> locked_;
};

/// Opens a unit transaction on a fresh connection of the session.
[[nodiscard]] std::expected<backend::TransactionPtr, ir::ExecError> begin_sql_transaction(
    const SqlSession& session, const backend::ExecContext& ctx, std::optional<backend::IsolationLevel> level);

/// Runs one fragment where it belongs (see the top of this file) and returns its rows.
[[nodiscard]] std::expected<backend::RowStreamPtr, ir::ExecError> start_sql_read(
    std::shared_ptr<const SqlSession> session, const ir::Fragment& fragment, std::vector<backend::BoundInput> inputs,
    const backend::ExecContext& ctx, backend::Transaction* transaction);

/// Runs one fragment on `connection` and collects its rows; opens and ends no transaction.
/// A locked read appends the row it pins to `locked`.
[[nodiscard]] std::expected<ReadResult, ir::ExecError> run_sql_read(const SqlSession& session, SqlConnection& connection,
                                                                    std::vector<LockedRow>& locked,
                                                                    const ir::Fragment& fragment,
                                                                    std::span<const backend::BoundInput> inputs,
                                                                    const backend::ExecContext& ctx);

struct BatchChannel;

/// A plain read handed to a worker: it owns copies of everything it reads and the connection.
/// Counts a read as running for the thread that started it, until the read has sent its last
/// rows or is dropped unrun.
class RunningRead {
 public:
  /// Counts a new read of the calling thread.
  [[nodiscard]] static RunningRead start();
  /// Returns whether a read the calling thread started is still running.
  [[nodiscard]] static bool any_of_this_thread() noexcept;

  RunningRead() = default;
  RunningRead(RunningRead&& other) noexcept : count_(std::move(other.count_)) {}
  RunningRead& operator=(RunningRead&& other) noexcept;
  ~RunningRead();

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

struct ReadJob {
  std::shared_ptr<const SqlSession> session;
  ir::Fragment fragment;
  std::vector<backend::BoundInput> inputs;
  backend::ExecContext ctx;
  SessionConnectionPtr connection;
  ReadErrorContext error_context;
  std::shared_ptr<BatchChannel> channel;
  RunningRead running;
};

/// Runs a plain read on its worker: validates and lowers it, opens a snapshot when it takes more
/// than one statement, sends its rows in batches of 64, gives the connection back, and ends the
/// stream with the trailer or the error.
void run_read_job(ReadJob job);

/// Rows per batch, and batches the channel holds before the worker waits.
inline constexpr std::size_t read_batch_rows = 64;
inline constexpr std::size_t read_channel_batches = 4;

/// The execution layer's backend over a session: capabilities and facts per table, fragment
/// runs and unit transactions. Whole groups are declined and run member by member.
class SqlBackend : public backend::Backend {
 public:
  explicit SqlBackend(std::shared_ptr<const SqlSession> session);

  [[nodiscard]] planner::CapabilitiesRef capabilities(const ir::SourceRef& table) const override;
  [[nodiscard]] std::shared_ptr<const backend::TableFacts> table_facts(const ir::SourceRef& table) const override;
  [[nodiscard]] std::expected<backend::RowStreamPtr, ir::ExecError> run(const ir::Fragment& fragment,
                                                                        std::vector<backend::BoundInput> inputs,
                                                                        const backend::ExecContext& ctx,
                                                                        backend::Transaction* transaction) const override;
  [[nodiscard]] std::expected<backend::TransactionPtr, ir::ExecError> begin(
      const backend::ExecContext& ctx, std::optional<backend::IsolationLevel> level) const override;

  [[nodiscard]] const std::shared_ptr<const SqlSession>& session() const noexcept { return session_; }

 private:
  std::shared_ptr<const SqlSession> session_;
  // Built once per table when the backend is made, by the set's name.
  std::map<std::string, std::shared_ptr<const backend::TableFacts>, std::less<>> facts_;
};

}  // namespace vorel::sql
