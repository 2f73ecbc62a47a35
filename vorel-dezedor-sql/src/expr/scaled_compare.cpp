// Comparisons of decimals held as scaled integers. A constant is rescaled to the other side's
// scale when the statement is built, with floor and ceiling rules that keep ordering exact; two
// sides of different scales compare by quotient and remainder, so no side is ever multiplied and
// nothing can overflow 64 bits. Computed decimals compare as decimal text ordered by value.
#include <fmt/format.h>

#include "expr/renderer.hpp"

namespace vorel::sql::detail {
namespace {

using Int128 = __int128;
using O = ir::CompareOp;

constexpr Int128 int64_min = std::numeric_limits<std::int64_t>::min();
constexpr Int128 int64_max = std::numeric_limits<std::int64_t>::max();
constexpr Int128 int128_max = Int128((~ir::UInt128(0)) >> 1);
constexpr Int128 int128_min = -int128_max - 1;
constexpr Int128 decimal_limit = Int128(ir::decimal_mantissa_limit);

std::string_view op_text(O op) {
  static constexpr std::string_view texts[] = {" = ", " <> ", " < ", " <= ", " > ", " >= ", " IS NOT DISTINCT FROM ",
                                               " IS DISTINCT FROM "};
  return texts[std::size_t(op)];
}

O swapped(O op) {
  switch (op) {
    case O::lt: return O::gt;
    case O::le: return O::ge;
    case O::gt: return O::lt;
    case O::ge: return O::le;
    default: return op;
  }
}

struct Operand {
  enum class Kind : std::uint8_t { null, constant, sql } kind = Kind::null;
  Int128 mantissa = 0;
  std::uint32_t scale = 0;
  Statement sql;
};

SqlResult<Operand> operand(LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  auto constant = constant_value(ctx, id);
  if (!constant) return std::unexpected(std::move(constant.error()));
  if (*constant) {
    const auto& v = **constant;
    if (v.is_null()) return Operand{};
    if (const auto* i = v.get_if<std::int64_t>()) return Operand{Operand::Kind::constant, *i, 0, {}};
    if (const auto* d = v.get_if<ir::Decimal>()) {
      const Int128 m = Int128(d->mantissa);
      return Operand{Operand::Kind::constant, d->negative ? -m : m, d->scale, {}};
    }
  }
  const auto kind = scalar_kind(scope, id);
  if (kind == ir::ScalarKind::decimal) {
    auto scale = scaled_column_scale(ctx, scope, id);
    if (!scale) {
      return std::unexpected(
          SqlError::unsupported("this decimal expression on a database holding decimals as scaled integers"));
    }
    auto sql = render_value(ctx, scope, id);
    if (!sql) return std::unexpected(std::move(sql.error()));
    return Operand{Operand::Kind::sql, 0, *scale, std::move(*sql)};
  }
  if (kind == ir::ScalarKind::int64) {
    auto sql = render_value(ctx, scope, id);
    if (!sql) return std::unexpected(std::move(sql.error()));
    return Operand{Operand::Kind::sql, 0, 0, std::move(*sql)};
  }
  const auto type = type_of(scope, id);
  if (type && type->kind == ir::IrType::Kind::null) return Operand{};
  return std::unexpected(
      SqlError::unsupported("a decimal compared with a double, which would read its mantissa as the number"));
}

// -1, 0 or 1 for a/10^sa against b/10^sb, both within the decimal range.
int compare_numbers(Int128 a, std::uint32_t sa, Int128 b, std::uint32_t sb) {
  // Bring both to the larger scale; a side that would leave 128 bits is beyond the other anyway.
  auto lift = [](Int128 m, std::uint32_t by) -> std::optional<Int128> {
    for (std::uint32_t i = 0; i < by; ++i) {
      if (m > int128_max / 10 || m < int128_min / 10) return std::nullopt;
      m *= 10;
    }
    return m;
  };
  const auto s = std::max(sa, sb);
  auto la = lift(a, s - sa);
  auto lb = lift(b, s - sb);
  if (!la) return a < 0 ? -1 : 1;
  if (!lb) return b < 0 ? 1 : -1;
  return *la < *lb ? -1 : *la > *lb ? 1 : 0;
}

bool holds(O op, int cmp) {
  switch (op) {
    case O::eq: case O::not_distinct: return cmp == 0;
    case O::ne: case O::distinct: return cmp != 0;
    case O::lt: return cmp < 0;
    case O::le: return cmp <= 0;
    case O::gt: return cmp > 0;
    case O::ge: return cmp >= 0;
  }
  return false;
}

Statement int_param(const Statement& x, std::string_view op, Int128 v) {
  const auto clamped = std::clamp(v, int64_min, int64_max);
  auto out = Statement::from_str("(");
  out.append(Statement::parenthesize(x.pieces()));
  out.push_str(op);
  out.append(Statement::from_param(ir::Value::int64(std::int64_t(clamped))));
  out.push_str(")");
  return out;
}

Statement div_mod(const Statement& x, std::string_view op, std::string_view n) {
  auto out = Statement::from_str("(");
  out.append(Statement::parenthesize(x.pieces()));
  out.push_str(" ");
  out.push_str(op);
  out.push_str(" ");
  out.push_str(n);
  out.push_str(")");
  return out;
}

}  // namespace

Statement compare_scaled_constant(const LowerCtx& ctx, O op, const Statement& x, std::uint32_t s, Int128 m,
                                  std::uint32_t t) {
  // The constant at scale s: floor and ceiling of m / 10^(t-s), or m * 10^(s-t) exactly.
  Int128 floor = 0;
  Int128 ceiling = 0;
  if (t <= s) {
    Int128 v = m;
    for (std::uint32_t i = t; i < s && v != 0; ++i) {
      if (v > int128_max / 10) { v = int128_max; break; }
      if (v < int128_min / 10) { v = int128_min; break; }
      v *= 10;
    }
    floor = ceiling = v;
  } else if (t - s > 37) {
    floor = m < 0 ? -1 : 0;
    ceiling = m > 0 ? 1 : 0;
  } else {
    const Int128 divisor = Int128(ir::power_of_ten(t - s));
    const Int128 q = m / divisor;
    const Int128 r = m % divisor;
    floor = ceiling = q;
    if (r != 0 && m < 0) floor = q - 1;
    if (r != 0 && m > 0) ceiling = q + 1;
  }
  const auto self = [&](std::string_view text) { return render_infix(x, x, text); };
  switch (op) {
    case O::eq: case O::ne: case O::not_distinct: case O::distinct: {
      const bool exact = floor == ceiling && floor >= int64_min && floor <= int64_max;
      if (exact) {
        const std::string_view text = op == O::eq ? " = " : op == O::ne ? " <> " : op == O::not_distinct ? " IS " : " IS NOT ";
        return int_param(x, text, floor);
      }
      // No stored value equals the constant.
      if (op == O::eq) return self(" <> ");
      if (op == O::ne) return self(" = ");
      return Statement::from_str(ctx.dialect().bool_literal(op == O::distinct));
    }
    case O::lt: case O::le: {
      Int128 bound = op == O::le ? floor : (ceiling == int128_min ? ceiling : ceiling - 1);
      if (bound > int64_max) return int_param(x, " <= ", int64_max);
      if (bound < int64_min) return int_param(x, " < ", int64_min);
      return int_param(x, " <= ", bound);
    }
    case O::gt: case O::ge: {
      Int128 bound = op == O::ge ? ceiling : (floor == int128_max ? floor : floor + 1);
      if (bound < int64_min) return int_param(x, " >= ", int64_min);
      if (bound > int64_max) return int_param(x, " > ", int64_max);
      return int_param(x, " >= ", bound);
    }
  }
  return Statement{};
}

SqlResult<Statement> scaled_compare(LowerCtx& ctx, const Scope& scope, O op, ir::ExprId lhs, ir::ExprId rhs) {
  if (decimal_as_text(ctx, scope, lhs) || decimal_as_text(ctx, scope, rhs)) {
    // Exact decimal text on both sides, compared under the collation that orders it by value.
    auto l = render_decimal_text(ctx, scope, lhs);
    if (!l) return l;
    auto r = decimal_operand(ctx, scope, rhs);
    if (!r) return r;
    auto out = Statement::from_str("(");
    out.append(*l);
    out.push_str(op_text(op));
    out.append(*r);
    out.push_str(")");
    return out;
  }
  auto l = operand(ctx, scope, lhs);
  if (!l) return std::unexpected(std::move(l.error()));
  auto r = operand(ctx, scope, rhs);
  if (!r) return std::unexpected(std::move(r.error()));
  using K = Operand::Kind;
  if (l->kind == K::sql && r->kind == K::constant) {
    return compare_scaled_constant(ctx, op, l->sql, l->scale, r->mantissa, r->scale);
  }
  if (l->kind == K::constant && r->kind == K::sql) {
    return compare_scaled_constant(ctx, swapped(op), r->sql, r->scale, l->mantissa, l->scale);
  }
  if (l->kind == K::constant && r->kind == K::constant) {
    for (const auto* c : {&*l, &*r}) {
      if (c->mantissa >= decimal_limit || c->mantissa <= -decimal_limit || c->scale > ir::max_decimal_scale) {
        return std::unexpected(SqlError::unsupported("a decimal constant outside the decimal range"));
      }
    }
    return Statement::from_str(ctx.dialect().bool_literal(holds(op, compare_numbers(l->mantissa, l->scale, r->mantissa, r->scale))));
  }
  if (l->kind != K::sql && r->kind != K::sql) {
    const bool both_null = l->kind == K::null && r->kind == K::null;
    if (op == O::not_distinct) return Statement::from_str(ctx.dialect().bool_literal(both_null));
    if (op == O::distinct) return Statement::from_str(ctx.dialect().bool_literal(!both_null));
    return Statement::from_str("NULL");
  }
  // Both sides SQL, or SQL against NULL (which takes the other side's scale).
  if (l->kind == K::null) l->scale = r->scale, l->sql = Statement::from_str("NULL");
  if (r->kind == K::null) r->scale = l->scale, r->sql = Statement::from_str("NULL");
  if (l->scale == r->scale) return render_infix(l->sql, r->sql, op_text(op));
  const bool left_is_a = l->scale < r->scale;
  const Statement& a = left_is_a ? l->sql : r->sql;
  const Statement& b = left_is_a ? r->sql : l->sql;
  const auto k = (left_is_a ? r->scale : l->scale) - (left_is_a ? l->scale : r->scale);
  const O from_a = left_is_a ? op : swapped(op);
  Statement q;
  Statement rem;
  if (k <= 18) {
    const auto n = fmt::format("1{}", std::string(k, '0'));
    q = div_mod(b, "/", n);
    rem = div_mod(b, "%", n);
  } else {
    // Every 64-bit mantissa is smaller than 10^19.
    q = Statement::from_str("0");
    rem = b;
  }
  const auto pa = Statement::parenthesize(a.pieces());
  const auto pb = Statement::parenthesize(b.pieces());
  auto cmp = Statement::from_str("(CASE WHEN ");
  cmp.append(pa);
  cmp.push_str(" > ");
  cmp.append(q);
  cmp.push_str(" THEN 1 WHEN ");
  cmp.append(pa);
  cmp.push_str(" < ");
  cmp.append(q);
  cmp.push_str(" THEN -1 WHEN ");
  cmp.append(rem);
  cmp.push_str(" < 0 THEN 1 WHEN ");
  cmp.append(rem);
  cmp.push_str(" > 0 THEN -1 ELSE 0 END)");
  auto out = Statement::from_str("(CASE WHEN ");
  out.append(pa);
  out.push_str(" IS NULL OR ");
  out.append(pb);
  out.push_str(" IS NULL");
  auto both_null = [&] {
    auto s = Statement::from_str("(");
    s.append(pa);
    s.push_str(" IS NULL AND ");
    s.append(pb);
    s.push_str(" IS NULL)");
    return s;
  };
  if (from_a == O::not_distinct) {
    out.push_str(" THEN ");
    out.append(both_null());
    out.push_str(" ELSE ");
    out.append(cmp);
    out.push_str(" = 0");
  } else if (from_a == O::distinct) {
    out.push_str(" THEN NOT ");
    out.append(both_null());
    out.push_str(" ELSE ");
    out.append(cmp);
    out.push_str(" <> 0");
  } else {
    out.push_str(" THEN NULL ELSE ");
    out.append(cmp);
    out.push_str(op_text(from_a));
    out.push_str("0");
  }
  out.push_str(" END)");
  return out;
}

}  // namespace vorel::sql::detail
