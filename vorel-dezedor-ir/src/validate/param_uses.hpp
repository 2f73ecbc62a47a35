#pragma once
// The parameters a plan subtree uses, for the parameter-type check and for batch bindings.
#include <vector>

#include <vorel/ir/plan.hpp>

namespace vorel::ir::validate {

/// Marks, by expression id, every expression node reachable from `root`, sub-plans included.
std::vector<bool> reachable_exprs(const Plan& plan, PlanId root);

struct ParamUse {
  std::uint32_t number = 0;
  IrType type;
};

/// Returns the marked `Param` expressions in ascending expression id order.
std::vector<ParamUse> param_uses(const Plan& plan, const std::vector<bool>& marked);

}  // namespace vorel::ir::validate
