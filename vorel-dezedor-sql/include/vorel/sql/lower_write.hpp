#pragma once
// Write nodes of a plan lowered into the statements write execution runs, and the entry that
// runs one write node on a connection.
#include <functional>
#include <memory>
#include <optional>

#include <vorel/ir/plan.hpp>
#include <vorel/sql/backend_core.hpp>
#include <vorel/sql/lower.hpp>
#include <vorel/sql/write.hpp>

namespace vorel::sql {

/// The target of a Delete: its key predicate, the written columns and the precondition's verdict.
[[nodiscard]] ExecResult<LoweredWrite> lower_delete_target(LowerCtx& ctx, const SqlTable& table,
                                                           const ir::WriteSelector& selector,
                                                           const std::optional<ir::Precondition>& precondition);

/// An Update lowered: key predicate, the written columns before and after, the verdict and the
/// SET list. `core` holds the key columns that decide whether a weaker row lock is enough.
[[nodiscard]] ExecResult<LoweredWrite> lower_write(LowerCtx& ctx, const SqlTable& table, const ir::UpdateNode& node,
                                                   const SqlBackendCore* core);

/// The rows of a Values or Input node as cells for the table's columns.
[[nodiscard]] ExecResult<SourceRows> lower_write_source(LowerCtx& ctx, const SqlTable& table, ir::PlanId source);

/// The constant key values of a selector, for `key_row_from_constants`.
[[nodiscard]] std::vector<SelectorItem> selector_constants(const LowerCtx& ctx, const ir::WriteSelector& selector);

using TableResolver = std::function<std::shared_ptr<const SqlTable>(const ir::SourceRef&)>;

struct WriteResult {
  std::vector<Row> rows;  // output rows in the table's output-column order
  WrittenRows written;
};

/// Runs the write node at `root`: an insert chunked under the parameter budget and the insert
/// limit, an update, delete or upsert behind its locking read.
[[nodiscard]] ExecResult<WriteResult> run_write_node(LowerCtx& ctx, SqlConnection& connection, ir::PlanId root,
                                                     std::span<const LockedRow> locked, const TableResolver& tables,
                                                     const WriteLimits& limits, const SqlBackendCore* core);

}  // namespace vorel::sql
