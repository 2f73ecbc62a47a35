// Whether a comparison may or must carry a collation, and which collation its operands bring.
#include "typing_state.hpp"

namespace vorel::ir::typing {

void TypingState::check_collation(ExprId id, bool strings, const std::optional<Collation>& collation) {
  if (!collation) {
    if (strings) report(id, TypingError{.kind = TypingError::Kind::collation_required});
    return;
  }
  if (collation->name.kind == CollationName::Kind::unresolved) {
    types_.pending_collations.push_back(
        PendingCollation{.expr = id, .strings = strings, .inherited = inherited_collation(id)});
    return;
  }
  if (!strings) report(id, TypingError{.kind = TypingError::Kind::collation_not_allowed});
}

// The operands are visited in their fixed order, which is the order in which a collation is
// inherited; a sub-plan operand is no expression and brings none.
std::optional<Collation> TypingState::inherited_collation(ExprId id) const {
  std::optional<Collation> found;
  ExprNode::for_each_child(arena_.node(id), [&](ExprId operand) {
    if (!found) found = types_.collations.get(operand);
  });
  return found;
}

}  // namespace vorel::ir::typing
