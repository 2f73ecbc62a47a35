#pragma once
// Validating a fragment's plan and making its lowering context: the steps every way of running
// a fragment shares.
#include <memory>

#include <vorel/sql/session.hpp>

namespace vorel::sql {

/// A plan validated and ready to lower; holds what the lowering context refers to.
struct PreparedPlan {
  PreparedPlan(const SqlSession& session, const ir::Plan& plan, const backend::ExecContext& ctx);
  PreparedPlan(const PreparedPlan&) = delete;
  PreparedPlan& operator=(const PreparedPlan&) = delete;

  const ir::Plan& plan;
  ir::PlanColumns row_types;
  ExecFacts facts;
  std::unique_ptr<LowerCtx> lower;
};

/// Validates `plan` from `root` against the session's tables and makes its lowering context
/// with the fragment's held inputs. A validation failure is "invalid plan: ...".
[[nodiscard]] std::expected<std::unique_ptr<PreparedPlan>, ir::ExecError> prepare_plan(
    const SqlSession& session, const ir::Plan& plan, ir::PlanId root, std::span<const backend::BoundInput> inputs,
    const backend::ExecContext& ctx);

/// The write runner's limits from the request's.
[[nodiscard]] WriteLimits write_limits(const backend::ExecContext& ctx) noexcept;

}  // namespace vorel::sql
