// Rules of the nodes that score, order, page, count and walk hierarchies.
#include "validate/rules.hpp"

namespace vorel::ir::validate {
namespace {

const IrType int64_type = IrType::of(ScalarType::of(ScalarKind::int64));

void append_unique(ValidationCtx& ctx, PlanId id, std::vector<OutputColumn>& columns, const std::vector<OutputColumn>& input,
                   const SharedText& name, IrType type) {
  if (find_column(input, name.view())) ctx.add(id, name_error(ValidateError::Kind::duplicate_column, name));
  columns.push_back({name, std::move(type), false});
}

ValidateError mismatch(const SharedText& name, const IrType& expected, const IrType& found) {
  ValidateError error = name_error(ValidateError::Kind::column_type, name);
  error.first = expected;
  error.second = found;
  return error;
}

}  // namespace

ColumnList search_rule(ValidationCtx& ctx, PlanId id, const SearchNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  if (const auto* vector = std::get_if<VectorSearch>(&*node.spec)) {
    if (!find_column(*input, vector->column.view())) ctx.add(id, name_error(ValidateError::Kind::unknown_column, vector->column));
    if (vector->vector.empty()) ctx.add(id, rule_error("search", "empty query vector"));
  } else {
    for (const SharedText& column : std::get<TextSearch>(*node.spec).columns) {
      if (!find_column(*input, column.view())) ctx.add(id, name_error(ValidateError::Kind::unknown_column, column));
    }
  }
  std::vector<OutputColumn> columns = *input;
  append_unique(ctx, id, columns, *input, node.score, IrType::of(ScalarType::of(ScalarKind::double_)));
  return share(std::move(columns));
}

ColumnList sort_rule(ValidationCtx& ctx, PlanId id, const SortNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  if (node.keys.empty()) ctx.add(id, rule_error("sort", "needs at least one key"));
  check_order_keys(ctx, id, node.keys, input, "sort key");
  return input;
}

ColumnList page_rule(ValidationCtx& ctx, PlanId id, const PageNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  if (const auto* offset = std::get_if<OffsetPaging>(&node.paging)) {
    check_page_bound(ctx, id, offset->skip, false);
    if (offset->take) check_page_bound(ctx, id, *offset->take, false);
    return input;
  }
  const auto& token = std::get<TokenPaging>(node.paging);
  check_page_bound(ctx, id, token.take, false);
  if (token.after) {
    for (ExprId value : *token.after) check_page_bound(ctx, id, value, true);
  }
  // Keyset paging continues after the last sort key values, so it needs the order of a Sort.
  PlanId below = node.input;
  for (;;) {
    const PlanNode& current = ctx.plan.node(below);
    if (const auto* project = current.get_if<ProjectNode>()) {
      below = project->input;
    } else if (const auto* count = current.get_if<CountNode>()) {
      below = count->input;
    } else {
      break;
    }
  }
  if (const auto* sort = ctx.plan.node(below).get_if<SortNode>()) {
    if (token.after && token.after->size() != sort->keys.size()) {
      ValidateError error;
      error.kind = ValidateError::Kind::keyset_width;
      error.other = token.after->size();
      error.count = sort->keys.size();
      ctx.add(id, std::move(error));
    }
  } else {
    ValidateError error;
    error.kind = ValidateError::Kind::keyset_unsorted;
    ctx.add(id, std::move(error));
  }
  return input;
}

ColumnList count_rule(ValidationCtx& ctx, PlanId, const CountNode& node) {
  return dispatch(ctx, node.input, NodePosition::input);
}

ColumnList traverse_rule(ValidationCtx& ctx, PlanId id, const TraverseNode& node) {
  constexpr std::string_view role = "traverse";
  ColumnList hierarchy = dispatch(ctx, node.hierarchy, NodePosition::input);
  ColumnList start = dispatch(ctx, node.start, NodePosition::input);
  const TraverseSpec& spec = *node.spec;
  auto key = value_column_type(ctx, id, *hierarchy, spec.key, role);
  auto parent = value_column_type(ctx, id, *hierarchy, spec.via, role);
  auto start_key = value_column_type(ctx, id, *start, spec.from, role);
  if (key) {
    const bool comparable = key->kind == IrType::Kind::scalar && key->scalar.kind != ScalarKind::double_ &&
                            key->scalar.kind != ScalarKind::json;
    if (!comparable) ctx.add(id, type_error(ValidateError::Kind::not_comparable, role, *key));
    check_key_comparable(ctx, id, key, spec.key_collation, role);
    if (parent && !same_key_type(*key, *parent)) ctx.add(id, mismatch(spec.key, *key, *parent));
    if (start_key && !same_key_type(*key, *start_key)) ctx.add(id, mismatch(spec.key, *key, *start_key));
  }
  if (node.root) {
    const ExprNode& root = ctx.plan.exprs().node(*node.root);
    if (!root.get_if<LiteralExpr>() && !root.get_if<ParamExpr>()) {
      ctx.add(id, rule_error(role, "the root value must be a literal or a parameter"));
    } else if (auto outcome = check_expr_in_scope(ctx, id, empty_columns(), *node.root, ExprMode::value, role)) {
      const IrType* type = value_type(outcome->type);
      if (type && type->kind != IrType::Kind::null && parent && !same_key_type(*parent, *type)) {
        ctx.add(id, mismatch(spec.via, *parent, *type));
      }
    }
  }
  if (spec.max_distance && *spec.max_distance == 0) ctx.add(id, rule_error(role, "the maximum distance is at least 1"));
  if (spec.ranking) {
    if (spec.direction == TraverseDirection::up) ctx.add(id, rule_error(role, "a rank needs a walk down"));
    if (key && key->kind == IrType::Kind::scalar &&
        (key->scalar.kind == ScalarKind::binary || key->scalar.kind == ScalarKind::json)) {
      ctx.add(id, type_error(ValidateError::Kind::no_ordering, role, *key));
    }
    check_order_keys(ctx, id, spec.ranking->siblings, hierarchy, "traverse sibling key");
    if (spec.ranking->rank == spec.target) ctx.add(id, name_error(ValidateError::Kind::duplicate_column, spec.target));
  }
  std::vector<OutputColumn> columns = *hierarchy;
  append_unique(ctx, id, columns, *hierarchy, spec.target, int64_type);
  if (spec.ranking) append_unique(ctx, id, columns, *hierarchy, spec.ranking->rank, int64_type);
  return share(std::move(columns));
}

}  // namespace vorel::ir::validate
