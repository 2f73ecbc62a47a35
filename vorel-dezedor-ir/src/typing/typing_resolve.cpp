// Settles what a typing left open: unresolved collations and enum member expressions.
#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/typing.hpp>

namespace vorel::ir::typing {
namespace {

void set_collation(ExprNode& node, std::optional<Collation> collation) {
  if (auto* compare = node.get_if<CompareExpr>()) compare->collation = std::move(collation);
  else if (auto* like = node.get_if<LikeExpr>()) like->collation = std::move(collation);
  else if (auto* call = node.get_if<CallExpr>()) call->collation = std::move(collation);
  else if (auto* in = node.get_if<InExpr>()) in->collation = std::move(collation);
}

}  // namespace

ExprResult<void> resolve(ExprArena& arena, const ExprTypes& types, const std::optional<Collation>& default_collation) {
  for (const auto& pending : types.pending_collations) {
    std::optional<Collation> collation;
    if (pending.strings) collation = pending.inherited ? pending.inherited : default_collation;
    ExprNode copy = arena.node(pending.expr);
    set_collation(copy, std::move(collation));
    if (auto replaced = arena.replace(pending.expr, std::move(copy)); !replaced) return replaced;
  }
  for (const auto& pending : types.pending_enum_literals) {
    auto* member = arena.node(pending.expr).get_if<EnumLiteralExpr>();
    if (!member) continue;
    auto literal = Value::enumeration(member->type, std::int64_t(pending.value));
    if (auto replaced = arena.replace(pending.expr, LiteralExpr{std::move(literal)}); !replaced) return replaced;
  }
  return {};
}

}  // namespace vorel::ir::typing
