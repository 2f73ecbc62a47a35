// One lowered read on a connection: its row lock, its walk checks, its rows and its count.
#include <vorel/sql/row_shape.hpp>
#include <vorel/sql/run_read.hpp>

namespace vorel::sql {
namespace {

using Count = std::optional<std::int64_t>;

ir::ExecError count_statement_missing() { return ir::ExecError::Internal{ir::SharedText("count statement missing")}; }

const std::vector<ir::IrType>& count_columns() {
  static const std::vector<ir::IrType> columns{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64))};
  return columns;
}

// The count statement's one row: its first cell when it is an Int64.
RowSink count_probe(Count& count) {
  return [&count](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
    if (!row.empty()) {
      if (const auto* n = row.front().get_if<std::int64_t>()) count = *n;
    }
    return {};
  };
}

std::expected<void, ir::ExecError> run_count_alone(SqlConnection& connection, const std::optional<Statement>& count,
                                                   Count& out) {
  if (!count) return std::unexpected(count_statement_missing());
  auto bound = finalize_for_connection(connection, *count);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return connection.query(*bound, count_columns(), count_probe(out));
}

}  // namespace

std::expected<Count, ir::ExecError> run_lowered_read(SqlConnection& connection, const std::optional<LockStatement>& lock,
                                                     const LoweredRead& read, const std::optional<Statement>& count,
                                                     std::vector<CountSlot>& counts, bool snapshot,
                                                     const RowSink& sink) {
  // A read whose page is known empty runs no rows statement. A count the rows do not carry comes
  // from the count statement.
  const bool rows_unneeded = read.known_empty;
  const bool count_in_rows = read.count_index.has_value() && !rows_unneeded;
  const bool count_statement = read.count_separately || (read.count.has_value() && !count_in_rows);
  const bool lock_alone =
      !read.traverse_checks.empty() || count_statement || rows_unneeded || count_in_rows;

  bool lock_spent = !lock.has_value();
  if (lock && lock_alone) {
    auto locked = query_rows(connection, lock->statement, lock->types);
    if (!locked) return std::unexpected(std::move(locked.error()));
    lock_spent = true;
  }
  if (auto guarded = run_hierarchy_guards(connection, read.traverse_checks); !guarded) {
    return std::unexpected(std::move(guarded.error()));
  }
  auto rows_statement = finalize_for_connection(connection, read.rows);
  if (!rows_statement) return std::unexpected(std::move(rows_statement.error()));
  const auto columns = read_column_types(read.shapes, count_in_rows ? read.count_index : std::nullopt,
                                         read.column_count);

  Count found;
  bool seen_row = false;
  std::uint64_t row_index = 0;
  std::uint64_t allowance = read.nested_limit;
  const Dialect& dialect = connection.dialect();
  const RowSink rows_sink = [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
    seen_row = true;
    if (count_in_rows && !found && *read.count_index < row.size()) {
      if (const auto* n = row[*read.count_index].get_if<std::int64_t>()) found = *n;
    }
    auto shaped = shape_flat_row(read.shapes, row, row_index, &dialect, counts, allowance);
    if (!shaped) return std::unexpected(std::move(shaped.error()));
    ++row_index;
    return sink(std::move(*shaped));
  };
  auto renamed = [&](ir::ExecError error) { return std::unexpected(rename_read_column(std::move(error), read.shapes)); };

  if (!lock_spent) {
    auto lock_statement = finalize_for_connection(connection, lock->statement);
    if (!lock_statement) return std::unexpected(std::move(lock_statement.error()));
    const RowSink discard = [](std::vector<ir::Value>&&) -> std::expected<void, ir::ExecError> { return {}; };
    const QueryEntry entries[] = {{*lock_statement, lock->types, discard}, {*rows_statement, columns, rows_sink}};
    if (auto done = connection.query_many(entries, false); !done) return renamed(std::move(done.error()));
    return Count();
  }
  if (count_statement && !rows_unneeded) {
    if (!count) return std::unexpected(count_statement_missing());
    auto count_bound = finalize_for_connection(connection, *count);
    if (!count_bound) return std::unexpected(std::move(count_bound.error()));
    const auto probe = count_probe(found);
    const QueryEntry entries[] = {{*rows_statement, columns, rows_sink}, {*count_bound, count_columns(), probe}};
    if (auto done = connection.query_many(entries, snapshot); !done) return renamed(std::move(done.error()));
    return found;
  }
  if (!rows_unneeded) {
    if (auto done = connection.query(*rows_statement, columns, rows_sink); !done) return renamed(std::move(done.error()));
  }
  if (count_in_rows && !seen_row) {
    if (auto done = run_count_alone(connection, count, found); !done) return renamed(std::move(done.error()));
  }
  if (count_statement) {
    if (auto done = run_count_alone(connection, count, found); !done) return renamed(std::move(done.error()));
  }
  return found;
}

}  // namespace vorel::sql
