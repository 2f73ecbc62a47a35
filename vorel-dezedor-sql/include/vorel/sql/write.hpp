#pragma once
// Write statements and their execution: chunked inserts, updates and deletes behind a locking
// read, upserts, and the rows each write recorded by table.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/sql/connection.hpp>
#include <vorel/sql/table.hpp>

namespace vorel::sql {

template <class T>
using ExecResult = std::expected<T, ir::ExecError>;
using Row = std::vector<ir::Value>;

/// One value of a row to write: its SQL form and, when it is a constant, the constant.
struct WriteCell {
  Statement value;
  std::optional<ir::Value> literal;
};

/// The columns of a write source and its rows of cells, cell i for column i.
struct SourceRows {
  std::vector<ir::SharedText> columns;
  std::vector<std::vector<WriteCell>> rows;
};

/// "INSERT INTO t (cols)" and the rows; the caller joins them and adds what follows.
struct InsertParts {
  Statement head;
  Statement source;
};

/// Builds the INSERT of `rows` into `table`: a VALUES list, a gated VALUES list, one array
/// parameter per column where the dialect takes arrays, or the dialect's insert of no column.
[[nodiscard]] ExecResult<InsertParts> insert_statement(const Dialect& dialect, const SqlTable& table,
                                                       std::span<const ir::SharedText> columns,
                                                       std::span<const std::vector<WriteCell>> rows,
                                                       const Statement* gate);

/// The limits a write honours.
struct WriteLimits {
  std::uint32_t max_insert_rows = 10000;  // `limits.max_insert_rows`
  std::uint64_t max_affected = 50000;     // rows an update or delete by filter may reach: `limits.residual_rows`
};

/// The rows written to one table, each holding the table's written columns in order.
struct TableWrites {
  TableRef table;
  std::vector<Row> inserted;
  std::vector<Row> updated;                    // as after the update
  std::vector<std::pair<Row, Row>> changes;    // before and after, for rows whose values changed
  std::vector<Row> deleted;
};

/// Written rows by table, sorted by table then database name, one entry a table.
class WrittenRows {
 public:
  TableWrites& entry(const TableRef& table);
  [[nodiscard]] const TableWrites* find(const TableRef& table) const noexcept;
  [[nodiscard]] const std::vector<TableWrites>& entries() const noexcept { return entries_; }

 private:
  std::vector<TableWrites> entries_;
};

/// Refuses an insert of more rows than the limit allows (exactly the limit passes).
[[nodiscard]] ExecResult<void> check_insert_size(std::size_t rows, std::uint32_t max_insert_rows);

/// The output columns of a table: the read forms of its scalar columns, in table order.
[[nodiscard]] ExecResult<std::vector<ReadColumn>> output_columns(const Dialect& dialect, const SqlTable& table,
                                                                 std::optional<std::string_view> qualifier);

/// Puts the property name in place of a generated alias ("column `c2`") in an evaluation or
/// backend error.
[[nodiscard]] ir::ExecError rename_write_column(ir::ExecError error, std::span<const ReadColumn> outputs);

/// Finalizes and runs a query whose columns are `columns`, finishing each stored value.
[[nodiscard]] ExecResult<std::vector<Row>> query_rows(SqlConnection& connection, const Statement& statement,
                                                      std::span<const ReadColumn> columns,
                                                      std::uint64_t max_rows = UINT64_MAX,
                                                      const ir::ExecError* too_many = nullptr);

struct InsertedRows {
  std::vector<Row> returned;  // in output-column order
  std::vector<Row> written;   // the written columns of each returned row
};

/// Inserts the rows in chunks that stay inside the dialect's bound-parameter budget, each
/// with a RETURNING list of the table's output columns.
[[nodiscard]] ExecResult<InsertedRows> run_insert_rows(SqlConnection& connection, const SqlTable& table,
                                                       const SourceRows& source);

/// The written columns of an output row, taken by name.
[[nodiscard]] ExecResult<Row> row_written_values(const SqlTable& table, std::span<const ReadColumn> outputs,
                                                 const Row& row);

/// A value with its type, read from each target row before a write.
struct TypedSql {
  Statement sql;
  ir::IrType type;
  const ReadColumn* stored = nullptr;  // a column read in its stored form, finished after decoding
};

/// An update or delete lowered to its target: the rows it selects, what is read from each
/// before the write, and the SET list of an update.
struct LoweredWrite {
  bool has_precondition = false;
  std::size_t precondition_index = 0;
  Statement key_predicate;
  bool key_selector = true;       // the predicate addresses one key; false for a filter
  std::vector<TypedSql> returned;  // written columns now, (update) after, then the verdict
  std::optional<Statement> set_list;
  bool weak_lock = false;
  std::vector<ir::SharedText> assigned;  // the properties the update assigns or increments
};

/// A row that an earlier locked read of the same transaction holds.
struct LockedRow {
  enum class Kind : std::uint8_t { empty, columns, whole };
  Kind kind = Kind::whole;
  std::vector<std::string> columns;  // the columns a `columns` record vouches for
  Row key;
  TableRef table;
};

/// The key items of a write selector: a property and its constant value (none when the value
/// is not a constant or an unbound parameter).
struct SelectorItem {
  ir::SharedText property;
  std::optional<ir::Value> value;
};

/// The written row of a write by constant key, when an earlier locked read of the transaction
/// holds that row and vouches for the write; otherwise none, and the write reads first.
[[nodiscard]] std::optional<Row> key_row_from_constants(const SqlTable& table, std::span<const SelectorItem> selector,
                                                        std::span<const LockedRow> locked, bool update,
                                                        std::span<const ir::SharedText> assigned);

[[nodiscard]] ExecResult<void> run_delete(SqlConnection& connection, const SqlTable& table, const LoweredWrite& lowered,
                                          const std::optional<Row>& known_row, const WriteLimits& limits,
                                          WrittenRows& written);

/// Runs an update; gives the output rows (in output-column order) when `want_output`.
[[nodiscard]] ExecResult<std::vector<Row>> run_update(SqlConnection& connection, const SqlTable& table,
                                                      const LoweredWrite& lowered, const std::optional<Row>& known_row,
                                                      bool want_output, const WriteLimits& limits,
                                                      WrittenRows& written);

/// Inserts each source row whose key matches no row and updates the one row it matches; gives
/// the output rows in source order.
[[nodiscard]] ExecResult<std::vector<Row>> run_upsert(SqlConnection& connection, const SqlTable& table,
                                                      const SourceRows& source, std::span<const std::string> key,
                                                      const WriteLimits& limits, WrittenRows& written);

/// Reads the output rows of written rows back by key, in batches that fit the parameter budget;
/// a written row that is not found gives no output row.
[[nodiscard]] ExecResult<std::vector<Row>> read_back_by_key(SqlConnection& connection, const SqlTable& table,
                                                            std::span<const Row> written_rows);

}  // namespace vorel::sql
