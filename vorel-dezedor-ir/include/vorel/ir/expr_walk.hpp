#pragma once
// A depth-first walk over an expression tree without recursion, so a deep tree cannot exhaust
// the stack.
#include <vector>

#include <vorel/ir/expr_arena.hpp>

namespace vorel::ir {

/// Calls `visit(id, node)` for `root` and its descendants, depth first, the last child of a node
/// before the first; `visit` returns whether to go on into the node's children.
template <class Visit>
void walk_expr(const ExprArena& arena, ExprId root, Visit&& visit) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprNode& node = arena.node(id);
    if (!visit(id, node)) continue;
    for (const ExprId child : node.children()) stack.push_back(child);
  }
}

}  // namespace vorel::ir
