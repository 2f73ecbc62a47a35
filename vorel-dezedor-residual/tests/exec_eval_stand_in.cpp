// Stands in for the expression evaluator and the regex translation while they are not linked
// into this library: comparisons, logic and integer addition, enough for the operators' tests.
#include <vorel/ir/expr.hpp>
#include <vorel/residual/compare.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/resolve.hpp>

namespace vorel::residual {

Result<RegexOutcome> translate_literal_pattern(std::string_view, ir::RegexSyntax, ir::CaseMode) {
  return std::unexpected(Error::unsupported("no regex translation in these tests"));
}

Result<ir::Value> eval_by_kind(EvalScope& scope, ir::ExprId expr, const EvalRow& row, ResidualContext& ctx) {
  const ir::ExprNode& node = scope.program.plan.exprs().node(expr);
  if (const auto* compare = node.get_if<ir::CompareExpr>()) {
    auto a = eval_expr(scope, compare->lhs, row, ctx);
    if (!a) return a;
    auto b = eval_expr(scope, compare->rhs, row, ctx);
    if (!b) return b;
    if (a->is_null() || b->is_null()) return ir::Value::null();
    auto order = compare_values(*a, *b, scope.program.tables.collation_of(expr));
    if (!order) return std::unexpected(std::move(order.error()));
    const PartialOrdering o = *order;
    switch (compare->op) {
      case ir::CompareOp::eq: return ir::Value::boolean(o == PartialOrdering::equal);
      case ir::CompareOp::ne: return ir::Value::boolean(o != PartialOrdering::equal);
      case ir::CompareOp::lt: return ir::Value::boolean(o == PartialOrdering::less);
      case ir::CompareOp::le: return ir::Value::boolean(o == PartialOrdering::less || o == PartialOrdering::equal);
      case ir::CompareOp::gt: return ir::Value::boolean(o == PartialOrdering::greater);
      case ir::CompareOp::ge: return ir::Value::boolean(o == PartialOrdering::greater || o == PartialOrdering::equal);
      default: return std::unexpected(Error::unsupported("comparison"));
    }
  }
  if (node.kind() == ir::ExprKind::and_ || node.kind() == ir::ExprKind::or_) {
    const bool is_and = node.kind() == ir::ExprKind::and_;
    const auto& items = is_and ? node.get_if<ir::AndExpr>()->items : node.get_if<ir::OrExpr>()->items;
    bool unknown = false;
    for (const ir::ExprId item : items) {
      auto value = eval_expr(scope, item, row, ctx);
      if (!value) return value;
      auto truth = truth_value(*value);
      if (!truth) return std::unexpected(std::move(truth.error()));
      if (!*truth) unknown = true;
      else if (**truth != is_and) return ir::Value::boolean(!is_and);
    }
    return unknown ? ir::Value::null() : ir::Value::boolean(is_and);
  }
  if (const auto* is_null = node.get_if<ir::IsNullExpr>()) {
    auto value = eval_expr(scope, is_null->operand, row, ctx);
    if (!value) return value;
    return ir::Value::boolean(value->is_null());
  }
  if (const auto* arith = node.get_if<ir::ArithExpr>()) {
    auto a = eval_expr(scope, arith->lhs, row, ctx);
    if (!a) return a;
    auto b = eval_expr(scope, arith->rhs, row, ctx);
    if (!b) return b;
    if (a->is_null() || b->is_null()) return ir::Value::null();
    return ir::Value::int64(*a->get_if<std::int64_t>() + *b->get_if<std::int64_t>());
  }
  return std::unexpected(Error::unsupported("expression kind not covered by the tests' evaluator"));
}

}  // namespace vorel::residual
