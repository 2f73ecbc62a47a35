#include "session/prepare.hpp"

#include <vorel/sql/integrity.hpp>

namespace vorel::sql {

PreparedPlan::PreparedPlan(const SqlSession&, const ir::Plan& plan, const backend::ExecContext& ctx) : plan(plan) {
  for (const auto& [id, value] : ctx.params) facts.params.emplace(ir::index(id), value);
}

std::expected<std::unique_ptr<PreparedPlan>, ir::ExecError> prepare_plan(const SqlSession& session,
                                                                         const ir::Plan& plan, ir::PlanId root,
                                                                         std::span<const backend::BoundInput> inputs,
                                                                         const backend::ExecContext& ctx) {
  auto prepared = std::make_unique<PreparedPlan>(session, plan, ctx);
  ir::PlanLimits limits;
  limits.max_set_elements = ctx.max_in_set;
  limits.max_inserted_rows = ctx.max_insert_rows;
  auto columns = ir::validate::plan(plan, root, *session.tables, limits);
  if (!columns) return std::unexpected(invalid_plan_error(std::move(columns.error())));
  prepared->row_types = std::move(*columns);
  std::map<std::uint32_t, std::vector<std::vector<ir::Value>>> held;
  for (const backend::BoundInput& input : inputs) held.insert_or_assign(input.input, input.rows);
  prepared->lower = std::make_unique<LowerCtx>(session.target, plan, prepared->row_types, *session.tables,
                                               prepared->facts, std::move(held));
  prepared->lower->traverse_limits = TraverseLimits{.max_nodes = static_cast<std::int64_t>(ctx.max_traverse_nodes),
                                                    .max_rows = static_cast<std::int64_t>(ctx.max_traverse_rows),
                                                    .max_depth = ctx.max_traverse_depth};
  prepared->lower->nested_limit = ctx.residual_rows;
  return prepared;
}

WriteLimits write_limits(const backend::ExecContext& ctx) noexcept {
  return WriteLimits{.max_insert_rows = ctx.max_insert_rows, .max_affected = ctx.residual_rows};
}

}  // namespace vorel::sql
