#pragma once
#include <vector>

#include <vorel/sql/lower.hpp>

namespace vorel::sql {

[[nodiscard]] SqlResult<Select> lower_page(LowerCtx& ctx, ir::PlanId id, const ir::PageNode& node, const Correlation* c);
[[nodiscard]] SqlResult<Select> lower_union(LowerCtx& ctx, const std::vector<ir::PlanId>& inputs);
/// The statement that counts the rows of a select.
[[nodiscard]] SqlResult<Statement> count_statement(LowerCtx& ctx, const Select& select);
/// Whether the plan below `id` yields at most one row: a scan whose equality filters fix every
/// primary-key column of its table.
[[nodiscard]] bool single_row_input(LowerCtx& ctx, ir::PlanId id);

}  // namespace vorel::sql
