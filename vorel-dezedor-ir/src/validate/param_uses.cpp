#include "validate/param_uses.hpp"

#include <vorel/ir/plan_refs.hpp>

namespace vorel::ir::validate {

std::vector<bool> reachable_exprs(const Plan& plan, PlanId root) {
  const ExprArena& arena = plan.exprs();
  std::vector<bool> marked(arena.size(), false);
  std::vector<PlanId> plans{root};
  std::vector<ExprId> stack;
  while (!plans.empty()) {
    const PlanId id = plans.back();
    plans.pop_back();
    for_each_ref(plan.node(id), [&](PlanRef ref) {
      if (ref.kind == PlanRef::Kind::node) {
        plans.push_back(ref.plan_id());
        return true;
      }
      stack.assign(1, ref.expr_id());
      while (!stack.empty()) {
        const ExprId expr = stack.back();
        stack.pop_back();
        if (marked[index(expr)]) continue;
        marked[index(expr)] = true;
        const ExprNode& node = arena.node(expr);
        if (const SubPlan* sub = node.sub_plan()) plans.push_back(sub->plan);
        for (ExprId child : node.children()) stack.push_back(child);
      }
      return true;
    });
  }
  return marked;
}

std::vector<ParamUse> param_uses(const Plan& plan, const std::vector<bool>& marked) {
  std::vector<ParamUse> uses;
  for (std::uint32_t i = 0; i < marked.size(); ++i) {
    if (!marked[i]) continue;
    if (const auto* param = plan.exprs().node(ExprId(i)).get_if<ParamExpr>()) uses.push_back({index(param->id), param->type});
  }
  return uses;
}

}  // namespace vorel::ir::validate
