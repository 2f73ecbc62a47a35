#pragma once
// Running a lowered read on a connection: its statements, rows handed to a sink one at a time.
#include <functional>

#include <vorel/sql/session.hpp>

namespace vorel::sql {

/// Takes each row; false stops the read.
using RowConsumer = std::function<bool(Row&&)>;

/// A statement that takes a read's row locks before it runs, and the types of its columns.
struct LockFirst {
  const Statement* statement = nullptr;
  std::span<const ir::IrType> types;
};

/// Runs the read's statements (the lock statement first when there is one) and hands each
/// shaped row to `consume`; returns the trailer (total count and nested counts). A consumer that
/// answers false ends the read early, which is no failure.
[[nodiscard]] std::expected<residual::Trailer, ir::ExecError> run_lowered(SqlConnection& connection,
                                                                         const LoweredRead& read, LockFirst lock,
                                                                         bool in_snapshot, const RowConsumer& consume);

/// Whether the read runs more than one statement, and so needs a snapshot to see one state.
[[nodiscard]] bool needs_snapshot(const LoweredRead& read) noexcept;

}  // namespace vorel::sql
