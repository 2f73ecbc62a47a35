#pragma once
#include <vector>

#include <vorel/sql/lower.hpp>

namespace vorel::sql {

[[nodiscard]] SqlResult<Select> lower_page(LowerCtx& ctx, ir::PlanId id, const ir::PageNode& node, const Correlation* c);
[[nodiscard]] SqlResult<Select> lower_union(LowerCtx& ctx, const std::vector<ir::PlanId>& inputs);
/// An inline table of rendered cells as a derived table.
[[nodiscard]] Select lower_values(LowerCtx& ctx, const std::vector<ir::ColumnDecl>& columns,
                                  const std::vector<std::vector<Statement>>& rows);
[[nodiscard]] SqlResult<Select> lower_values_node(LowerCtx& ctx, const ir::ValuesNode& node);
[[nodiscard]] SqlResult<Select> lower_input_node(LowerCtx& ctx, ir::PlanId id, const ir::InputNode& node,
                                                 const Correlation* c);
[[nodiscard]] SqlResult<Select> lower_join(LowerCtx& ctx, const ir::JoinNode& join, const Correlation* c);
[[nodiscard]] SqlResult<Select> lower_aggregate(LowerCtx& ctx, ir::PlanId id, const ir::AggregateNode& node,
                                               const Correlation* c);
[[nodiscard]] SqlResult<Select> lower_window(LowerCtx& ctx, ir::PlanId id, const ir::WindowNode& node, const Correlation* c);
[[nodiscard]] SqlResult<Select> lower_expand(LowerCtx& ctx, ir::PlanId id, const ir::ExpandNode& node, const Correlation* c);
[[nodiscard]] SqlResult<Select> lower_traverse(LowerCtx& ctx, ir::PlanId id, const ir::TraverseNode& node);
/// The statement that counts the rows of a select.
[[nodiscard]] SqlResult<Statement> count_statement(LowerCtx& ctx, const Select& select);
/// Whether the plan below `id` yields at most one row: a scan whose equality filters fix every
/// primary-key column of its table.
[[nodiscard]] bool single_row_input(LowerCtx& ctx, ir::PlanId id);

}  // namespace vorel::sql
