#include <vorel/ir/expr_arena.hpp>

#include <algorithm>
#include <cassert>

#include <vorel/ir/seeded_hash.hpp>

namespace vorel::ir {
namespace {

// Operand lists up to this length are searched for repeats directly, longer ones by hash set.
constexpr std::size_t direct_repeat_limit = 16;

bool is_and(const ExprNode& node) { return node.kind() == ExprKind::and_; }
bool is_or(const ExprNode& node) { return node.kind() == ExprKind::or_; }

std::vector<ExprId>* junction_items(ExprNode& node) {
  if (auto* conjunction = node.get_if<AndExpr>()) return &conjunction->items;
  if (auto* disjunction = node.get_if<OrExpr>()) return &disjunction->items;
  return nullptr;
}

}  // namespace

struct ExprArena::Checked {
  ExprNode node;                // flattened
  std::vector<ExprId> spliced;  // and/or operands whose own operands took their place
  std::uint16_t depth = 1;
};

ExprResult<ExprArena::Checked> ExprArena::check(ExprNode node, const ExprId* replaced) const {
  const std::vector<ExprId> operands = node.children();
  SeededSet<std::uint32_t> seen;
  if (operands.size() > direct_repeat_limit) seen.reserve(operands.size());
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const ExprId c = operands[i];
    if (!contains(c)) return std::unexpected(ExprError::unknown_expr(c));
    const bool repeated = operands.size() > direct_repeat_limit
                              ? !seen.insert(index(c)).second
                              : std::find(operands.begin(), operands.begin() + std::ptrdiff_t(i), c) !=
                                    operands.begin() + std::ptrdiff_t(i);
    if (repeated) return std::unexpected(ExprError::already_has_parent(c, replaced ? *replaced : c));
    const Link& l = link(c);
    if (l.kind == Link::Kind::consumed) return std::unexpected(ExprError::consumed(c));
    if (l.kind == Link::Kind::child && !(replaced && l.parent == *replaced)) {
      return std::unexpected(ExprError::already_has_parent(c, l.parent));
    }
    if (replaced) {
      // The new node may not take the replaced node or anything above it.
      for (ExprId at = *replaced;;) {
        if (at == c) return std::unexpected(ExprError::cycle(*replaced, c));
        if (link(at).kind != Link::Kind::child) break;
        at = link(at).parent;
      }
    }
  }

  Checked checked{std::move(node), {}, 1};
  if (std::vector<ExprId>* items = junction_items(checked.node)) {
    const bool conjunction = is_and(checked.node);
    std::vector<ExprId> flat;
    flat.reserve(items->size());
    for (const ExprId item : *items) {
      const ExprNode& operand = this->node(item);
      if (conjunction ? is_and(operand) : is_or(operand)) {
        checked.spliced.push_back(item);
        const auto& inner = conjunction ? operand.get_if<AndExpr>()->items : operand.get_if<OrExpr>()->items;
        flat.insert(flat.end(), inner.begin(), inner.end());
      } else {
        flat.push_back(item);
      }
    }
    *items = std::move(flat);
  }

  if (const auto* field = checked.node.get_if<FieldExpr>()) {
    if (field->field.var && index(*field->field.var) >= vars_.size()) {
      return std::unexpected(ExprError::unknown_var(*field->field.var));
    }
  } else if (const auto* lambda = checked.node.get_if<LambdaExpr>()) {
    if (lambda->predicate) {
      const VarId v = lambda->predicate->var;
      if (index(v) >= vars_.size()) return std::unexpected(ExprError::unknown_var(v));
      const auto& bound_by = vars_[index(v)].bound_by;
      if (bound_by && !(replaced && *bound_by == *replaced)) return std::unexpected(ExprError::var_already_bound(v));
    } else if (lambda->kind == LambdaKind::all) {
      return std::unexpected(ExprError::all_without_predicate());
    }
  } else if (const auto* choice = checked.node.get_if<CaseExpr>(); choice && choice->arms.empty()) {
    return std::unexpected(ExprError::empty_case());
  }

  int deepest = 0;
  ExprNode::for_each_child(checked.node, [&](ExprId id) { deepest = std::max<int>(deepest, depth(id)); });
  if (deepest + 1 > max_depth_) return std::unexpected(ExprError::depth_exceeded(max_depth_));
  checked.depth = std::uint16_t(deepest + 1);
  return checked;
}

void ExprArena::link_operands(const Checked& checked, ExprId parent) {
  for (const ExprId id : checked.spliced) links_[index(id)] = Link{Link::Kind::consumed, {}};
  ExprNode::for_each_child(checked.node, [&](ExprId id) { links_[index(id)] = Link{Link::Kind::child, parent}; });
  if (const auto* lambda = checked.node.get_if<LambdaExpr>(); lambda && lambda->predicate) {
    vars_[index(lambda->predicate->var)].bound_by = parent;
  }
}

ExprResult<ExprId> ExprArena::add(ExprNode node) { return add_with_origin(std::move(node), Origin()); }

ExprResult<ExprId> ExprArena::add_with_origin(ExprNode node, Origin origin) {
  auto checked = check(std::move(node), nullptr);
  if (!checked) return std::unexpected(checked.error());
  if (nodes_.size() >= max_nodes) return std::unexpected(ExprError::full());
  const auto id = ExprId(std::uint32_t(nodes_.size()));
  link_operands(*checked, id);
  nodes_.push_back(std::move(checked->node));
  depth_.push_back(checked->depth);
  links_.push_back(Link{});
  origins_.push_back(std::move(origin));
  return id;
}

ExprResult<VarId> ExprArena::add_var(SharedText name) {
  if (vars_.size() >= max_nodes) return std::unexpected(ExprError::full());
  vars_.push_back(VarInfo{std::move(name), std::nullopt});
  return VarId(std::uint32_t(vars_.size() - 1));
}

void ExprArena::set_origin(ExprId id, Origin origin) {
  assert(contains(id));
  origins_[index(id)] = std::move(origin);
}

ExprResult<void> ExprArena::replace(ExprId id, ExprNode node) {
  if (!contains(id)) return std::unexpected(ExprError::unknown_expr(id));
  if (link(id).kind == Link::Kind::consumed) return std::unexpected(ExprError::consumed(id));
  auto checked = check(std::move(node), &id);
  if (!checked) return std::unexpected(checked.error());

  // Depth of a node with the operand at `place` taken as `height`.
  auto depth_with = [&](ExprId parent, ExprId place, int height) {
    int deepest = height;
    ExprNode::for_each_child(nodes_[index(parent)], [&](ExprId child) {
      if (child != place) deepest = std::max<int>(deepest, depth(child));
    });
    return deepest + 1;
  };

  const Link old_link = link(id);
  const bool splice = old_link.kind == Link::Kind::child &&
                      ((is_and(checked->node) && is_and(nodes_[index(old_link.parent)])) ||
                       (is_or(checked->node) && is_or(nodes_[index(old_link.parent)])));
  std::vector<std::pair<ExprId, int>> work;
  if (splice) {
    work.emplace_back(old_link.parent, depth_with(old_link.parent, id, checked->depth - 1));
  } else {
    work.emplace_back(id, checked->depth);
  }
  for (;;) {
    const auto [at, height] = work.back();
    if (height > max_depth_) return std::unexpected(ExprError::depth_exceeded(max_depth_));
    if (link(at).kind != Link::Kind::child) break;
    const ExprId parent = link(at).parent;
    work.emplace_back(parent, depth_with(parent, at, height));
  }

  // Nothing fails from here on.
  ExprNode::for_each_child(nodes_[index(id)], [&](ExprId child) { links_[index(child)] = Link{}; });
  if (const auto* lambda = nodes_[index(id)].get_if<LambdaExpr>(); lambda && lambda->predicate) {
    vars_[index(lambda->predicate->var)].bound_by.reset();
  }
  if (splice) {
    const ExprId parent = old_link.parent;
    link_operands(*checked, parent);
    std::vector<ExprId>& parent_items = *junction_items(nodes_[index(parent)]);
    const std::vector<ExprId>& new_items = *junction_items(checked->node);
    const auto place = std::find(parent_items.begin(), parent_items.end(), id);
    assert(place != parent_items.end());
    const auto at = parent_items.erase(place);
    parent_items.insert(at, new_items.begin(), new_items.end());
    nodes_[index(id)] = std::move(checked->node);
    links_[index(id)] = Link{Link::Kind::consumed, {}};
  } else {
    link_operands(*checked, id);
    nodes_[index(id)] = std::move(checked->node);
  }
  for (const auto& [at, height] : work) depth_[index(at)] = std::uint16_t(height);
  return {};
}

ExprResult<ExprId> ExprArena::copy(ExprId id) {
  if (!contains(id)) return std::unexpected(ExprError::unknown_expr(id));
  std::vector<std::pair<VarId, VarId>> vars;
  return copy_node(*this, id, vars, true);
}

ExprResult<ExprId> ExprArena::copy_from(const ExprArena& other, ExprId id) {
  if (!other.contains(id)) return std::unexpected(ExprError::unknown_expr(id));
  std::vector<std::pair<VarId, VarId>> vars;
  return copy_node(other, id, vars, false);
}

// Recursion is bounded by the arena's depth limit.
ExprResult<ExprId> ExprArena::copy_node(const ExprArena& source, ExprId id, std::vector<std::pair<VarId, VarId>>& vars,
                                        bool same_arena) {
  if (source.link(id).kind == Link::Kind::consumed) return std::unexpected(ExprError::consumed(id));
  // Copies first: the source may be this arena, whose vectors grow below.
  ExprNode clone = source.node(id);
  Origin origin = source.origin(id);
  bool pushed = false;
  if (auto* lambda = clone.get_if<LambdaExpr>(); lambda && lambda->predicate) {
    auto fresh = add_var(source.var(lambda->predicate->var).name);
    if (!fresh) return std::unexpected(fresh.error());
    vars.emplace_back(lambda->predicate->var, *fresh);
    pushed = true;
  }
  std::vector<ExprId> children;
  children.reserve(clone.child_count());
  for (const ExprId child : clone.children()) {
    auto copied = copy_node(source, child, vars, same_arena);
    if (!copied) return copied;
    children.push_back(*copied);
  }
  std::optional<VarId> own_var;
  if (pushed) {
    own_var = vars.back().second;
    vars.pop_back();
  }
  std::optional<ExprNode> rebuilt = clone.with_children(children);
  assert(rebuilt);
  if (auto* field = rebuilt->get_if<FieldExpr>(); field && field->field.var) {
    const VarId v = *field->field.var;
    const auto found = std::find_if(vars.rbegin(), vars.rend(), [&](const auto& pair) { return pair.first == v; });
    if (found != vars.rend()) {
      field->field.var = found->second;
    } else if (!same_arena) {
      return std::unexpected(ExprError::unknown_var(v));
    }
  } else if (auto* lambda = rebuilt->get_if<LambdaExpr>(); lambda && own_var) {
    lambda->predicate->var = *own_var;
  }
  return add_with_origin(std::move(*rebuilt), std::move(origin));
}

}  // namespace vorel::ir
