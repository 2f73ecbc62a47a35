// Sort keys and the keyset condition of a continued page.
#include <fmt/format.h>

#include "expr/collate.hpp"
#include "expr/renderer.hpp"

namespace vorel::sql {
namespace {

// A rendered key that is a literal orders nothing (and an integer would read as a position).
bool is_literal_text(const Statement& s) {
  std::string text;
  std::size_t params = 0;
  for (const auto& piece : s.pieces()) {
    if (const auto* t = std::get_if<std::string>(&piece)) text += *t;
    else if (std::holds_alternative<ir::Value>(piece)) ++params;
  }
  if (params > 1) return false;
  std::string_view core = text;
  while (!core.empty() && (core.front() == '(' || core.front() == ')')) core.remove_prefix(1);
  while (!core.empty() && (core.back() == '(' || core.back() == ')')) core.remove_suffix(1);
  if (params == 1) return core.empty();
  if (core.empty()) return false;
  std::string upper(core);
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "TRUE" || upper == "NULL" || upper == "FALSE") return true;
  return core.find_first_not_of("0123456789-.") == std::string_view::npos;
}

}  // namespace

SqlResult<OrderKey> lower_sort_key(LowerCtx& ctx, const std::vector<SelectColumn>& columns, const ir::SortKey& item) {
  auto types = type_in_scope(ctx, columns, item.expr);
  if (!types) return std::unexpected(std::move(types.error()));
  const Scope scope{columns, *types};
  OrderKey key;
  key.collation = item.collation;
  key.descending = item.direction == ir::SortDirection::desc;
  key.nulls_last = item.nulls == ir::NullsOrder::last;
  const auto* field = ctx.plan.exprs().node(item.expr).get_if<ir::FieldExpr>();
  if (field) {
    auto column = resolve_field_path(columns, field->field);
    if (!column) return std::unexpected(std::move(column.error()));
    if (const auto* value = std::get_if<ValueColumn>(&(*column)->column)) key.collation_name = value->collation_name;
  }
  auto expr = render_condition(ctx, scope, item.expr);
  if (!expr) return std::unexpected(std::move(expr.error()));
  key.expr = std::move(*expr);
  key.unsorted = is_constant_expr(ctx.plan.exprs(), item.expr) || is_literal_text(key.expr);
  key.nulls_unordered = field && field->field.path.size() == 1 && !field->field.var && !types->nullable.get(item.expr);
  key.key_form = KeyForm{0, ir::index(item.expr)};
  if (auto scale = detail::scaled_column_scale(ctx, scope, item.expr)) key.key_form = KeyForm{1, *scale};
  if (detail::decimal_as_text(ctx, scope, item.expr)) {
    if (field) key.expr = detail::collated_decimal(std::move(key.expr));
    key.key_form = KeyForm{2, 0};
  }
  return key;
}

namespace {

SqlResult<std::pair<Statement, Statement>> keyset_operands(LowerCtx& ctx, const OrderKey& key, const ir::Value& value) {
  Statement v;
  if (key.key_form.tag == 1) {
    const auto scale = key.key_form.value;
    std::optional<ir::Decimal> d;
    if (const auto* i = value.get_if<std::int64_t>()) {
      d = ir::Decimal{ir::UInt128(*i < 0 ? -__int128(*i) : __int128(*i)), 0, *i < 0};
    } else if (const auto* dec = value.get_if<ir::Decimal>()) {
      d = *dec;
    } else {
      return std::unexpected(SqlError::unsupported(fmt::format("a position {} for a decimal key", value.text())));
    }
    __int128 m = __int128(d->mantissa);
    unsigned from = d->scale;
    bool exact = true;
    for (; from > scale; --from) {
      if (m % 10) exact = false;
      m /= 10;
    }
    for (; from < scale && m <= __int128(INT64_MAX); ++from) m *= 10;
    if (!exact || m > __int128(INT64_MAX)) {
      return std::unexpected(SqlError::unsupported(
          fmt::format("a position {} that a decimal key of scale {} cannot hold", value.text(), scale)));
    }
    v = Statement::from_param(ir::Value::int64(std::int64_t(d->negative ? -m : m)));
  } else if (key.key_form.tag == 2) {
    if (!value.get_if<ir::Decimal>() && !value.get_if<std::int64_t>()) {
      return std::unexpected(SqlError::unsupported(fmt::format("a position {} for a decimal key", value.text())));
    }
    v = detail::decimal_text_param(value);
  } else {
    auto literal = render_literal(ctx, value, std::nullopt);
    if (!literal) return std::unexpected(std::move(literal.error()));
    v = std::move(*literal);
  }
  if (!key.collation) return std::pair{key.expr, std::move(v)};
  return detail::collate_pair(ctx, *key.collation, {key.expr, key.collation_name}, {std::move(v), std::nullopt});
}

Statement is_null_test(const OrderKey& key, bool not_null) {
  auto out = Statement::from_str("((");
  out.append(key.expr);
  out.push_str(not_null ? ") IS NOT NULL)" : ") IS NULL)");
  return out;
}

}  // namespace

SqlResult<Statement> keyset_predicate(LowerCtx& ctx, const std::vector<OrderKey>& keys, const std::vector<ir::Value>& position) {
  const auto false_literal = ctx.dialect().value_as_predicate(Statement::from_str(ctx.dialect().bool_literal(false)));
  if (keys.empty()) return false_literal;
  auto out = Statement::from_str("(");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out.push_str(" OR ");
    auto conjunction = Statement::from_str("(");
    for (std::size_t j = 0; j < i; ++j) {
      if (position[j].is_null()) {
        conjunction.append(is_null_test(keys[j], false));
      } else {
        auto operands = keyset_operands(ctx, keys[j], position[j]);
        if (!operands) return std::unexpected(std::move(operands.error()));
        conjunction.push_str("(");
        conjunction.append(operands->first);
        conjunction.push_str(" = ");
        conjunction.append(operands->second);
        conjunction.push_str(")");
      }
      conjunction.push_str(" AND ");
    }
    const auto& key = keys[i];
    if (!position[i].is_null()) {
      auto operands = keyset_operands(ctx, key, position[i]);
      if (!operands) return std::unexpected(std::move(operands.error()));
      auto arm = Statement::from_str("(");
      arm.append(operands->first);
      arm.push_str(key.descending ? " < " : " > ");
      arm.append(operands->second);
      if (key.nulls_last && !key.nulls_unordered) {
        arm.push_str(" OR ");
        arm.append(Statement::parenthesize(key.expr.pieces()));
        arm.push_str(" IS NULL");
      }
      arm.push_str(")");
      conjunction.append(arm);
      conjunction.mark();
    } else if (key.nulls_last) {
      conjunction.append(Statement::parenthesize(false_literal.pieces()));
    } else {
      conjunction.append(is_null_test(key, true));
    }
    conjunction.push_str(")");
    out.append(conjunction);
  }
  out.push_str(")");
  return out;
}

}  // namespace vorel::sql
