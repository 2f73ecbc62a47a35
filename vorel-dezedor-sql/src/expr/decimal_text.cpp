// Computed decimals on a database that holds decimals as scaled integers. SQLite's own arithmetic
// would overflow a mantissa into a REAL and truncate a quotient, so decimal arithmetic (and a
// negation or choice whose result has no single declared scale) is written as calls of the
// connection's decimal functions: every operand becomes exact decimal text, every result is exact
// decimal text (or an error, never a REAL), and the text is ordered by value through the decimal
// collation. A negation or choice of one declared scale stays a scaled integer.
#include <fmt/format.h>

#include "expr/renderer.hpp"

namespace vorel::sql::detail {
namespace {

bool is_decimal(const Scope& scope, ir::ExprId id) { return scalar_kind(scope, id) == ir::ScalarKind::decimal; }

Statement call(std::string_view name, std::initializer_list<const Statement*> args) {
  auto out = Statement::from_str(name);
  out.push_str("(");
  bool first = true;
  for (const auto* arg : args) {
    if (!first) out.push_str(", ");
    first = false;
    out.append(*arg);
  }
  out.push_str(")");
  return out;
}

SqlResult<Statement> refused(std::string text) { return std::unexpected(SqlError::unsupported(std::move(text))); }

}  // namespace

bool decimal_as_text(const LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  if (!ctx.caps().scaled_decimals || !is_decimal(scope, id)) return false;
  const auto& node = ctx.plan.exprs().node(id);
  if (node.get_if<ir::FieldExpr>()) return is_native_decimal_column(ctx, scope, id);
  if (node.get_if<ir::ArithExpr>()) return true;
  // A negation or choice of one declared scale is a scaled integer.
  return (node.get_if<ir::NegExpr>() || node.get_if<ir::CaseExpr>()) && !scaled_column_scale(ctx, scope, id);
}

Statement collated_decimal(Statement text) {
  auto out = Statement::from_str("(");
  out.append(text);
  out.push_str(" COLLATE ");
  out.push_str(decimal_collation);
  out.push_str(")");
  return out;
}

Statement decimal_text_param(const ir::Value& value) {
  if (value.is_null()) return Statement::from_str("NULL");
  if (const auto* d = value.get_if<ir::Decimal>()) return string_param(ir::decimal_text(*d));
  if (const auto* i = value.get_if<std::int64_t>()) return string_param(std::to_string(*i));
  return Statement::from_str("NULL");
}

SqlResult<Statement> decimal_operand(LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  const auto kind = scalar_kind(scope, id);
  auto constant = constant_value(ctx, id);
  if (!constant) return std::unexpected(std::move(constant.error()));
  if (*constant) {
    const auto& v = **constant;
    if (v.is_null() || v.get_if<ir::Decimal>() || v.get_if<std::int64_t>()) return decimal_text_param(v);
    return refused("a decimal mixed with a double, which would read its mantissa as the number");
  }
  const auto type = type_of(scope, id);
  if (type && type->kind == ir::IrType::Kind::null) return Statement::from_str("NULL");
  if (kind != ir::ScalarKind::decimal && kind != ir::ScalarKind::int64) {
    return refused("a decimal mixed with a double, which would read its mantissa as the number");
  }
  const auto& node = ctx.plan.exprs().node(id);
  if (kind == ir::ScalarKind::decimal && !node.get_if<ir::FieldExpr>()) {
    if (auto scale = scaled_column_scale(ctx, scope, id)) {
      // A scaled integer (a negation or choice of one scale) becomes its decimal text.
      auto v = render_value(ctx, scope, id);
      if (!v) return v;
      const auto digits = Statement::from_string(std::to_string(unsigned(*scale)));
      return call("vorel_decimal", {&*v, &digits});
    }
  }
  if (kind == ir::ScalarKind::int64) {
    // An integer becomes the text of a decimal of scale 0; a REAL left by an overflowed integer
    // computation is refused by the function.
    auto v = render_value(ctx, scope, id);
    if (!v) return v;
    const auto zero = Statement::from_str("0");
    return call("vorel_decimal", {&*v, &zero});
  }
  if (const auto* field = node.get_if<ir::FieldExpr>()) {
    auto column = resolve_field_path(scope.columns, field->field);
    if (!column) return std::unexpected(std::move(column.error()));
    const auto* value = std::get_if<ValueColumn>(&(*column)->column);
    if (!value) return refused("a nested row used as a value");
    if (!value->type.scalar.scale) {
      // A computed decimal read back from a derived table is already decimal text.
      return value->expr;
    }
    const auto scale = Statement::from_string(std::to_string(unsigned(*value->type.scalar.scale)));
    return call("vorel_decimal", {&value->expr, &scale});
  }
  if (const auto* arith = node.get_if<ir::ArithExpr>()) {
    std::string_view name;
    switch (arith->op) {
      case ir::ArithOp::add: name = "'add'"; break;
      case ir::ArithOp::sub: name = "'sub'"; break;
      case ir::ArithOp::mul: name = "'mul'"; break;
      case ir::ArithOp::div: name = "'div'"; break;
      case ir::ArithOp::mod: name = "'mod'"; break;
      case ir::ArithOp::div_by:
        return refused("decimal DivBy on a database holding decimals as scaled integers");
    }
    auto a = decimal_operand(ctx, scope, arith->lhs);
    if (!a) return a;
    auto b = decimal_operand(ctx, scope, arith->rhs);
    if (!b) return b;
    const auto op = Statement::from_str(name);
    return call("vorel_decimal_op", {&op, &*a, &*b});
  }
  if (const auto* neg = node.get_if<ir::NegExpr>()) {
    auto a = decimal_operand(ctx, scope, neg->operand);
    if (!a) return a;
    return call("vorel_decimal_neg", {&*a});
  }
  if (const auto* choice = node.get_if<ir::CaseExpr>()) {
    auto out = Statement::from_str("(CASE");
    bool closed = false;
    for (const auto& arm : choice->arms) {
      const auto* literal = ctx.plan.exprs().node(arm.when).get_if<ir::LiteralExpr>();
      auto then = decimal_operand(ctx, scope, arm.then);
      if (!then) return then;
      if (literal && literal->value == ir::Value::boolean(true)) {
        out.push_str(" ELSE ");
        out.append(*then);
        closed = true;
        break;
      }
      auto when = render_condition(ctx, scope, arm.when);
      if (!when) return when;
      out.push_str(" WHEN ");
      out.append(*when);
      out.push_str(" THEN ");
      out.append(*then);
    }
    if (!closed) out.push_str(" ELSE NULL");
    out.push_str(" END)");
    return out;
  }
  return refused("this decimal expression on a database holding decimals as scaled integers");
}

SqlResult<Statement> render_decimal_text(LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  auto text = decimal_operand(ctx, scope, id);
  if (!text) return text;
  return collated_decimal(std::move(*text));
}

}  // namespace vorel::sql::detail
