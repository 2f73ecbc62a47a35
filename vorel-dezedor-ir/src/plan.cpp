#include <vorel/ir/plan.hpp>

#include <algorithm>
#include <cassert>

#include <vorel/ir/plan_refs.hpp>

namespace vorel::ir {
namespace {

std::uint16_t saturating_step(int deepest) { return std::uint16_t(std::min(deepest + 1, 65535)); }

std::optional<std::uint16_t> pending_depth(const PendingDepths& pending, PlanId id) {
  for (const auto& [node, depth] : pending) {
    if (node == id) return depth;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PlanId> Plan::expr_owner(ExprId root) const {
  const auto found = expr_owner_.find(root);
  if (found == expr_owner_.end()) return std::nullopt;
  return found->second;
}

std::optional<PlanId> Plan::node_of_expr(ExprId id) const {
  if (!exprs_.contains(id) || exprs_.link(id).kind == Link::Kind::consumed) return std::nullopt;
  while (exprs_.link(id).kind == Link::Kind::child) id = exprs_.link(id).parent;
  return expr_owner(id);
}

// Unlike node_of_expr, falls back to the nearest held expression on the way up: a held root
// may since have become the child of an expression that no node holds yet.
std::optional<PlanId> Plan::holder_of_expr(ExprId id) const {
  if (!exprs_.contains(id) || exprs_.link(id).kind == Link::Kind::consumed || expr_owner_.empty()) return std::nullopt;
  ExprId top = id;
  while (exprs_.link(top).kind == Link::Kind::child) top = exprs_.link(top).parent;
  if (auto owner = expr_owner(top)) return owner;
  for (ExprId at = id;; at = exprs_.link(at).parent) {
    if (auto owner = expr_owner(at)) return owner;
    if (exprs_.link(at).kind != Link::Kind::child) return std::nullopt;
  }
}

std::vector<std::pair<PlanId, PlanRef>> Plan::owned_refs(PlanId id) const {
  std::vector<std::pair<PlanId, PlanRef>> owned;
  for (std::size_t i = 0; i < owner_.size(); ++i) {
    const auto& owner = owner_[i];
    if (!owner) continue;
    const bool held = owner->kind == PlanRef::Kind::node ? owner->plan_id() == id
                                                         : holder_of_expr(owner->expr_id()) == id;
    if (held) owned.emplace_back(PlanId(std::uint32_t(i)), *owner);
  }
  return owned;
}

SeededSet<PlanId> Plan::ancestors(PlanId id) const {
  SeededSet<PlanId> seen;
  for (PlanId at = id;;) {
    if (!seen.insert(at).second) break;
    const auto& owner = owner_[index(at)];
    if (!owner) break;
    if (owner->kind == PlanRef::Kind::node) {
      at = owner->plan_id();
    } else if (auto holder = node_of_expr(owner->expr_id())) {
      at = *holder;
    } else {
      break;
    }
  }
  return seen;
}

// Recursion is bounded by the expression arena's depth limit.
PlanResult<std::uint16_t> Plan::expr_height(ExprId id, std::vector<std::pair<PlanId, PlanRef>>& children,
                                            const PendingDepths& pending) const {
  if (!exprs_.contains(id)) return std::unexpected(PlanError::unknown_expr(id));
  const ExprNode& expr = exprs_.node(id);
  int deepest = 0;
  if (const SubPlan* sub_plan = expr.sub_plan()) {
    const PlanId plan = sub_plan->plan;
    if (auto depth = pending_depth(pending, plan)) {
      deepest = *depth;
    } else if (!contains(plan)) {
      return std::unexpected(PlanError::unknown_plan(plan));
    } else {
      deepest = depth_[index(plan)];
    }
    children.emplace_back(plan, PlanRef::expr(id));
  }
  std::optional<PlanError> failure;
  ExprNode::for_each_child(expr, [&](ExprId child) {
    if (failure) return;
    auto height = expr_height(child, children, pending);
    if (!height) {
      failure = height.error();
    } else {
      deepest = std::max<int>(deepest, *height);
    }
  });
  if (failure) return std::unexpected(*failure);
  return saturating_step(deepest);
}

PlanResult<NewNodeCheck> Plan::check_new_node(const PlanNode& node, PlanId id) const {
  NewNodeCheck check;
  int deepest = 0;
  std::optional<PlanError> failure;
  for_each_ref(node, [&](PlanRef ref) {
    if (ref.kind == PlanRef::Kind::node) {
      const PlanId child = ref.plan_id();
      if (!contains(child)) {
        failure = PlanError::unknown_plan(child);
        return false;
      }
      check.children.emplace_back(child, PlanRef::node(id));
      deepest = std::max<int>(deepest, depth_[index(child)]);
      return true;
    }
    const ExprId root = ref.expr_id();
    check.roots.push_back(root);
    if (!exprs_.contains(root)) {
      failure = PlanError::unknown_expr(root);
      return false;
    }
    const Link& link = exprs_.link(root);
    if (link.kind == Link::Kind::child) {
      failure = PlanError::not_a_root(root, link.parent);
      return false;
    }
    if (link.kind == Link::Kind::consumed) {
      failure = PlanError::consumed_expr(root);
      return false;
    }
    auto height = expr_height(root, check.children, {});
    if (!height) {
      failure = height.error();
      return false;
    }
    deepest = std::max<int>(deepest, *height);
    return true;
  });
  if (failure) return std::unexpected(*failure);

  const bool replacing = contains(id);
  if (replacing) {
    const auto above = ancestors(id);
    for (const auto& [child, holder] : check.children) {
      if (above.contains(child)) return std::unexpected(PlanError::cycle(id, child));
    }
  }

  std::optional<std::vector<std::pair<PlanId, PlanRef>>> already_owned;
  SeededSet<PlanId> seen_children;
  for (const auto& [child, holder] : check.children) {
    if (!seen_children.insert(child).second) return std::unexpected(PlanError::shared_plan(child, PlanRef::node(id)));
    const auto& owner = owner_[index(child)];
    if (!owner) continue;
    if (!replacing) return std::unexpected(PlanError::shared_plan(child, *owner));
    if (!already_owned) already_owned = owned_refs(id);
    const bool kept = std::any_of(already_owned->begin(), already_owned->end(),
                                  [&](const auto& entry) { return entry.first == child; });
    if (!kept) return std::unexpected(PlanError::shared_plan(child, *owner));
  }

  SeededSet<ExprId> seen_roots;
  for (const ExprId root : check.roots) {
    if (!seen_roots.insert(root).second) return std::unexpected(PlanError::shared_expr(root, id));
    if (auto holder = expr_owner(root); holder && *holder != id) {
      return std::unexpected(PlanError::shared_expr(root, *holder));
    }
  }

  check.depth = saturating_step(deepest);
  if (check.depth > max_depth_) return std::unexpected(PlanError::depth_exceeded(max_depth_));
  return check;
}

PlanResult<PlanId> Plan::add(PlanNode node) {
  if (nodes_.size() >= max_nodes) return std::unexpected(PlanError::full());
  const auto id = PlanId(std::uint32_t(nodes_.size()));
  auto check = check_new_node(node, id);
  if (!check) return std::unexpected(check.error());
  nodes_.push_back(std::move(node));
  depth_.push_back(check->depth);
  owner_.emplace_back();
  for (const auto& [child, holder] : check->children) owner_[index(child)] = holder;
  for (const ExprId root : check->roots) expr_owner_[root] = id;
  return id;
}

PlanResult<std::uint16_t> Plan::node_depth(const PlanNode& node, const PendingDepths& pending) const {
  int deepest = 0;
  std::optional<PlanError> failure;
  std::vector<std::pair<PlanId, PlanRef>> ignored;
  for_each_ref(node, [&](PlanRef ref) {
    if (ref.kind == PlanRef::Kind::node) {
      const PlanId child = ref.plan_id();
      if (auto depth = pending_depth(pending, child)) {
        deepest = std::max<int>(deepest, *depth);
      } else if (!contains(child)) {
        failure = PlanError::unknown_plan(child);
        return false;
      } else {
        deepest = std::max<int>(deepest, depth_[index(child)]);
      }
      return true;
    }
    auto height = expr_height(ref.expr_id(), ignored, pending);
    if (!height) {
      failure = height.error();
      return false;
    }
    deepest = std::max<int>(deepest, *height);
    return true;
  });
  if (failure) return std::unexpected(*failure);
  return saturating_step(deepest);
}

PlanResult<void> Plan::replace(PlanId id, PlanNode node) {
  if (!contains(id)) return std::unexpected(PlanError::unknown_node(id));
  auto check = check_new_node(node, id);
  if (!check) return std::unexpected(check.error());

  PendingDepths pending{{id, check->depth}};
  for (PlanId at = id;;) {
    const auto& owner = owner_[index(at)];
    if (!owner) break;
    std::optional<PlanId> above =
        owner->kind == PlanRef::Kind::node ? std::optional(owner->plan_id()) : node_of_expr(owner->expr_id());
    if (!above) break;
    auto depth = node_depth(nodes_[index(*above)], pending);
    if (!depth) return std::unexpected(depth.error());
    if (*depth > max_depth_) return std::unexpected(PlanError::depth_exceeded(max_depth_));
    if (*depth == depth_[index(*above)]) break;
    pending.emplace_back(*above, *depth);
    at = *above;
  }

  // Nothing fails from here on.
  for (const auto& [child, holder] : owned_refs(id)) owner_[index(child)].reset();
  for (const ExprId root : nodes_[index(id)].expr_roots()) {
    if (auto found = expr_owner_.find(root); found != expr_owner_.end() && found->second == id) expr_owner_.erase(found);
  }
  nodes_[index(id)] = std::move(node);
  for (const auto& [child, holder] : check->children) owner_[index(child)] = holder;
  for (const ExprId root : check->roots) expr_owner_[root] = id;
  for (const auto& [at, depth] : pending) depth_[index(at)] = depth;
  return {};
}

}  // namespace vorel::ir
