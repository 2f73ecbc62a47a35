// Window functions: pre-window columns, then the functions in place or over a derived table.
#include <fmt/format.h>

#include <vorel/sql/expr.hpp>

#include "expr/collate.hpp"
#include "lower/aggregate/measure.hpp"
#include "lower/lower_parts.hpp"

namespace vorel::sql {
namespace {

Statement column_ref(const std::vector<SelectColumn>& columns, std::size_t i) {
  const auto* value = std::get_if<ValueColumn>(&columns[i].column);
  return value ? value->expr : Statement::from_str("NULL");
}

}  // namespace

SqlResult<Select> lower_window(LowerCtx& ctx, ir::PlanId id, const ir::WindowNode& node, const Correlation* c) {
  auto lowered = lower_node(ctx, node.input, c);
  if (!lowered) return lowered;
  auto input = unordered_source(ctx, std::move(*lowered));
  if (!input) return input;
  auto row = ctx.row_types.find(id);
  if (row == ctx.row_types.end() || !row->second) {
    return std::unexpected(SqlError::internal(fmt::format("no row type for {}", ir::id_text(id))));
  }
  const auto own_columns = input->columns.size();
  const auto scope = input->columns;
  struct Pre {
    std::size_t column;
    ir::IrType type;
    bool not_null = false;
  };
  auto add = [&](ir::ExprId expr) -> SqlResult<Pre> {
    auto types = type_in_scope(ctx, scope, expr);
    if (!types) return std::unexpected(std::move(types.error()));
    auto sql = render_condition(ctx, Scope{scope, *types}, expr);
    if (!sql) return std::unexpected(std::move(sql.error()));
    const auto type = types->types.get(expr).value_or(ir::IrType::null());
    const auto* field = ctx.plan.exprs().node(expr).get_if<ir::FieldExpr>();
    const bool not_null = field && field->field.path.size() == 1 && !types->nullable.get(expr);
    input->columns.push_back({ValueColumn{type, std::move(*sql), std::nullopt, ir::SharedText("w"), !not_null}});
    return Pre{input->columns.size() - 1, type, not_null};
  };
  std::vector<Pre> partitions, orders;
  std::vector<std::optional<Pre>> arguments;
  for (const auto& key : node.partition) {
    auto pre = add(key.expr);
    if (!pre) return std::unexpected(std::move(pre.error()));
    partitions.push_back(std::move(*pre));
  }
  for (const auto& key : node.order) {
    auto pre = add(key.expr);
    if (!pre) return std::unexpected(std::move(pre.error()));
    orders.push_back(std::move(*pre));
  }
  for (const auto& fn : node.functions) {
    if (!fn.arg) {
      arguments.emplace_back();
      continue;
    }
    auto pre = add(*fn.arg);
    if (!pre) return std::unexpected(std::move(pre.error()));
    arguments.push_back(std::move(*pre));
  }
  const bool in_place = ctx.caps().window_in_place && !input->windowed && !input->page && !input->group_by &&
                        !input->count_column && input->qualify.empty();
  Select out;
  if (in_place) {
    out = std::move(*input);
  } else {
    auto wrapped = wrap_as_derived(ctx, std::move(*input));
    if (!wrapped) return wrapped;
    out = std::move(*wrapped);
  }
  const auto refs = out.columns;
  out.columns.resize(own_columns);
  // The one window clause all functions share.
  auto clause = Statement::from_str(" OVER (");
  if (!partitions.empty()) {
    clause.push_str("PARTITION BY ");
    for (std::size_t i = 0; i < partitions.size(); ++i) {
      Statement ref = column_ref(refs, partitions[i].column);
      const auto& collation = node.partition[i].collation;
      const bool string = partitions[i].type.kind == ir::IrType::Kind::scalar &&
                          partitions[i].type.scalar.kind == ir::ScalarKind::string;
      if (collation || string) {
        auto collated = detail::apply_collation(ctx, ref, std::nullopt, collation.value_or(ir::Collation{}));
        if (!collated) return std::unexpected(std::move(collated.error()));
        ref = std::move(*collated);
      }
      if (i) clause.push_str(", ");
      clause.append(ref);
    }
  }
  if (!orders.empty()) {
    if (!partitions.empty()) clause.push_str(" ");
    clause.push_str("ORDER BY ");
    for (std::size_t i = 0; i < orders.size(); ++i) {
      OrderKey key;
      key.collation = node.order[i].collation;
      key.expr = column_ref(refs, orders[i].column);
      key.descending = node.order[i].direction == ir::SortDirection::desc;
      key.nulls_last = node.order[i].nulls == ir::NullsOrder::last;
      key.nulls_unordered = orders[i].not_null;
      auto text = render_order_key(ctx, key, false);
      if (!text) return std::unexpected(std::move(text.error()));
      if (i) clause.push_str(", ");
      clause.append(*text);
    }
  } else if (ctx.caps().ranking_needs_order) {
    using K = ir::WindowFn::Kind;
    bool ranking = false;
    for (const auto& fn : node.functions) {
      ranking = ranking || fn.func.kind == K::rank || fn.func.kind == K::dense_rank || fn.func.kind == K::lag ||
                fn.func.kind == K::lead;
    }
    if (ranking) clause.push_str(partitions.empty() ? "ORDER BY NULL" : " ORDER BY NULL");
  }
  clause.push_str(")");
  const auto& fields = *row->second;
  for (std::size_t i = 0; i < node.functions.size(); ++i) {
    const auto& fn = node.functions[i];
    const auto field_index = fields.size() - node.functions.size() + i;
    if (fields.size() < node.functions.size() || !std::get_if<ir::IrType>(&fields[field_index].type)) {
      return std::unexpected(SqlError::internal("a window function that is not a value"));
    }
    Statement sql;
    using K = ir::WindowFn::Kind;
    switch (fn.func.kind) {
      case K::row_number: sql = Statement::from_str("ROW_NUMBER()"); break;
      case K::rank: sql = Statement::from_str("RANK()"); break;
      case K::dense_rank: sql = Statement::from_str("DENSE_RANK()"); break;
      case K::lag:
      case K::lead:
        if (!arguments[i]) return std::unexpected(SqlError::internal("lag/lead without an argument"));
        sql = Statement::from_str(fn.func.kind == K::lag ? "LAG(" : "LEAD(");
        sql.append(column_ref(refs, arguments[i]->column));
        sql.push_str(fmt::format(", {})", fn.func.offset));
        break;
      case K::aggregate: {
        ir::Measure measure;
        measure.func = fn.func.measure;
        std::optional<MeasureArgument> arg;
        if (arguments[i]) arg = MeasureArgument{column_ref(refs, arguments[i]->column), arguments[i]->type};
        auto call = measure_sql(ctx, measure, std::move(arg), std::nullopt, {}, clause);
        if (!call) return std::unexpected(std::move(call.error()));
        sql = std::move(*call);
        break;
      }
    }
    if (fn.func.kind != K::aggregate) sql.append(clause);
    out.columns.push_back({ValueColumn{*std::get_if<ir::IrType>(&fields[field_index].type), std::move(sql), std::nullopt,
                                       fields[field_index].name, true}});
  }
  out.windowed = true;
  return out;
}

}  // namespace vorel::sql
