#pragma once
// Running a lowered read on a connection: the row lock, the hierarchy-walk checks, the rows and
// the count, in the combination the lowering asked for.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/sql/connection.hpp>
#include <vorel/sql/lock_statement.hpp>
#include <vorel/sql/lower.hpp>
#include <vorel/sql/nested.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::sql {

/// Runs the read: the lock statement, the hierarchy-walk checks, then the rows statement and the
/// count statement (`count`, the read's own `count` as a rule), feeding each shaped row to `sink`.
/// Rows and count, or lock and rows, go through one `query_many` so that they see one state;
/// `snapshot` is passed to it. Gives the count when one was asked for. Nested parts append their
/// counts to `counts`. Opens and ends no transaction.
[[nodiscard]] std::expected<std::optional<std::int64_t>, ir::ExecError> run_lowered_read(
    SqlConnection& connection, const std::optional<LockStatement>& lock, const LoweredRead& read,
    const std::optional<Statement>& count, std::vector<CountSlot>& counts, bool snapshot, const RowSink& sink);

/// Finalizes the statement for the connection and collects its rows.
[[nodiscard]] std::expected<std::vector<std::vector<ir::Value>>, ir::ExecError> query_rows(
    SqlConnection& connection, const Statement& statement, std::span<const ir::IrType> columns);

/// The statement finished for the connection's dialect.
[[nodiscard]] std::expected<BoundStatement, ir::ExecError> finalize_for_connection(const SqlConnection& connection,
                                                                                   const Statement& statement);

/// Runs the statistics statement of each walk and holds its row to the walk's limits: a broken
/// limit is `query_too_expensive`, an ordered walk that is no tree `evaluation`.
[[nodiscard]] std::expected<void, ir::ExecError> run_hierarchy_guards(SqlConnection& connection,
                                                                      std::span<const TraverseCheck> guards);

/// Names the output column instead of its generated alias ("column `c2`") in an evaluation or
/// backend error; any other error, or an alias that names no output, comes back unchanged.
[[nodiscard]] ir::ExecError rename_read_column(ir::ExecError error, std::span<const ColumnShape> outputs);

}  // namespace vorel::sql
