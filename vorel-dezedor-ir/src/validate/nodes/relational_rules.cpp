// Rules of the nodes that filter, shape, join, nest and combine rows.
#include <algorithm>

#include "validate/rules.hpp"

namespace vorel::ir::validate {

ColumnList filter_rule(ValidationCtx& ctx, PlanId id, const FilterNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  (void)check_expr_in_scope(ctx, id, input, node.predicate, ExprMode::predicate, "filter");
  return input;
}

ColumnList project_rule(ValidationCtx& ctx, PlanId id, const ProjectNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  return project_items(ctx, id, node.columns, input, "project");
}

ColumnList join_rule(ValidationCtx& ctx, PlanId id, const JoinNode& node) {
  ColumnList outer = dispatch(ctx, node.outer, NodePosition::input);
  ColumnList inner = dispatch(ctx, node.inner, NodePosition::input);
  if (node.outer_alias == node.inner_alias) ctx.add(id, name_error(ValidateError::Kind::duplicate_column, node.outer_alias));
  const bool full = node.kind == JoinKind::full;
  ColumnList sides = share({
      OutputColumn{node.outer_alias, NestedRow{outer}, full},
      OutputColumn{node.inner_alias, NestedRow{inner}, full || node.kind == JoinKind::left},
  });
  (void)check_expr_in_scope(ctx, id, sides, node.on, ExprMode::predicate, "join condition");
  if (node.kind == JoinKind::semi || node.kind == JoinKind::anti) return outer;
  return sides;
}

ColumnList expand_rule(ValidationCtx& ctx, PlanId id, const ExpandNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  ++ctx.expand_nesting;
  if (ctx.limits.max_expand_depth < ctx.expand_nesting) {
    ValidateError error;
    error.kind = ValidateError::Kind::expand_too_deep;
    error.limit = ctx.limits.max_expand_depth;
    ctx.add(id, std::move(error));
  }
  ColumnList nested = dispatch(ctx, node.each, NodePosition::input);
  --ctx.expand_nesting;
  const Navigation& navigation = *node.navigation;
  auto leaf = correlation_leaf_columns(ctx, id, node.each, &navigation.target);
  for (const KeyPair& pair : navigation.keys) {
    const OutputColumn* outer = find_column(*input, pair.outer.view());
    const IrType* outer_type = outer ? value_type(outer->type) : nullptr;
    check_key_comparable(ctx, id, outer_type ? std::optional<IrType>(*outer_type) : std::nullopt, pair.collation,
                         "navigation key");
    if (!outer) ctx.add(id, name_error(ValidateError::Kind::unknown_column, pair.outer));
    if (leaf && std::find(leaf->begin(), leaf->end(), pair.inner) == leaf->end()) {
      ctx.add(id, name_error(ValidateError::Kind::unknown_column, pair.inner));
    }
  }
  if (navigation.keys.empty()) ctx.add(id, rule_error("expand", "a navigation needs at least one key pair"));
  if (find_column(*input, node.name.view())) ctx.add(id, name_error(ValidateError::Kind::duplicate_column, node.name));
  std::vector<OutputColumn> columns = *input;
  if (navigation.cardinality == Cardinality::many) {
    columns.push_back({node.name, RowList{nested}, false});
  } else {
    columns.push_back({node.name, NestedRow{nested}, true});
  }
  return share(std::move(columns));
}

ColumnList aggregate_rule(ValidationCtx& ctx, PlanId id, const AggregateNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  std::vector<NamedExpr> key_items;
  for (const KeyExpr& key : node.groups) key_items.push_back({key.name, key.expr});
  ColumnList keys = project_items(ctx, id, key_items, input, "group key");
  for (std::size_t i = 0; i < node.groups.size(); ++i) {
    const IrType* type = value_type((*keys)[i].type);
    check_key_comparable(ctx, id, type ? std::optional<IrType>(*type) : std::nullopt, node.groups[i].collation, "group key");
  }
  std::vector<OutputColumn> columns = *keys;
  for (const Measure& measure : node.measures) {
    const auto kind = measure.func.kind;
    IrType type = measure_type(ctx, id, kind, measure.arg, measure.collation.has_value(), input, "measure");
    if (measure.filter) (void)check_expr_in_scope(ctx, id, input, *measure.filter, ExprMode::predicate, "measure filter");
    check_order_keys(ctx, id, measure.order, input, "measure order");
    if (!measure.order.empty() && kind != MeasureFn::Kind::concat && kind != MeasureFn::Kind::first) {
      ctx.add(id, rule_error("measure", "only concat and first take an order"));
    }
    if (find_column(columns, measure.name.view())) ctx.add(id, name_error(ValidateError::Kind::duplicate_column, measure.name));
    columns.push_back({measure.name, std::move(type), kind != MeasureFn::Kind::count});
  }
  return share(std::move(columns));
}

ColumnList window_rule(ValidationCtx& ctx, PlanId id, const WindowNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  for (const PartitionKey& key : node.partition) {
    auto outcome = check_expr_in_scope(ctx, id, input, key.expr, ExprMode::value, "window partition");
    const IrType* type = outcome ? value_type(outcome->type) : nullptr;
    check_key_comparable(ctx, id, type ? std::optional<IrType>(*type) : std::nullopt, key.collation, "window partition");
  }
  check_order_keys(ctx, id, node.order, input, "window order");
  std::vector<OutputColumn> columns = *input;
  for (const WindowItem& item : node.functions) {
    OutputColumn column{item.name, IrType::null(), true};
    switch (item.func.kind) {
      case WindowFn::Kind::row_number:
      case WindowFn::Kind::rank:
      case WindowFn::Kind::dense_rank:
        if (item.arg) ctx.add(id, rule_error("window", "ranking functions take no argument"));
        column.type = IrType::of(ScalarType::of(ScalarKind::int64));
        column.nullable = false;
        break;
      case WindowFn::Kind::aggregate:
        column.type = measure_type(ctx, id, item.func.measure.kind, item.arg, false, input, "window");
        column.nullable = item.func.measure.kind != MeasureFn::Kind::count;
        break;
      case WindowFn::Kind::lag:
      case WindowFn::Kind::lead:
        if (item.arg) {
          auto outcome = check_expr_in_scope(ctx, id, input, *item.arg, ExprMode::value, "window");
          if (outcome) column.type = std::move(outcome->type);
        } else {
          ctx.add(id, rule_error("window", "lag and lead need an argument"));
        }
        break;
    }
    if (find_column(columns, item.name.view())) ctx.add(id, name_error(ValidateError::Kind::duplicate_column, item.name));
    columns.push_back(std::move(column));
  }
  return share(std::move(columns));
}

ColumnList union_rule(ValidationCtx& ctx, PlanId id, const UnionNode& node) {
  if (node.inputs.empty()) {
    ctx.add(id, rule_error("union", "needs at least one input"));
    return empty_columns();
  }
  std::vector<ColumnList> inputs;
  for (PlanId input : node.inputs) inputs.push_back(dispatch(ctx, input, NodePosition::input));
  for (std::size_t i = 1; i < inputs.size(); ++i) {
    if (same_columns(inputs[0], inputs[i])) continue;
    ValidateError error;
    error.kind = ValidateError::Kind::union_columns;
    ctx.add(id, std::move(error));
    break;
  }
  return inputs[0];
}

}  // namespace vorel::ir::validate
