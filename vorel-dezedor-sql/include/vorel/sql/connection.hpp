#pragma once
// The database connection that statements run on, as the statement executors see it.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/sql/dialect.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::sql {

/// Receives each decoded row; an error stops the statement and is what `query` returns.
using RowSink = std::function<std::expected<void, ir::ExecError>(std::vector<ir::Value>&& row)>;

/// Runs finished statements. The connection decodes each column of a returned row as the given
/// type; the caller owns the connection and its transaction.
class StatementRunner {
 public:
  virtual ~StatementRunner() = default;
  [[nodiscard]] virtual std::expected<void, ir::ExecError> query(const BoundStatement& statement,
                                                                 std::span<const ir::IrType> columns,
                                                                 const RowSink& sink) = 0;
  /// Runs a statement that returns no rows; gives the number of rows it affected.
  [[nodiscard]] virtual std::expected<std::uint64_t, ir::ExecError> execute(const BoundStatement& statement) = 0;
};

/// One statement of a `query_many` call: the finalized statement, its column types and its sink.
struct QueryEntry {
  const BoundStatement& statement;
  std::span<const ir::IrType> columns;
  const RowSink& sink;
};

class SqlConnection : public StatementRunner {
 public:
  [[nodiscard]] virtual const Dialect& dialect() const noexcept = 0;
  /// Runs the statements in order so that they see one state of the database; the first failure
  /// ends the call and the statements after it do not run. `snapshot` asks the connection to
  /// keep them in one read snapshot where it has no open transaction. This default runs them one
  /// after another with `query`, for connections whose statements already share a state.
  [[nodiscard]] virtual std::expected<void, ir::ExecError> query_many(std::span<const QueryEntry> entries,
                                                                      bool snapshot);
};

/// What the statement executors may use of a dialect.
struct ExecCaps {
  bool insert_arrays = false;   // multi-row inserts through one array parameter per column
  bool returning = false;       // UPDATE and DELETE take a RETURNING clause
  bool locks_rows = false;      // SELECT ... FOR UPDATE locks the rows it reads
  bool probe_from_dual = false; // a SELECT without a table reads FROM DUAL
  bool text_transport = false;  // the locking read casts every item to text
  bool lock_suffix_on_read = false;  // a read of one table alone may carry the lock suffix
  bool cte_writes = false;      // writes inside common table expressions
  bool divby = false;           // integer division of decimals and doubles renders
};

/// The capabilities of one of the built-in dialects; none for any other dialect.
[[nodiscard]] ExecCaps exec_caps(const Dialect& dialect) noexcept;

}  // namespace vorel::sql
