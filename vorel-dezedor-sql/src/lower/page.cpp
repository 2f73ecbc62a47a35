// Offset and keyset pages, unions of several inputs, and counting statements.
#include <fmt/format.h>

#include <vorel/sql/expr.hpp>

#include "expr/renderer.hpp"
#include "lower/lower_parts.hpp"

namespace vorel::sql {

SqlResult<std::int64_t> page_bound(const LowerCtx& ctx, ir::ExprId expr, std::string_view label) {
  const auto& node = ctx.plan.exprs().node(expr);
  ir::Value value;
  if (const auto* literal = node.get_if<ir::LiteralExpr>()) {
    value = literal->value;
  } else if (const auto* param = node.get_if<ir::ParamExpr>()) {
    auto bound = detail::bound_param_value(ctx, param->id);
    if (!bound) return std::unexpected(std::move(bound.error()));
    value = std::move(*bound);
  } else {
    return std::unexpected(SqlError::internal("a page bound that is not a literal or a parameter"));
  }
  if (value.is_null()) return std::unexpected(SqlError::evaluation(fmt::format("page {} is null", label)));
  const auto* number = value.get_if<std::int64_t>();
  if (!number) return std::unexpected(SqlError::internal(fmt::format("page {} {}", label, value.text())));
  if (*number < 0) return std::unexpected(SqlError::evaluation(fmt::format("page {} {} is negative", label, *number)));
  return *number;
}

bool single_row_input(LowerCtx& ctx, ir::PlanId id) {
  std::vector<std::string> fixed;
  for (;;) {
    const auto& node = ctx.plan.node(id);
    if (const auto* filter = node.get_if<ir::FilterNode>()) {
      std::vector<ir::ExprId> stack{filter->predicate};
      while (!stack.empty()) {
        const auto& e = ctx.plan.exprs().node(stack.back());
        stack.pop_back();
        if (const auto* all = e.get_if<ir::AndExpr>()) {
          stack.insert(stack.end(), all->items.begin(), all->items.end());
        } else if (const auto* cmp = e.get_if<ir::CompareExpr>(); cmp && cmp->op == ir::CompareOp::eq) {
          auto constant = [&](ir::ExprId x) {
            const auto& n = ctx.plan.exprs().node(x);
            return n.get_if<ir::LiteralExpr>() || n.get_if<ir::ParamExpr>();
          };
          for (auto [a, b] : {std::pair{cmp->lhs, cmp->rhs}, std::pair{cmp->rhs, cmp->lhs}}) {
            const auto* field = ctx.plan.exprs().node(a).get_if<ir::FieldExpr>();
            if (field && !field->field.var && field->field.path.size() == 1 && constant(b)) {
              fixed.emplace_back(field->field.path.front().view());
            }
          }
        }
      }
      id = filter->input;
      continue;
    }
    const auto* scan = node.get_if<ir::ScanNode>();
    if (!scan) return false;
    auto table = ctx.tables.table(scan->source, ctx.facts);
    if (!table || table->primary_key.empty()) return false;
    for (const auto& key : table->primary_key) {
      if (std::find(fixed.begin(), fixed.end(), key) == fixed.end()) return false;
    }
    return true;
  }
}

SqlResult<Select> lower_page(LowerCtx& ctx, ir::PlanId, const ir::PageNode& node, const Correlation* c) {
  auto select = lower_node(ctx, node.input, c);
  if (!select) return select;
  if (select->page) {
    select = wrap_as_derived(ctx, std::move(*select));
    if (!select) return select;
  }
  auto int_param = [](std::int64_t v) { return Statement::from_param(ir::Value::int64(v)); };
  if (const auto* offset = std::get_if<ir::OffsetPaging>(&node.paging)) {
    auto skip = page_bound(ctx, offset->skip, "skip");
    if (!skip) return std::unexpected(std::move(skip.error()));
    std::optional<std::int64_t> take;
    if (offset->take) {
      auto t = page_bound(ctx, *offset->take, "take");
      if (!t) return std::unexpected(std::move(t.error()));
      take = *t;
    }
    if (!take && *skip == 0) return select;
    if (take && !c && *skip == 0 && *take > 0 && single_row_input(ctx, node.input)) return select;
    select->page = SelectPage{int_param(*skip), take ? std::optional(int_param(*take)) : std::nullopt};
    return select;
  }
  const auto& token = std::get<ir::TokenPaging>(node.paging);
  auto take = page_bound(ctx, token.take, "take");
  if (!take) return std::unexpected(std::move(take.error()));
  if (token.after) {
    if (select->group_by || select->windowed) {
      select = wrap_as_derived(ctx, std::move(*select));
      if (!select) return select;
    }
    if (token.after->size() != select->order.size()) {
      return std::unexpected(SqlError::internal("a keyset page whose token does not match its sort"));
    }
    std::vector<ir::Value> position;
    for (auto expr : *token.after) {
      const auto& e = ctx.plan.exprs().node(expr);
      if (const auto* literal = e.get_if<ir::LiteralExpr>()) {
        position.push_back(literal->value);
      } else if (const auto* param = e.get_if<ir::ParamExpr>()) {
        auto bound = detail::bound_param_value(ctx, param->id);
        if (!bound) return std::unexpected(std::move(bound.error()));
        position.push_back(std::move(*bound));
      } else {
        return std::unexpected(SqlError::internal("a keyset position that is not a constant"));
      }
    }
    auto predicate = keyset_predicate(ctx, select->order, position);
    if (!predicate) return std::unexpected(std::move(predicate.error()));
    select->where.push_back(std::move(*predicate));
  }
  select->page = SelectPage{int_param(0), int_param(*take)};
  return select;
}

SqlResult<Select> lower_union(LowerCtx& ctx, const std::vector<ir::PlanId>& inputs) {
  std::vector<Statement> members;
  std::vector<SelectColumn> first_columns;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto input = lower_node(ctx, inputs[i], nullptr);
    if (!input) return input;
    auto source = unordered_source(ctx, std::move(*input));
    if (!source) return source;
    source->count_column.reset();
    auto rendered = render_select(ctx, *source, true, true);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    members.push_back(set_operand(ctx, rendered->sql));
    if (i == 0) first_columns = std::move(source->columns);
  }
  const auto alias = fresh_alias(ctx, "q");
  Select out;
  out.from = Statement::from_str("(");
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) out.from.push_str(" UNION ALL ");
    out.from.append(members[i]);
  }
  out.from.push_str(")");
  out.from.push_str(ctx.dialect().alias_clause(alias));
  std::size_t counter = 0;
  for (const auto& column : first_columns) out.columns.push_back(columns_from_shapes(column, counter, alias));
  return out;
}

SqlResult<Statement> count_statement(LowerCtx& ctx, const Select& select) {
  auto out = Statement::from_string("SELECT " + std::string(ctx.dialect().count_function()) + "(*) FROM ");
  if (!select.page && !select.group_by && !select.windowed && !select.from.empty()) {
    out.append(select.from);
    if (!select.where.empty()) {
      out.push_str(" WHERE ");
      for (std::size_t i = 0; i < select.where.size(); ++i) {
        if (i) out.push_str(" AND ");
        out.append(select.where[i]);
      }
    }
    return out;
  }
  Select bare = select;
  bare.columns.clear();
  bare.order.clear();
  bare.count_column.reset();
  auto rendered = render_select(ctx, bare, true, true);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  out.push_str("(");
  out.append(rendered->sql);
  out.push_str(")");
  out.push_str(ctx.dialect().alias_clause("cnt"));
  return out;
}

}  // namespace vorel::sql
