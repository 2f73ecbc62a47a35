#include "lower/join/grouped_side.hpp"

#include <algorithm>

#include <vorel/sql/expr.hpp>

namespace vorel::sql {
namespace {

bool reads_plain_table(const Select& s) {
  return !s.from.empty() && s.where.empty() && s.order.empty() && !s.group_by && !s.page && !s.count_column &&
         !s.windowed && !s.correlated_in_where;
}

// The right column a path "$inner/name" names, when it is one.
std::optional<std::string> inner_name(const ir::ExprArena& arena, ir::ExprId id, const ir::SharedText& inner) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  if (!field || field->field.var || field->field.path.size() != 2 || field->field.path[0] != inner.view()) {
    return std::nullopt;
  }
  return std::string(field->field.path[1].view());
}

bool outer_path(const ir::ExprArena& arena, ir::ExprId id, const ir::SharedText& outer) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  return field && !field->field.var && field->field.path.size() >= 2 && field->field.path[0] == outer.view();
}

// Whether the condition is equalities between the left row and group keys of the right side,
// one for every group key.
bool ties_every_group_key(const ir::ExprArena& arena, const ir::JoinNode& join, const Select& right) {
  std::vector<ir::ExprId> conjuncts;
  if (const auto* all = arena.node(join.on).get_if<ir::AndExpr>()) conjuncts = all->items;
  else conjuncts.push_back(join.on);
  std::vector<bool> tied(right.group_by->size(), false);
  for (auto id : conjuncts) {
    const auto* cmp = arena.node(id).get_if<ir::CompareExpr>();
    if (!cmp || cmp->op != ir::CompareOp::eq) return false;
    auto name = inner_name(arena, cmp->rhs, join.inner_alias);
    bool outer = outer_path(arena, cmp->lhs, join.outer_alias);
    if (!name) {
      name = inner_name(arena, cmp->lhs, join.inner_alias);
      outer = outer_path(arena, cmp->rhs, join.outer_alias);
    }
    if (!name || !outer) return false;
    const auto column = std::find_if(right.columns.begin(), right.columns.end(),
                                     [&](const SelectColumn& c) { return c.name().view() == *name; });
    if (column == right.columns.end()) return false;
    const auto& expr = std::get<ValueColumn>(column->column).expr;
    const auto key = std::find(right.group_by->begin(), right.group_by->end(), expr);
    if (key == right.group_by->end()) return false;
    tied[std::size_t(key - right.group_by->begin())] = true;
  }
  return std::all_of(tied.begin(), tied.end(), [](bool t) { return t; });
}

Statement grouped_subselect(const Select& right, const Statement& condition, const Statement& column) {
  auto out = Statement::from_str("(SELECT ");
  out.append(column);
  out.push_str(" FROM ");
  out.append(right.from);
  out.push_str(" WHERE ");
  for (const auto& w : right.where) {
    out.append(w);
    out.push_str(" AND ");
  }
  out.append(condition);
  out.push_str(" GROUP BY ");
  for (std::size_t i = 0; i < right.group_by->size(); ++i) {
    if (i) out.push_str(", ");
    out.append((*right.group_by)[i]);
  }
  out.push_str(")");
  return out;
}

}  // namespace

SqlResult<std::optional<Select>> grouped_side_as_subselects(LowerCtx& ctx, const ir::JoinNode& join, Select left,
                                                            const Select& right) {
  if (!right.group_by || right.group_by->empty() || !right.order.empty() || right.page || !right.qualify.empty() ||
      right.count_column || right.windowed) {
    return std::nullopt;
  }
  for (const auto& column : right.columns) {
    if (!std::holds_alternative<ValueColumn>(column.column)) return std::nullopt;
  }
  const auto& arena = ctx.plan.exprs();
  if (has_subquery(arena, join.on) || !ties_every_group_key(arena, join, right)) return std::nullopt;
  if (!reads_plain_table(left)) {
    auto wrapped = wrap_as_derived(ctx, std::move(left));
    if (!wrapped) return std::unexpected(std::move(wrapped.error()));
    left = std::move(*wrapped);
  }
  const auto one = Statement::from_str("1");
  std::vector<SelectColumn> joined{{RowColumn{left.columns, one, join.outer_alias}},
                                   {RowColumn{right.columns, one, join.inner_alias}}};
  auto types = type_in_scope(ctx, joined, join.on);
  if (!types) return std::unexpected(std::move(types.error()));
  const Scope scope{joined, *types};
  auto condition = ctx.caps().predicates_as_values ? render_value(ctx, scope, join.on) : render_condition(ctx, scope, join.on);
  if (!condition) return std::unexpected(std::move(condition.error()));
  std::vector<SelectColumn> right_columns;
  for (const auto& column : right.columns) {
    ValueColumn value = std::get<ValueColumn>(column.column);
    value.expr = grouped_subselect(right, *condition, value.expr);
    // A left row without a matching group reads NULL.
    value.nullable = true;
    right_columns.push_back({std::move(value)});
  }
  Select out = std::move(left);
  out.columns = {std::move(joined[0]),
                 {RowColumn{std::move(right_columns), grouped_subselect(right, *condition, one), join.inner_alias}}};
  return std::optional<Select>(std::move(out));
}

}  // namespace vorel::sql
