// The validation walk: the checks that must hold before any rule runs, the node rules from the
// root, then the checks that span the whole subtree.
#include <algorithm>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/plan_refs.hpp>
#include <vorel/ir/validate.hpp>

#include "validate/param_uses.hpp"

namespace vorel::ir {

std::optional<IrType> SchemaSource::record_field(std::string_view, std::string_view) { return std::nullopt; }
std::optional<std::int64_t> SchemaSource::enum_member(std::string_view, std::string_view) { return std::nullopt; }

namespace {

using Located = std::vector<LocatedError>;

ValidateError node_error(ValidateError::Kind kind, PlanId plan) {
  ValidateError error;
  error.kind = kind;
  error.plan = plan;
  return error;
}

// The references of one node: its children, then the sub-plans its expressions name (Invoke lists
// its expression sub-plans before its default plan, as its references come in that order).
// Expression ids outside the arena are reported and skipped.
std::vector<PlanId> node_refs(const Plan& plan, PlanId id, Located* errors) {
  const ExprArena& arena = plan.exprs();
  std::vector<PlanId> refs;
  std::vector<ExprId> stack;
  for_each_ref(plan.node(id), [&](PlanRef ref) {
    if (ref.kind == PlanRef::Kind::node) {
      refs.push_back(ref.plan_id());
      return true;
    }
    stack.assign(1, ref.expr_id());
    std::size_t taken = 0;
    while (!stack.empty() && taken <= arena.size()) {
      const ExprId expr = stack.back();
      stack.pop_back();
      ++taken;
      if (!arena.contains(expr)) {
        if (errors) {
          ValidateError error;
          error.kind = ValidateError::Kind::unknown_expr;
          error.expr = expr;
          errors->push_back({id, std::move(error)});
        }
        continue;
      }
      const ExprNode& node = arena.node(expr);
      if (const SubPlan* sub = node.sub_plan()) refs.push_back(sub->plan);
      const auto children = node.children();
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return true;
  });
  return refs;
}

// Returns the visit order of a tree-shaped subtree, or every shape problem.
[[nodiscard]] std::expected<std::vector<PlanId>, Located> tree_shape(const Plan& plan, PlanId root) {
  Located errors;
  std::vector<PlanId> order;
  SeededSet<PlanId> reached{root};
  std::vector<PlanId> stack{root};
  while (!stack.empty()) {
    const PlanId id = stack.back();
    stack.pop_back();
    order.push_back(id);
    for (PlanId ref : node_refs(plan, id, &errors)) {
      if (!plan.contains(ref)) {
        errors.push_back({id, node_error(ValidateError::Kind::unknown_node, ref)});
      } else if (!reached.insert(ref).second) {
        errors.push_back({id, node_error(ValidateError::Kind::not_a_tree, ref)});
      } else {
        stack.push_back(ref);
      }
    }
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return order;
}

// Height of one expression tree, counting the depth of the sub-plans it names.
std::uint32_t expr_height(const ExprArena& arena, ExprId root, const SeededMap<PlanId, std::uint32_t>& depths) {
  SeededMap<ExprId, std::uint32_t> heights;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    const ExprNode& node = arena.node(id);
    const auto children = node.children();
    if (!expanded) {
      stack.push_back({id, true});
      for (ExprId child : children) {
        if (!heights.contains(child)) stack.push_back({child, false});
      }
      continue;
    }
    std::uint32_t height = 0;
    for (ExprId child : children) height = std::max(height, heights[child]);
    if (const SubPlan* sub = node.sub_plan()) {
      if (auto found = depths.find(sub->plan); found != depths.end()) height = std::max(height, found->second);
    }
    heights[id] = height + 1;
  }
  return heights[root];
}

std::optional<LocatedError> depth_check(const Plan& plan, const std::vector<PlanId>& order) {
  SeededMap<PlanId, std::uint32_t> depths;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const PlanNode& node = plan.node(*it);
    std::uint32_t deepest = 0;
    for (PlanId child : node.children()) deepest = std::max(deepest, depths[child]);
    for (ExprId root : node.expr_roots()) deepest = std::max(deepest, expr_height(plan.exprs(), root, depths));
    const std::uint32_t depth = deepest + 1;
    if (depth > plan.max_depth()) {
      ValidateError error;
      error.kind = ValidateError::Kind::too_deep;
      error.limit = plan.max_depth();
      return LocatedError{*it, std::move(error)};
    }
    depths[*it] = depth;
  }
  return std::nullopt;
}

void check_param_types(const Plan& plan, PlanId root, Located& errors) {
  SeededMap<std::uint32_t, IrType> fixed;
  for (const auto& use : validate::param_uses(plan, validate::reachable_exprs(plan, root))) {
    auto [entry, first] = fixed.try_emplace(use.number, use.type);
    if (first || entry->second == use.type) continue;
    ValidateError error;
    error.kind = ValidateError::Kind::param_types;
    error.count = use.number;
    error.first = entry->second;
    error.second = use.type;
    errors.push_back({root, std::move(error)});
  }
}

void check_expansion_ids(const Plan& plan, PlanId root, Located& errors) {
  SeededSet<std::uint32_t> claimed;
  for (PlanId id : plan.subtree_ids(root)) {
    const auto* expand = plan.node(id).get_if<ExpandNode>();
    if (!expand || claimed.insert(expand->slot).second) continue;
    ValidateError error;
    error.kind = ValidateError::Kind::expand_reused;
    error.count = expand->slot;
    errors.push_back({id, std::move(error)});
  }
}

}  // namespace

namespace validate {

std::expected<PlanColumns, std::vector<LocatedError>> plan(const Plan& plan, PlanId root, SchemaSource& schema,
                                                           const PlanLimits& limits) {
  return validate::plan(plan, root, schema, limits, nullptr);
}

std::expected<PlanColumns, std::vector<LocatedError>> plan(const Plan& plan, PlanId root, SchemaSource& schema,
                                                           const PlanLimits& limits, CaseResultTypes* case_types) {
  if (!plan.contains(root)) return std::unexpected(Located{{root, node_error(ValidateError::Kind::unknown_node, root)}});
  auto order = tree_shape(plan, root);
  if (!order) return std::unexpected(std::move(order.error()));
  if (auto too_deep = depth_check(plan, *order)) return std::unexpected(Located{std::move(*too_deep)});

  ValidationCtx ctx{.errors = {}, .plan = plan, .schema = schema, .limits = limits, .columns = {}, .expand_nesting = 0,
                    .case_types = case_types};
  dispatch(ctx, root, NodePosition::root);
  check_param_types(plan, root, ctx.errors);
  check_expansion_ids(plan, root, ctx.errors);
  if (!ctx.errors.empty()) return std::unexpected(std::move(ctx.errors));
  return std::move(ctx.columns);
}

}  // namespace validate
}  // namespace vorel::ir
