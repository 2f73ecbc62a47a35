#pragma once
#include <cstdint>
#include <vector>

#include <vorel/ir/error.hpp>
#include <vorel/ir/expr.hpp>

namespace vorel::ir {

/// The place of a node in its tree.
struct Link {
  enum class Kind : std::uint8_t { root, child, consumed };
  Kind kind = Kind::root;
  ExprId parent{};  // child only
  friend bool operator==(const Link&, const Link&) = default;
};

/// The expression nodes of one query, kept a forest: one parent per operand, no cycles, flat
/// and/or, bounded depth, one declaring lambda per variable. Adds and replacements check
/// everything before their first change.
class ExprArena {
 public:
  static constexpr std::size_t max_nodes = std::size_t(1) << 32;
  static constexpr std::uint16_t default_max_depth = 64;

  ExprArena() = default;
  /// Creates an empty arena whose trees may be at most `max_depth` nodes deep.
  explicit ExprArena(std::uint16_t max_depth) noexcept : max_depth_(max_depth) {}

  /// Adds a node and returns its id; a refused node leaves the arena unchanged.
  [[nodiscard]] ExprResult<ExprId> add(ExprNode node);
  [[nodiscard]] ExprResult<ExprId> add_with_origin(ExprNode node, Origin origin);
  /// Adds an unbound lambda variable named `name`.
  [[nodiscard]] ExprResult<VarId> add_var(SharedText name);
  /// Replaces the node at `id` in place; a refused node leaves the arena unchanged.
  [[nodiscard]] ExprResult<void> replace(ExprId id, ExprNode node);
  /// Copies the tree below `id`; lambdas inside it get fresh variables.
  [[nodiscard]] ExprResult<ExprId> copy(ExprId id);
  /// Copies the tree below `id` of another arena into this one.
  [[nodiscard]] ExprResult<ExprId> copy_from(const ExprArena& other, ExprId id);
  /// Replaces the origin of an existing node.
  void set_origin(ExprId id, Origin origin);

  [[nodiscard]] const ExprNode& node(ExprId id) const { return nodes_[index(id)]; }
  [[nodiscard]] std::uint16_t depth(ExprId id) const { return depth_[index(id)]; }
  [[nodiscard]] const Link& link(ExprId id) const { return links_[index(id)]; }
  [[nodiscard]] const Origin& origin(ExprId id) const { return origins_[index(id)]; }
  [[nodiscard]] const VarInfo& var(VarId id) const { return vars_[index(id)]; }
  [[nodiscard]] std::size_t size() const noexcept { return nodes_.size(); }
  [[nodiscard]] std::size_t var_count() const noexcept { return vars_.size(); }
  [[nodiscard]] bool contains(ExprId id) const noexcept { return index(id) < nodes_.size(); }
  [[nodiscard]] std::uint16_t max_depth() const noexcept { return max_depth_; }

 private:
  struct Checked;
  [[nodiscard]] ExprResult<Checked> check(ExprNode node, const ExprId* replaced) const;
  void link_operands(const Checked& checked, ExprId parent);
  [[nodiscard]] ExprResult<ExprId> copy_node(const ExprArena& source, ExprId id, std::vector<std::pair<VarId, VarId>>& vars,
                                             bool same_arena);

  std::vector<ExprNode> nodes_;
  std::vector<std::uint16_t> depth_;
  std::vector<Link> links_;
  std::vector<Origin> origins_;
  std::vector<VarInfo> vars_;
  std::uint16_t max_depth_ = default_max_depth;
};

}  // namespace vorel::ir
