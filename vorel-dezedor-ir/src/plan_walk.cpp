// Walks over whole subtrees: the nodes below a root, and independent copies of a subtree.
#include <algorithm>
#include <cassert>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/plan_refs.hpp>

namespace vorel::ir {
namespace {

// Appends the sub-plans named inside one expression tree: each node before its children,
// the children from the last to the first.
void collect_sub_plans(const ExprArena& exprs, ExprId root, std::vector<PlanId>& found, std::vector<ExprId>& stack) {
  stack.clear();
  stack.push_back(root);
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!exprs.contains(id)) continue;
    const ExprNode& node = exprs.node(id);
    if (const SubPlan* sub_plan = node.sub_plan()) found.push_back(sub_plan->plan);
    ExprNode::for_each_child(node, [&](ExprId child) { stack.push_back(child); });
  }
}

}  // namespace

std::vector<PlanId> Plan::subtree_ids(PlanId root) const {
  std::vector<PlanId> result;
  SeededSet<PlanId> visited;
  std::vector<PlanId> stack{root}, next;
  std::vector<ExprId> expr_stack;
  while (!stack.empty()) {
    const PlanId id = stack.back();
    stack.pop_back();
    if (!contains(id) || !visited.insert(id).second) continue;
    result.push_back(id);
    next.clear();
    for_each_ref(nodes_[index(id)], [&](PlanRef ref) {
      if (ref.kind == PlanRef::Kind::node) {
        next.push_back(ref.plan_id());
      } else {
        collect_sub_plans(exprs_, ref.expr_id(), next, expr_stack);
      }
      return true;
    });
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
  return result;
}

PlanResult<PlanId> Plan::copy_subtree(PlanId root) {
  SeededMap<VarId, VarId> vars;
  return copy_node(root, vars);
}

// Recursion is bounded by the depth limits the copied subtree was added under.
PlanResult<PlanId> Plan::copy_node(PlanId id, SeededMap<VarId, VarId>& vars) {
  if (!contains(id)) return std::unexpected(PlanError::unknown_node(id));
  PlanNode clone = nodes_[index(id)];
  std::vector<PlanRef> copies;
  std::optional<PlanError> failure;
  for_each_ref(clone, [&](PlanRef ref) {
    if (ref.kind == PlanRef::Kind::node) {
      auto copy = copy_node(ref.plan_id(), vars);
      if (!copy) failure = copy.error();
      else copies.push_back(PlanRef::node(*copy));
    } else {
      auto copy = copy_expr(ref.expr_id(), vars);
      if (!copy) failure = copy.error();
      else copies.push_back(PlanRef::expr(*copy));
    }
    return !failure;
  });
  if (failure) return std::unexpected(*failure);

  if (auto* expand = clone.get_if<ExpandNode>()) {
    std::uint32_t highest = 0;
    for (const PlanNode& node : nodes_) {
      if (const auto* other = node.get_if<ExpandNode>()) highest = std::max(highest, other->slot);
    }
    expand->slot = highest + 1;
  }

  std::size_t next = 0;
  for_each_ref_mut(
      clone,
      [&](PlanId& slot) {
        assert(next < copies.size() && copies[next].kind == PlanRef::Kind::node &&
               "for_each_ref and for_each_ref_mut visit in the same order");
        slot = copies[next++].plan_id();
        return true;
      },
      [&](ExprId& slot) {
        assert(next < copies.size() && copies[next].kind == PlanRef::Kind::expr &&
               "for_each_ref and for_each_ref_mut visit in the same order");
        slot = copies[next++].expr_id();
        return true;
      });
  return add(std::move(clone));
}

PlanResult<ExprId> Plan::copy_expr(ExprId id, SeededMap<VarId, VarId>& vars) {
  if (!exprs_.contains(id)) return std::unexpected(PlanError::unknown_expr(id));
  ExprNode clone = exprs_.node(id);
  Origin origin = exprs_.origin(id);
  if (auto* lambda = clone.get_if<LambdaExpr>(); lambda && lambda->predicate) {
    auto fresh = exprs_.add_var(exprs_.var(lambda->predicate->var).name);
    if (!fresh) return std::unexpected(PlanError::from(fresh.error()));
    vars[lambda->predicate->var] = *fresh;
    lambda->predicate->var = *fresh;
  } else if (auto* field = clone.get_if<FieldExpr>(); field && field->field.var) {
    if (auto mapped = vars.find(*field->field.var); mapped != vars.end()) field->field.var = mapped->second;
  }
  std::vector<ExprId> children;
  for (const ExprId child : clone.children()) {
    auto copy = copy_expr(child, vars);
    if (!copy) return copy;
    children.push_back(*copy);
  }
  std::optional<ExprNode> rebuilt = clone.with_children(children);
  assert(rebuilt && "same number of children");
  if (SubPlan* sub_plan = rebuilt->sub_plan()) {
    auto copy = copy_node(sub_plan->plan, vars);
    if (!copy) return std::unexpected(copy.error());
    sub_plan->plan = *copy;
  }
  auto added = exprs_.add_with_origin(std::move(*rebuilt), std::move(origin));
  if (!added) return std::unexpected(PlanError::from(added.error()));
  return *added;
}

}  // namespace vorel::ir
