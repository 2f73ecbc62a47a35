#pragma once
// Statements that hierarchy walks below a write need to have run before the write.
#include <functional>
#include <vector>

#include <vorel/ir/plan.hpp>
#include <vorel/sql/lower.hpp>

namespace vorel::sql {

/// Renders one walk; it appends the statements the walk needs first to `side`.
using WalkRenderer =
    std::function<SqlResult<Statement>(LowerCtx& ctx, const ir::TraverseNode& walk, std::vector<Statement>& side)>;

/// Renders every walk under `node` in walk order and returns the side statements they
/// registered, leaving the ones registered before the call in `side`. A walk with no renderer
/// is refused.
[[nodiscard]] SqlResult<std::vector<Statement>> collect_walk_statements(LowerCtx& ctx, ir::PlanId node,
                                                                        std::vector<Statement>& side,
                                                                        const WalkRenderer& render);

}  // namespace vorel::sql
