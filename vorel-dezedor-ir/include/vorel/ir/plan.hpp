#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <vorel/ir/error.hpp>
#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/seeded_hash.hpp>

namespace vorel::ir {

/// What the check of a new node yields: the children it will hold with their holders, its
/// expression roots and its depth.
struct NewNodeCheck {
  std::vector<std::pair<PlanId, PlanRef>> children;
  std::vector<ExprId> roots;
  std::uint16_t depth = 1;
};

/// Depths that stand in for stored ones while a replacement is checked.
using PendingDepths = std::vector<std::pair<PlanId, std::uint16_t>>;

/// The nodes of one query and the expression arena they refer to. Nodes form a forest, each
/// node and expression root has at most one holder, and no subtree nests deeper than the limit.
/// Adds and replacements check everything before their first change.
class Plan {
 public:
  static constexpr std::size_t max_nodes = std::size_t(1) << 32;
  static constexpr std::uint16_t default_max_depth = 256;

  Plan() = default;
  /// Creates an empty plan whose subtrees nest at most `max_depth` deep and whose expression
  /// trees at most `max_expr_depth`.
  Plan(std::uint16_t max_depth, std::uint16_t max_expr_depth) : exprs_(max_expr_depth), max_depth_(max_depth) {}

  /// Adds a node and returns its id; a refused node is discarded and the plan is unchanged.
  [[nodiscard]] PlanResult<PlanId> add(PlanNode node);
  /// Replaces a node in place, keeping its holder; a refused node is discarded.
  [[nodiscard]] PlanResult<void> replace(PlanId id, PlanNode node);

  [[nodiscard]] const PlanNode& node(PlanId id) const { return nodes_[index(id)]; }
  [[nodiscard]] std::size_t size() const noexcept { return nodes_.size(); }
  [[nodiscard]] bool contains(PlanId id) const noexcept { return index(id) < nodes_.size(); }
  [[nodiscard]] std::uint16_t depth(PlanId id) const { return depth_[index(id)]; }
  [[nodiscard]] const std::optional<PlanRef>& owner(PlanId id) const { return owner_[index(id)]; }
  [[nodiscard]] std::uint16_t max_depth() const noexcept { return max_depth_; }
  /// The expression arena; expressions are added here before the node that holds them.
  [[nodiscard]] ExprArena& exprs() noexcept { return exprs_; }
  [[nodiscard]] const ExprArena& exprs() const noexcept { return exprs_; }
  /// Returns the node that holds an expression root directly, if any.
  [[nodiscard]] std::optional<PlanId> expr_owner(ExprId root) const;

  /// Returns the node holding the expression tree that contains `id`.
  [[nodiscard]] std::optional<PlanId> node_of_expr(ExprId id) const;
  /// Returns every node held by `id`, directly or through one of its expressions, with its holder.
  [[nodiscard]] std::vector<std::pair<PlanId, PlanRef>> owned_refs(PlanId id) const;
  /// Returns `id` and every node above it.
  [[nodiscard]] SeededSet<PlanId> ancestors(PlanId id) const;
  /// Returns the height of an expression tree, appending the sub-plans it names to `children`.
  [[nodiscard]] PlanResult<std::uint16_t> expr_height(ExprId id, std::vector<std::pair<PlanId, PlanRef>>& children,
                                                      const PendingDepths& pending) const;
  /// Checks a node that would get `id` (the node count for an add); changes nothing.
  [[nodiscard]] PlanResult<NewNodeCheck> check_new_node(const PlanNode& node, PlanId id) const;

  /// Lists every node reachable from `root`, sub-plans of expressions included, in pre-order.
  [[nodiscard]] std::vector<PlanId> subtree_ids(PlanId root) const;
  /// Adds an independent copy of the subtree below `root` and returns the copy's root.
  [[nodiscard]] PlanResult<PlanId> copy_subtree(PlanId root);

 private:
  [[nodiscard]] std::optional<PlanId> holder_of_expr(ExprId id) const;
  [[nodiscard]] PlanResult<std::uint16_t> node_depth(const PlanNode& node, const PendingDepths& pending) const;
  [[nodiscard]] PlanResult<PlanId> copy_node(PlanId id, SeededMap<VarId, VarId>& vars);
  [[nodiscard]] PlanResult<ExprId> copy_expr(ExprId id, SeededMap<VarId, VarId>& vars);

  ExprArena exprs_;
  std::vector<PlanNode> nodes_;
  std::vector<std::uint16_t> depth_;
  std::vector<std::optional<PlanRef>> owner_;
  SeededMap<ExprId, PlanId> expr_owner_;
  std::uint16_t max_depth_ = default_max_depth;
};

}  // namespace vorel::ir
