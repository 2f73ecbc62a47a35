#pragma once
// Locked reads inside a write transaction: which rows of which table a read selects, the key it
// pins, and how the database locks those rows.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/sql/lock_statement.hpp>
#include <vorel/sql/lower_write.hpp>

namespace vorel::sql {

/// How a read asks to lock the rows it reads.
struct LockRequest {
  enum class Mode : std::uint8_t { none, rows, for_write };
  Mode mode = Mode::none;
  std::vector<ir::SharedText> written;  // for_write: the properties the write will set
};

/// The one table a read plan reads, the filters over it and the names its columns reach the
/// output under.
struct ReadSource {
  ir::SourceRef table;
  struct ColumnName {
    ir::SharedText output;
    ir::SharedText column;
  };
  struct Filter {
    ir::ExprId predicate;
    std::vector<ColumnName> columns;
  };
  std::vector<Filter> filters;  // nearest the table first
  std::vector<ColumnName> columns;
  bool direct = true;           // no expansion lies between the root and the table
};

[[nodiscard]] std::optional<ReadSource> analyse_read_source(const LowerCtx& ctx, ir::PlanId root,
                                                            const TableResolver& tables);

/// The key a locked read pins when it selects one row by its whole key; otherwise none.
[[nodiscard]] std::optional<LockedRow> capture_locked_keys(const LowerCtx& ctx, ir::PlanId root,
                                                           const LockRequest& request, const TableResolver& tables);

struct NoLock {};
struct LockSuffix {
  std::string text;
};
using LockPlan = std::variant<NoLock, LockSuffix, LockStatement>;

/// How the rows of a locked read are locked: not at all, by a suffix of the read's own
/// statement, or by a statement the read runner executes first.
[[nodiscard]] ExecResult<LockPlan> plan_row_lock(LowerCtx& ctx, ir::PlanId root, const LockRequest& request,
                                                 const TableResolver& tables, const SqlBackendCore* core);

/// "a locked read " and the reason, as a refusal.
[[nodiscard]] ir::ExecError locked_read_refusal(std::string_view reason);

}  // namespace vorel::sql
