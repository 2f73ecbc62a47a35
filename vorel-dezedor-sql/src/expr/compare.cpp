// Comparisons in each dialect's null-safe forms, and negation pushed down through conditions.
#include <fmt/format.h>

#include "expr/collate.hpp"
#include "expr/renderer.hpp"

namespace vorel::sql {
namespace {

using detail::scalar_kind;
using Int128 = __int128;

std::string_view op_text(ir::CompareOp op) {
  static constexpr std::string_view texts[] = {" = ", " <> ", " < ", " <= ", " > ", " >= ", " IS NOT DISTINCT FROM ",
                                               " IS DISTINCT FROM "};
  return texts[std::size_t(op)];
}

bool is_range(ir::CompareOp op) {
  return op == ir::CompareOp::lt || op == ir::CompareOp::le || op == ir::CompareOp::gt || op == ir::CompareOp::ge;
}

bool nullable(const Scope& scope, ir::ExprId id) { return scope.types.nullable.get(id); }

bool is_decimal(const Scope& scope, ir::ExprId id) { return scalar_kind(scope, id) == ir::ScalarKind::decimal; }


SqlResult<Statement> compare_operand(LowerCtx& ctx, const Scope& scope, ir::ExprId id, bool double_compare) {
  if (double_compare && ctx.caps().scaled_decimals && scalar_kind(scope, id) == ir::ScalarKind::decimal &&
      !detail::is_native_decimal_column(ctx, scope, id)) {
    auto constant = detail::constant_value(ctx, id);
    if (!constant) return std::unexpected(std::move(constant.error()));
    if (*constant && (*constant)->get_if<ir::Decimal>()) {
      return Statement::from_param(ir::Value::double_(ir::decimal_to_double(*(*constant)->get_if<ir::Decimal>())));
    }
    return std::unexpected(
        SqlError::unsupported("a decimal promoted to a double on a database holding decimals as scaled integers"));
  }
  return render_value(ctx, scope, id);
}

// On a dialect that writes Int64 constants beside decimals as decimals, re-renders such a side.
SqlResult<Statement> coerce_int_operand(const LowerCtx& ctx, const Scope& scope, ir::ExprId side, ir::ExprId other,
                                        Statement rendered) {
  if (!ctx.caps().int_constants_as_decimals || !is_decimal(scope, other)) return rendered;
  auto constant = detail::constant_value(ctx, side);
  if (!constant) return std::unexpected(std::move(constant.error()));
  if (!*constant) return rendered;
  const auto* i = (*constant)->get_if<std::int64_t>();
  if (!i) return rendered;
  const ir::Decimal d{ir::UInt128(*i < 0 ? -Int128(*i) : Int128(*i)), 0, *i < 0};
  return render_literal(ctx, ir::Value::decimal(d), ir::IrType::of(ir::ScalarType::decimal(std::nullopt, 0)));
}

std::optional<std::string> operand_collation_name(const LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  const auto* field = ctx.plan.exprs().node(id).get_if<ir::FieldExpr>();
  if (!field) return std::nullopt;
  auto column = resolve_field_path(scope.columns, field->field);
  if (!column) return std::nullopt;
  const auto* value = std::get_if<ValueColumn>(&(*column)->column);
  return value ? value->collation_name : std::nullopt;
}

Statement paren(const Statement& s) { return Statement::parenthesize(s.pieces()); }

}  // namespace

SqlResult<bool> known_not_null(const LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  const auto& node = ctx.plan.exprs().node(id);
  if (const auto* literal = node.get_if<ir::LiteralExpr>()) return !literal->value.is_null();
  if (node.get_if<ir::FieldExpr>()) return !nullable(scope, id);
  if (const auto* param = node.get_if<ir::ParamExpr>()) {
    if (ctx.param_replacements.contains(ir::index(param->id))) return false;
    auto value = detail::bound_param_value(ctx, param->id);
    if (!value) return std::unexpected(std::move(value.error()));
    return !value->is_null();
  }
  return false;
}

SqlResult<Statement> render_compare(LowerCtx& ctx, const Scope& scope, ir::CompareOp op, ir::ExprId lhs, ir::ExprId rhs,
                                    const std::optional<ir::Collation>& collation, bool unknown_is_false) {
  const auto given = op;
  const bool double_compare =
      scalar_kind(scope, lhs) == ir::ScalarKind::double_ || scalar_kind(scope, rhs) == ir::ScalarKind::double_;
  auto finish = [&](Statement s) {
    if (is_range(given) && s.param_count() > 0) s.mark();
    return s;
  };
  // A decimal column without a declared scale holds exact decimal text there: it is compared by
  // value, as text under the decimal collation.
  if (!double_compare && ctx.caps().scaled_decimals && (is_decimal(scope, lhs) || is_decimal(scope, rhs))) {
    auto s = detail::scaled_compare(ctx, scope, op, lhs, rhs);
    if (!s) return s;
    return finish(std::move(*s));
  }
  const bool null_safe = op == ir::CompareOp::not_distinct || op == ir::CompareOp::distinct;
  if (null_safe && !nullable(scope, lhs) && !nullable(scope, rhs)) {
    op = op == ir::CompareOp::not_distinct ? ir::CompareOp::eq : ir::CompareOp::ne;
  }
  auto l = compare_operand(ctx, scope, lhs, double_compare);
  if (!l) return l;
  auto r = compare_operand(ctx, scope, rhs, double_compare);
  if (!r) return r;
  if (!double_compare) {
    l = coerce_int_operand(ctx, scope, lhs, rhs, std::move(*l));
    if (!l) return l;
    r = coerce_int_operand(ctx, scope, rhs, lhs, std::move(*r));
    if (!r) return r;
  }
  if (collation) {
    auto pair = detail::collate_pair(ctx, *collation, {std::move(*l), operand_collation_name(ctx, scope, lhs)},
                                     {std::move(*r), operand_collation_name(ctx, scope, rhs)});
    if (!pair) return std::unexpected(std::move(pair.error()));
    l = std::move(pair->first);
    r = std::move(pair->second);
  }
  const Statement& L = *l;
  const Statement& R = *r;
  if (op == ir::CompareOp::not_distinct || op == ir::CompareOp::distinct) {
    auto left_known = known_not_null(ctx, scope, lhs);
    if (!left_known) return std::unexpected(std::move(left_known.error()));
    auto right_known = known_not_null(ctx, scope, rhs);
    if (!right_known) return std::unexpected(std::move(right_known.error()));
    if (*left_known != *right_known) {
      const Statement& n = *left_known ? R : L;
      Statement eq = L;
      if (op == ir::CompareOp::not_distinct) {
        eq.push_str(" = ");
        eq.append(R);
        if (unknown_is_false) return finish(paren(eq));
        if (ctx.caps().predicates_need_values) {
          auto out = Statement::from_str("(");
          out.append(eq);
          out.push_str(" AND ");
          out.append(paren(n));
          out.push_str(" IS NOT NULL)");
          return finish(std::move(out));
        }
        auto out = Statement::from_str("COALESCE(");
        out.append(eq);
        out.push_str(", FALSE)");
        return finish(std::move(out));
      }
      auto out = Statement::from_str("(");
      out.append(L);
      out.push_str(" <> ");
      out.append(R);
      out.push_str(" OR ");
      out.append(paren(n));
      out.push_str(" IS NULL)");
      return finish(std::move(out));
    }
    const auto form = ctx.caps().null_safe_form;
    if (form == 0) {
      auto out = Statement::from_str(op == ir::CompareOp::distinct ? "(NOT ((" : "(((");
      out.append(L);
      out.push_str(" IS NOT NULL AND ");
      out.append(R);
      out.push_str(" IS NOT NULL AND ");
      out.append(L);
      out.push_str(" = ");
      out.append(R);
      out.push_str(") OR (");
      out.append(L);
      out.push_str(" IS NULL AND ");
      out.append(R);
      out.push_str(" IS NULL)))");
      return finish(std::move(out));
    }
    if (form == 2) {
      auto out = Statement::from_str(op == ir::CompareOp::distinct ? "(NOT (" : "(");
      out.append(L);
      out.push_str(" <=> ");
      out.append(R);
      out.push_str(op == ir::CompareOp::distinct ? "))" : ")");
      return finish(std::move(out));
    }
  }
  auto out = Statement::from_str("(");
  out.append(L);
  out.push_str(op_text(op));
  out.append(R);
  out.push_str(")");
  return finish(std::move(out));
}

namespace {

ir::CompareOp negate(ir::CompareOp op) {
  using O = ir::CompareOp;
  switch (op) {
    case O::eq: return O::ne;
    case O::ne: return O::eq;
    case O::lt: return O::ge;
    case O::le: return O::gt;
    case O::gt: return O::le;
    case O::ge: return O::lt;
    case O::not_distinct: return O::distinct;
    case O::distinct: return O::not_distinct;
  }
  return op;
}

}  // namespace

SqlResult<Statement> render_predicate(LowerCtx& ctx, const Scope& scope, ir::ExprId id, bool negated) {
  const auto& node = ctx.plan.exprs().node(id);
  if (const auto* n = node.get_if<ir::NotExpr>()) return render_predicate(ctx, scope, n->operand, !negated);
  const auto* and_ = node.get_if<ir::AndExpr>();
  const auto* or_ = node.get_if<ir::OrExpr>();
  const auto* items = and_ ? &and_->items : or_ ? &or_->items : nullptr;
  if (items && !items->empty()) {
    const bool all = (and_ != nullptr) != negated;
    auto out = Statement::from_str("(");
    for (std::size_t i = 0; i < items->size(); ++i) {
      auto item = render_predicate(ctx, scope, (*items)[i], negated);
      if (!item) return item;
      if (i) out.push_str(all ? " AND " : " OR ");
      out.append(paren(*item));
    }
    out.push_str(")");
    return out;
  }
  if (const auto* cmp = node.get_if<ir::CompareExpr>();
      cmp && (cmp->op == ir::CompareOp::not_distinct || cmp->op == ir::CompareOp::distinct)) {
    return render_compare(ctx, scope, negated ? negate(cmp->op) : cmp->op, cmp->lhs, cmp->rhs, cmp->collation, true);
  }
  if (const auto* is_true = node.get_if<ir::IsTrueExpr>()) {
    if (!negated) return render_predicate(ctx, scope, is_true->operand, false);
    if (const auto* cmp = ctx.plan.exprs().node(is_true->operand).get_if<ir::CompareExpr>()) {
      auto compared = render_compare(ctx, scope, negate(cmp->op), cmp->lhs, cmp->rhs, cmp->collation, true);
      if (!compared) return compared;
      if (cmp->op == ir::CompareOp::not_distinct || cmp->op == ir::CompareOp::distinct) return compared;
      std::vector<Statement> parts{std::move(*compared)};
      for (auto side : {cmp->lhs, cmp->rhs}) {
        if (!nullable(scope, side)) continue;
        auto known = known_not_null(ctx, scope, side);
        if (!known) return std::unexpected(std::move(known.error()));
        if (*known) continue;
        auto operand = render_condition(ctx, scope, side);
        if (!operand) return operand;
        auto test = paren(*operand);
        test.push_str(" IS NULL");
        parts.push_back(std::move(test));
      }
      if (parts.size() == 1) return std::move(parts.front());
      auto out = Statement::from_str("(");
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_str(" OR ");
        out.append(parts[i]);
      }
      out.push_str(")");
      return out;
    }
  }
  auto rendered = render_condition(ctx, scope, id);
  if (!rendered || !negated) return rendered;
  auto out = Statement::from_str("(NOT ");
  out.append(paren(*rendered));
  out.push_str(")");
  return out;
}

}  // namespace vorel::sql
