#pragma once
// Running a lowered read on a connection: its statements, rows handed to a sink one at a time.
#include <functional>

#include <vorel/sql/row_lock.hpp>
#include <vorel/sql/session.hpp>

namespace vorel::sql {

/// Takes each row; false stops the read.
using RowConsumer = std::function<bool(Row&&)>;

/// Runs the read's statements (the lock statement first when there is one) and hands each
/// shaped row to `consume`; returns the trailer (total count and nested counts).
[[nodiscard]] std::expected<residual::Trailer, ir::ExecError> run_lowered(
    SqlConnection& connection, LowerCtx& ctx, const LoweredRead& read, const LockStatement* lock, bool in_snapshot,
    const RowConsumer& consume);

/// Whether the read runs more than one statement, and so needs a snapshot to see one state.
[[nodiscard]] bool needs_snapshot(const LoweredRead& read) noexcept;

}  // namespace vorel::sql
