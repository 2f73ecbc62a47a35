// The dispatch over expression kinds and the forms of the plain kinds.
#include <fmt/format.h>

#include <vorel/ir/typing_rules.hpp>

#include "expr/renderer.hpp"

namespace vorel::sql {

using detail::type_of;

namespace detail {

std::optional<ir::IrType> type_of(const Scope& scope, ir::ExprId id) { return scope.types.types.get(id); }

std::optional<ir::ScalarKind> scalar_kind(const Scope& scope, ir::ExprId id) {
  auto type = type_of(scope, id);
  if (!type || type->kind != ir::IrType::Kind::scalar) return std::nullopt;
  return type->scalar.kind;
}

std::string kind_debug(std::optional<ir::ScalarKind> kind) {
  static constexpr std::string_view names[] = {"Boolean", "Int64",  "UInt128",        "Decimal", "Double",
                                               "String",  "Date",   "TimeOfDay",      "DateTimeOffset",
                                               "Duration", "Guid",  "Binary",         "Json",    "Enum"};
  if (!kind) return "None";
  return fmt::format("Some({})", names[std::size_t(*kind)]);
}

SqlResult<ir::Value> bound_param_value(const LowerCtx& ctx, ir::ParamId id) {
  auto found = ctx.facts.params.find(ir::index(id));
  if (found == ctx.facts.params.end()) {
    return std::unexpected(SqlError::evaluation(fmt::format("{} has no value bound", ir::id_text(id))));
  }
  return found->second;
}

SqlResult<std::optional<ir::Value>> constant_value(const LowerCtx& ctx, ir::ExprId id) {
  const auto& node = ctx.plan.exprs().node(id);
  if (const auto* literal = node.get_if<ir::LiteralExpr>()) return std::optional<ir::Value>(literal->value);
  if (const auto* param = node.get_if<ir::ParamExpr>()) {
    if (ctx.param_replacements.contains(ir::index(param->id))) return std::optional<ir::Value>{};
    auto value = bound_param_value(ctx, param->id);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<ir::Value>(std::move(*value));
  }
  return std::optional<ir::Value>{};
}

std::optional<std::uint8_t> scaled_column_scale(const LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  if (!ctx.caps().scaled_decimals) return std::nullopt;
  const auto& node = ctx.plan.exprs().node(id);
  if (node.get_if<ir::NegExpr>() || node.get_if<ir::CaseExpr>()) {
    // A negation, or a choice of one scale, keeps its operands' declared scale: it is computed on
    // their mantissas, which cannot overflow.
    const auto type = type_of(scope, id);
    if (type && type->kind == ir::IrType::Kind::scalar && type->scalar.kind == ir::ScalarKind::decimal) {
      return type->scalar.scale;
    }
    return std::nullopt;
  }
  const auto* field = node.get_if<ir::FieldExpr>();
  if (!field) return std::nullopt;
  auto column = resolve_field_path(scope.columns, field->field);
  if (!column) return std::nullopt;
  const auto* value = std::get_if<ValueColumn>(&(*column)->column);
  if (!value || value->type.kind != ir::IrType::Kind::scalar || value->type.scalar.kind != ir::ScalarKind::decimal) {
    return std::nullopt;
  }
  return value->type.scalar.scale;
}

bool is_native_decimal_column(const LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  if (!ctx.plan.exprs().node(id).get_if<ir::FieldExpr>()) return false;
  return !scaled_column_scale(ctx, scope, id).has_value();
}

std::optional<std::string> declared_collation(const LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  for (;;) {
    const auto& node = ctx.plan.exprs().node(id);
    if (const auto* call = node.get_if<ir::CallExpr>()) {
      if ((call->func == ir::Function::tolower || call->func == ir::Function::toupper) && !call->args.empty()) {
        id = call->args.front();
        continue;
      }
      return std::nullopt;
    }
    const auto* field = node.get_if<ir::FieldExpr>();
    if (!field) return std::nullopt;
    auto column = resolve_field_path(scope.columns, field->field);
    if (!column) return std::nullopt;
    const auto* value = std::get_if<ValueColumn>(&(*column)->column);
    return value ? value->collation_name : std::nullopt;
  }
}

Statement render_infix(const Statement& a, const Statement& b, std::string_view op) {
  auto out = Statement::from_str("((");
  out.append(a);
  out.push_str(")");
  out.push_str(op);
  out.push_str("(");
  out.append(b);
  out.push_str("))");
  return out;
}

Statement render_cast(const Statement& x, std::string_view type) {
  auto out = Statement::from_str("CAST(");
  out.append(x);
  out.push_str(" AS ");
  out.push_str(type);
  out.push_str(")");
  return out;
}

Statement int64_operand(const LowerCtx& ctx, ir::ExprId id, const Statement& rendered) {
  const auto& node = ctx.plan.exprs().node(id);
  if (node.get_if<ir::LiteralExpr>()) return rendered;
  if (const auto* param = node.get_if<ir::ParamExpr>(); param && !ctx.param_replacements.contains(ir::index(param->id))) {
    return rendered;
  }
  if (ctx.target.int64_operands_uncast) return rendered;
  return render_cast(rendered, ctx.dialect().cast_type_name(CastTarget::integer));
}

Statement string_param(std::string text) { return Statement::from_param(ir::Value::string(std::string_view(text))); }

}  // namespace detail

namespace {

using detail::scalar_kind;

class Renderer {
 public:
  Renderer(LowerCtx& ctx, const Scope& scope) : ctx_(ctx), scope_(scope), arena_(ctx.plan.exprs()) {}

  SqlResult<Statement> value(ir::ExprId id) {
    auto out = dispatch(id);
    if (!out) return out;
    if (needs_marker(id) && out->param_count() > 0) out->mark();
    return out;
  }

  SqlResult<Statement> condition(ir::ExprId id) {
    auto out = value(id);
    if (!out) return out;
    return ctx_.dialect().value_as_predicate(*out);
  }

 private:
  bool needs_marker(ir::ExprId id) const {
    const auto& node = arena_.node(id);
    if (node.get_if<ir::InExpr>() || node.get_if<ir::RegexExpr>() || node.get_if<ir::LikeExpr>()) return true;
    if (const auto* call = node.get_if<ir::CallExpr>()) {
      using F = ir::Function;
      return call->func == F::contains || call->func == F::startswith || call->func == F::endswith ||
             call->func == F::indexof;
    }
    return false;
  }

  SqlResult<Statement> dispatch(ir::ExprId id) {
    const auto type = type_of(scope_, id);
    if (ctx_.caps().scaled_decimals && type && type->kind == ir::IrType::Kind::scalar &&
        type->scalar.kind == ir::ScalarKind::decimal && !detail::is_native_decimal_column(ctx_, scope_, id)) {
      return scaled_decimal(id);
    }
    const auto& node = arena_.node(id);
    return std::visit([&](const auto& n) { return render(id, n); }, node.storage());
  }

  // Decimals held as scaled integers: constants travel as their decimal text, a column as the
  // integer it holds, a computed decimal as the exact text the decimal functions give.
  SqlResult<Statement> scaled_decimal(ir::ExprId id) {
    if (detail::decimal_as_text(ctx_, scope_, id) && !arena_.node(id).get_if<ir::FieldExpr>()) {
      return detail::render_decimal_text(ctx_, scope_, id);
    }
    if (!arena_.node(id).get_if<ir::FieldExpr>()) {
      if (auto scale = detail::scaled_column_scale(ctx_, scope_, id)) return scaled_integer(id, *scale);
    }
    auto constant = detail::constant_value(ctx_, id);
    if (!constant) return std::unexpected(std::move(constant.error()));
    if (*constant) {
      if (const auto* d = (*constant)->get_if<ir::Decimal>()) return detail::string_param(ir::decimal_text(*d));
      if (const auto* i = (*constant)->get_if<std::int64_t>()) return detail::string_param(std::to_string(*i));
      if ((*constant)->is_null()) return Statement::from_str("NULL");
    }
    if (const auto* field = arena_.node(id).get_if<ir::FieldExpr>()) {
      auto column = resolve_field_path(scope_.columns, field->field);
      if (!column) return std::unexpected(std::move(column.error()));
      if (const auto* value = std::get_if<ValueColumn>(&(*column)->column)) return value->expr;
    }
    return std::unexpected(
        SqlError::unsupported("this decimal expression on a database holding decimals as scaled integers"));
  }

  // A decimal as its mantissa at `scale`: constants rescaled exactly, columns of that scale,
  // and negations and choices over them.
  SqlResult<Statement> scaled_integer(ir::ExprId id, std::uint8_t scale) {
    const auto type = type_of(scope_, id);
    if (type && type->kind == ir::IrType::Kind::null) return Statement::from_str("NULL");
    auto constant = detail::constant_value(ctx_, id);
    if (!constant) return std::unexpected(std::move(constant.error()));
    if (*constant) {
      const auto& v = **constant;
      if (v.is_null()) return Statement::from_str("NULL");
      __int128 m = 0;
      unsigned from = 0;
      if (const auto* i = v.get_if<std::int64_t>()) {
        m = *i;
      } else if (const auto* d = v.get_if<ir::Decimal>()) {
        m = d->negative ? -__int128(d->mantissa) : __int128(d->mantissa);
        from = d->scale;
      }
      for (; from > scale && m % 10 == 0; --from) m /= 10;
      for (; from < scale && m < (__int128(1) << 100) && m > -(__int128(1) << 100); ++from) m *= 10;
      if (from != scale || m > INT64_MAX || m < INT64_MIN) {
        return std::unexpected(SqlError::unsupported(
            fmt::format("a decimal constant {} that scale {} cannot hold exactly", v.text(), unsigned(scale))));
      }
      return Statement::from_param(ir::Value::int64(std::int64_t(m)));
    }
    const auto& node = arena_.node(id);
    if (node.get_if<ir::FieldExpr>()) {
      if (detail::scaled_column_scale(ctx_, scope_, id) != scale) {
        return std::unexpected(SqlError::unsupported("a decimal case whose arms have different scales"));
      }
      return value(id);
    }
    if (const auto* neg = node.get_if<ir::NegExpr>()) {
      auto inner = scaled_integer(neg->operand, scale);
      if (!inner) return inner;
      auto out = Statement::from_str("(-(");
      out.append(*inner);
      out.push_str("))");
      return out;
    }
    if (const auto* choice = node.get_if<ir::CaseExpr>()) {
      auto out = Statement::from_str("(CASE");
      bool closed = false;
      for (const auto& arm : choice->arms) {
        auto then = scaled_integer(arm.then, scale);
        if (!then) return then;
        const auto* literal = arena_.node(arm.when).get_if<ir::LiteralExpr>();
        if (literal && literal->value == ir::Value::boolean(true)) {
          out.push_str(" ELSE ");
          out.append(*then);
          closed = true;
          break;
        }
        auto when = condition(arm.when);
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
    return std::unexpected(
        SqlError::unsupported("this decimal expression on a database holding decimals as scaled integers"));
  }

  SqlResult<Statement> render(ir::ExprId id, const ir::LiteralExpr& n) {
    return render_literal(ctx_, n.value, type_of(scope_, id));
  }

  SqlResult<Statement> render(ir::ExprId, const ir::FieldExpr& n) {
    auto column = resolve_field_path(scope_.columns, n.field);
    if (!column) return std::unexpected(std::move(column.error()));
    if (const auto* value = std::get_if<ValueColumn>(&(*column)->column)) return value->expr;
    if (std::holds_alternative<RowColumn>((*column)->column)) {
      return std::unexpected(SqlError::unsupported("a nested row used as a value"));
    }
    return std::unexpected(SqlError::unsupported("an expanded navigation used as a value"));
  }

  SqlResult<Statement> render(ir::ExprId, const ir::CompareExpr& n) {
    return render_compare(ctx_, scope_, n.op, n.lhs, n.rhs, n.collation, false);
  }

  SqlResult<Statement> junction(const std::vector<ir::ExprId>& items, bool is_and) {
    if (items.empty()) return ctx_.dialect().value_as_predicate(Statement::from_str(ctx_.dialect().bool_literal(is_and)));
    auto out = Statement::from_str("(");
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto item = condition(items[i]);
      if (!item) return item;
      if (i) out.push_str(is_and ? " AND " : " OR ");
      out.append(Statement::parenthesize(item->pieces()));
    }
    out.push_str(")");
    return out;
  }
  SqlResult<Statement> render(ir::ExprId, const ir::AndExpr& n) { return junction(n.items, true); }
  SqlResult<Statement> render(ir::ExprId, const ir::OrExpr& n) { return junction(n.items, false); }

  // The operand of IS TRUE: a comparison with the literal true is the Boolean side alone.
  SqlResult<Statement> boolean_operand(ir::ExprId id) {
    const auto* cmp = arena_.node(id).get_if<ir::CompareExpr>();
    auto is_true = [&](ir::ExprId e) {
      const auto* literal = arena_.node(e).get_if<ir::LiteralExpr>();
      return literal && literal->value == ir::Value::boolean(true);
    };
    auto boolean = [&](ir::ExprId e) { return scalar_kind(scope_, e) == ir::ScalarKind::boolean; };
    std::optional<ir::ExprId> inner;
    if (cmp && (cmp->op == ir::CompareOp::eq || cmp->op == ir::CompareOp::not_distinct)) {
      if (is_true(cmp->rhs) && boolean(cmp->lhs)) inner = cmp->lhs;
      else if (is_true(cmp->lhs) && boolean(cmp->rhs)) inner = cmp->rhs;
    }
    auto v = value(inner.value_or(id));
    if (!v) return v;
    return Statement::parenthesize(v->pieces());
  }

  SqlResult<Statement> render(ir::ExprId, const ir::NotExpr& n) {
    if (const auto* is_true = arena_.node(n.operand).get_if<ir::IsTrueExpr>()) {
      auto b = boolean_operand(is_true->operand);
      if (!b) return b;
      auto out = Statement::from_str("(");
      out.append(*b);
      out.push_str(" IS NOT TRUE)");
      return out;
    }
    auto c = condition(n.operand);
    if (!c) return c;
    auto out = Statement::from_str("(NOT ");
    out.append(Statement::parenthesize(c->pieces()));
    out.push_str(")");
    return out;
  }

  SqlResult<Statement> render(ir::ExprId, const ir::IsTrueExpr& n) {
    auto b = boolean_operand(n.operand);
    if (!b) return b;
    auto out = Statement::from_str("(");
    out.append(*b);
    out.push_str(" IS TRUE)");
    return out;
  }

  SqlResult<Statement> render(ir::ExprId, const ir::IsNullExpr& n) {
    Statement x;
    if (const auto* field = arena_.node(n.operand).get_if<ir::FieldExpr>()) {
      auto column = resolve_field_path(scope_.columns, field->field);
      if (!column) return std::unexpected(std::move(column.error()));
      if (const auto* value = std::get_if<ValueColumn>(&(*column)->column)) x = value->expr;
      else if (const auto* row = std::get_if<RowColumn>(&(*column)->column)) x = row->presence;
      else return std::unexpected(SqlError::unsupported("an expanded navigation used as a value"));
    } else {
      auto v = value(n.operand);
      if (!v) return v;
      x = std::move(*v);
    }
    auto out = Statement::from_str("((");
    out.append(x);
    out.push_str(") IS NULL)");
    return out;
  }

  SqlResult<Statement> render(ir::ExprId, const ir::NegExpr& n) {
    const auto kind = scalar_kind(scope_, n.operand);
    if (kind != ir::ScalarKind::int64 || ctx_.caps().int_division == IntDivision::none) {
      return std::unexpected(SqlError::unsupported(
          fmt::format("neg on {} in {}", detail::kind_debug(kind), ctx_.dialect().display_name())));
    }
    auto v = value(n.operand);
    if (!v) return v;
    if (ctx_.caps().checked_int_functions) {
      // The database's own negation of the smallest integer would turn into a REAL.
      auto out = Statement::from_str("vorel_int_neg(");
      out.append(detail::int64_operand(ctx_, n.operand, *v));
      out.push_str(")");
      return out;
    }
    auto out = Statement::from_str("(-(");
    out.append(detail::int64_operand(ctx_, n.operand, *v));
    out.push_str("))");
    return out;
  }

  static std::string_view arith_name(ir::ArithOp op) {
    static constexpr std::string_view names[] = {"Add", "Sub", "Mul", "Div", "DivBy", "Mod"};
    return names[std::size_t(op)];
  }

  static std::optional<ir::ScalarKind> arith_result_kind(std::optional<ir::ScalarKind> a, std::optional<ir::ScalarKind> b) {
    using K = ir::ScalarKind;
    if (a == K::uint128 || b == K::uint128) return K::uint128;
    auto rank = [](std::optional<K> k) {
      if (k == K::int64) return 1;
      if (k == K::decimal) return 2;
      if (k == K::double_) return 3;
      return 0;
    };
    if (rank(a) && rank(b)) return rank(a) >= rank(b) ? *a : *b;
    return std::nullopt;
  }

  // An operand of a computation carried out in double precision.
  SqlResult<Statement> double_operand(ir::ExprId id) {
    if (ctx_.caps().scaled_decimals && scalar_kind(scope_, id) == ir::ScalarKind::decimal &&
        !detail::is_native_decimal_column(ctx_, scope_, id)) {
      auto constant = detail::constant_value(ctx_, id);
      if (!constant) return std::unexpected(std::move(constant.error()));
      if (*constant) {
        if ((*constant)->is_null()) return Statement::from_str("NULL");
        if (const auto* d = (*constant)->get_if<ir::Decimal>()) {
          return Statement::from_param(ir::Value::double_(ir::decimal_to_double(*d)));
        }
        if (arena_.node(id).get_if<ir::ParamExpr>()) {
          return std::unexpected(SqlError::unsupported("a decimal parameter holding " + (*constant)->text()));
        }
      }
      return std::unexpected(
          SqlError::unsupported("a decimal promoted to a double on a database holding decimals as scaled integers"));
    }
    return value(id);
  }

  SqlResult<Statement> render(ir::ExprId, const ir::ArithExpr& n) {
    using K = ir::ScalarKind;
    const auto k = arith_result_kind(scalar_kind(scope_, n.lhs), scalar_kind(scope_, n.rhs));
    const auto refused = [&] {
      return std::unexpected(SqlError::unsupported(fmt::format("{} on {} in {}", arith_name(n.op), detail::kind_debug(k),
                                                               ctx_.dialect().display_name())));
    };
    if (k != K::int64 && k != K::decimal && k != K::double_) return refused();
    Statement a;
    Statement b;
    if (k == K::double_) {
      auto l = double_operand(n.lhs);
      if (!l) return l;
      auto r = double_operand(n.rhs);
      if (!r) return r;
      a = std::move(*l);
      b = std::move(*r);
    } else {
      if (ctx_.caps().scaled_decimals) {
        for (auto side : {n.lhs, n.rhs}) {
          if (scalar_kind(scope_, side) == K::decimal && !detail::is_native_decimal_column(ctx_, scope_, side)) {
            return std::unexpected(SqlError::unsupported(fmt::format(
                "{} of a decimal into another type on a database holding decimals as scaled integers", arith_name(n.op))));
          }
        }
      }
      const bool cast = k == K::int64 && n.op != ir::ArithOp::div_by;
      auto l = value(n.lhs);
      if (!l) return l;
      auto r = value(n.rhs);
      if (!r) return r;
      a = cast ? detail::int64_operand(ctx_, n.lhs, *l) : std::move(*l);
      b = cast ? detail::int64_operand(ctx_, n.rhs, *r) : std::move(*r);
    }
    if (k == K::int64 && n.op != ir::ArithOp::div_by && ctx_.caps().checked_int_functions) {
      // Integer overflow fails, and a zero divisor too, where the database would give a REAL or NULL.
      static constexpr std::string_view names[] = {"'add'", "'sub'", "'mul'", "'div'", "", "'mod'"};
      auto out = Statement::from_str("vorel_int_op(");
      out.push_str(names[std::size_t(n.op)]);
      out.push_str(", ");
      out.append(a);
      out.push_str(", ");
      out.append(b);
      out.push_str(")");
      return out;
    }
    std::string_view op;
    switch (n.op) {
      case ir::ArithOp::add: op = " + "; break;
      case ir::ArithOp::sub: op = " - "; break;
      case ir::ArithOp::mul: op = " * "; break;
      case ir::ArithOp::div:
        if (k != K::int64) {
          op = " / ";
        } else {
          switch (ctx_.caps().int_division) {
            case IntDivision::slash: op = " / "; break;
            case IntDivision::div_word: op = " DIV "; break;
            case IntDivision::double_slash: op = " // "; break;
            case IntDivision::none:
              return std::unexpected(SqlError::unsupported(fmt::format("int64 div in {}", ctx_.dialect().display_name())));
          }
        }
        break;
      case ir::ArithOp::mod:
        if (k == K::double_ && !ctx_.caps().double_modulo) {
          return std::unexpected(SqlError::unsupported(fmt::format("double mod in {}", ctx_.dialect().display_name())));
        }
        op = " % ";
        break;
      case ir::ArithOp::div_by: {
        auto cast = [&](const Statement& s) {
          if (k == K::double_) return s;
          return detail::render_cast(s, ctx_.dialect().cast_type_name(CastTarget::double_));
        };
        return detail::render_infix(cast(a), cast(b), " / ");
      }
    }
    return detail::render_infix(a, b, op);
  }

  SqlResult<Statement> render(ir::ExprId id, const ir::CaseExpr& n) {
    const auto type = type_of(scope_, id);
    if (type && type->kind == ir::IrType::Kind::null) return Statement::from_str("NULL");
    auto out = Statement::from_str("CASE");
    bool closed = false;
    for (std::size_t i = 0; i < n.arms.size(); ++i) {
      const auto& arm = n.arms[i];
      const auto* literal = arena_.node(arm.when).get_if<ir::LiteralExpr>();
      if (literal && literal->value == ir::Value::boolean(true)) {
        auto then = value(arm.then);
        if (!then) return then;
        if (i == 0) {
          const auto then_type = type_of(scope_, arm.then);
          if (then_type && then_type->kind == ir::IrType::Kind::null && type) {
            return Statement::from_string(ctx_.dialect().typed_null(type));
          }
          return then;
        }
        out.push_str(" ELSE ");
        out.append(*then);
        closed = true;
        break;
      }
      auto when = value(arm.when);
      if (!when) return when;
      auto then = value(arm.then);
      if (!then) return then;
      out.push_str(" WHEN ");
      out.append(ctx_.dialect().value_as_predicate(*when));
      out.push_str(" THEN ");
      out.append(*then);
    }
    if (!closed) {
      out.push_str(" ELSE ");
      out.push_str(ctx_.dialect().typed_null(type));
    }
    out.push_str(" END");
    return Statement::parenthesize(out.pieces());
  }

  SqlResult<Statement> render(ir::ExprId, const ir::CastExpr& n) {
    if (!n.int_width) {
      const auto from = scalar_kind(scope_, n.input);
      if (n.to.kind == ir::IrType::Kind::scalar && n.to.scalar.kind == ir::ScalarKind::string &&
          (from == ir::ScalarKind::date || from == ir::ScalarKind::int64)) {
        auto v = value(n.input);
        if (!v) return v;
        return detail::render_cast(*v, ctx_.dialect().cast_type_name(CastTarget::text));
      }
      const auto* literal = arena_.node(n.input).get_if<ir::LiteralExpr>();
      if (literal && literal->value.is_null()) return Statement::from_string(ctx_.dialect().typed_null(n.to));
    }
    return std::unexpected(SqlError::unsupported("the expression form cast"));
  }

  SqlResult<Statement> render(ir::ExprId, const ir::LikeExpr& n) {
    if (!n.collation) return std::unexpected(SqlError::unsupported("like without a collation to match under"));
    Statement pattern;
    const auto* literal = arena_.node(n.pattern).get_if<ir::LiteralExpr>();
    if (literal && literal->value.kind() == ir::ValueKind::string) {
      pattern = detail::string_param(
          detail::even_trailing_backslashes(ctx_, std::string(literal->value.get_if<ir::StringValue>()->text.view())));
    } else {
      auto p = value(n.pattern);
      if (!p) return p;
      pattern = detail::even_trailing_backslashes_sql(ctx_, *p);
    }
    auto subject = value(n.input);
    if (!subject) return subject;
    return detail::render_like(ctx_, *subject, detail::declared_collation(ctx_, scope_, n.input), pattern, *n.collation);
  }

  SqlResult<Statement> render(ir::ExprId, const ir::ExistsExpr& n) {
    auto sub = detail::render_correlated_subplan(ctx_, scope_, n.sub_plan, true);
    if (!sub) return sub;
    auto out = Statement::from_str("EXISTS ");
    out.append(Statement::parenthesize(sub->pieces()));
    return out;
  }

  SqlResult<Statement> render(ir::ExprId, const ir::ParamExpr& n) {
    if (auto found = ctx_.param_replacements.find(ir::index(n.id)); found != ctx_.param_replacements.end()) {
      return found->second;
    }
    auto bound = detail::bound_param_value(ctx_, n.id);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return render_literal(ctx_, *bound, n.type);
  }

  SqlResult<Statement> render(ir::ExprId id, const ir::DatabaseExpr& n) {
    std::vector<Statement> args;
    for (auto arg : n.args) {
      auto v = value(arg);
      if (!v) return v;
      args.push_back(std::move(*v));
    }
    const auto& d = ctx_.dialect();
    auto cast_to = [&](std::string_view type) { return detail::render_cast(args.at(0), type); };
    if (args.empty()) return std::unexpected(SqlError::internal("a database operation without arguments"));
    switch (n.op) {
      case ir::DbOp::add: case ir::DbOp::sub: case ir::DbOp::mul: case ir::DbOp::div: {
        if (args.size() < 2) return std::unexpected(SqlError::internal("a database operation without arguments"));
        static constexpr std::string_view ops[] = {" + ", " - ", " * ", " / "};
        return detail::render_infix(args[0], args[1], ops[std::size_t(n.op)]);
      }
      case ir::DbOp::round: {
        auto out = Statement::from_str("ROUND(");
        out.append(args[0]);
        if (args.size() > 1) {
          out.push_str(", ");
          if (ctx_.caps().round_digits_cast) {
            out.push_str("CAST(");
            out.append(args[1]);
            out.push_str(" AS integer)");
          } else {
            out.append(args[1]);
          }
        }
        out.push_str(")");
        if (ctx_.caps().round_result_cast && scalar_kind(scope_, id) == ir::ScalarKind::int64) {
          return detail::render_cast(out, d.cast_type_name(CastTarget::integer));
        }
        return out;
      }
      case ir::DbOp::to_text: return cast_to(d.cast_type_name(CastTarget::text));
      case ir::DbOp::to_integer: return cast_to(d.cast_type_name(CastTarget::integer));
      case ir::DbOp::to_double: return cast_to(d.cast_type_name(CastTarget::double_));
      case ir::DbOp::to_date: return cast_to("DATE");
      case ir::DbOp::to_date_time: return cast_to(d.cast_type_name(CastTarget::timestamp));
      case ir::DbOp::to_time: return cast_to(d.cast_type_name(CastTarget::time_of_day));
    }
    return std::unexpected(SqlError::internal("an unknown database operation"));
  }

  SqlResult<Statement> render(ir::ExprId id, const ir::InExpr& n) { return detail::render_in(ctx_, scope_, id, n); }
  SqlResult<Statement> render(ir::ExprId id, const ir::CallExpr& n) { return detail::render_call(ctx_, scope_, id, n); }
  SqlResult<Statement> render(ir::ExprId, const ir::RegexExpr& n) { return detail::render_regex(ctx_, scope_, n); }

  SqlResult<Statement> refuse(std::string_view form) {
    return std::unexpected(SqlError::unsupported(fmt::format("the expression form {}", form)));
  }
  SqlResult<Statement> render(ir::ExprId, const ir::IsOfExpr&) { return refuse("isof"); }
  SqlResult<Statement> render(ir::ExprId, const ir::LambdaExpr&) { return refuse("lambda"); }
  SqlResult<Statement> render(ir::ExprId, const ir::EnumLiteralExpr&) { return refuse("enum literal"); }
  SqlResult<Statement> render(ir::ExprId, const ir::ScalarSubqueryExpr&) { return refuse("scalar sub-query"); }

  LowerCtx& ctx_;
  const Scope& scope_;
  const ir::ExprArena& arena_;
};

}  // namespace

SqlResult<Statement> render_value(LowerCtx& ctx, const Scope& scope, ir::ExprId id) { return Renderer(ctx, scope).value(id); }

SqlResult<Statement> render_condition(LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  return Renderer(ctx, scope).condition(id);
}

SqlResult<Statement> render_literal(const LowerCtx& ctx, const ir::Value& value, const std::optional<ir::IrType>& type) {
  if (value.is_null()) return Statement::from_string(ctx.dialect().typed_null(type));
  if (const auto* b = value.get_if<bool>()) return Statement::from_str(ctx.dialect().bool_literal(*b));
  return Statement::from_param(value);
}

bool has_subquery(const ir::ExprArena& arena, ir::ExprId id) {
  std::vector<ir::ExprId> stack{id};
  while (!stack.empty()) {
    const auto& node = arena.node(stack.back());
    stack.pop_back();
    if (node.sub_plan()) return true;
    for (auto child : node.children()) stack.push_back(child);
  }
  return false;
}

bool is_constant_expr(const ir::ExprArena& arena, ir::ExprId id) {
  std::vector<ir::ExprId> stack{id};
  while (!stack.empty()) {
    const auto& node = arena.node(stack.back());
    stack.pop_back();
    if (node.get_if<ir::FieldExpr>() || node.sub_plan()) return false;
    for (auto child : node.children()) stack.push_back(child);
  }
  return true;
}

SqlResult<const SelectColumn*> resolve_field_path(const std::vector<SelectColumn>& columns, const ir::FieldRef& path) {
  if (path.var) return std::unexpected(SqlError::unsupported("a lambda variable"));
  if (path.path.empty()) return std::unexpected(SqlError::internal("an empty field path ($it)"));
  const std::vector<SelectColumn>* current = &columns;
  const SelectColumn* found = nullptr;
  for (std::size_t i = 0; i < path.path.size(); ++i) {
    const auto& step = path.path[i];
    found = nullptr;
    for (const auto& column : *current) {
      if (column.name() == step.view()) {
        found = &column;
        break;
      }
    }
    if (!found) return std::unexpected(SqlError::internal(fmt::format("no column {} in scope", step.view())));
    if (i + 1 < path.path.size()) {
      const auto* row = std::get_if<RowColumn>(&found->column);
      if (!row) return std::unexpected(SqlError::unsupported("a path through a structured value"));
      current = &row->children;
    }
  }
  return found;
}

}  // namespace vorel::sql
