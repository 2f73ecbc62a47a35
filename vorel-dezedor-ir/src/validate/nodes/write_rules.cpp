// Rules of the writing kinds: Insert, Update, Delete, Upsert, Invoke and Check.
#include <algorithm>

#include "validate/rules.hpp"

namespace vorel::ir::validate {
namespace {

// The target of a write: its columns when the set is known.
struct Target {
  const SourceRef& ref;
  std::optional<SetColumns> set;
  ColumnList columns = empty_columns();
};

Target resolve_target(ValidationCtx& ctx, PlanId id, const SourceRef& ref) {
  Target target{ref, resolve_entity_set(ctx, id, ref)};
  if (target.set) target.columns = output_columns(target.set->columns);
  return target;
}

ValidateError mismatch(const SharedText& name, const IrType& expected, const IrType& found) {
  ValidateError error = name_error(ValidateError::Kind::column_type, name);
  error.first = expected;
  error.second = found;
  return error;
}

bool is_key(const Target& target, const SharedText& name) {
  return target.set && std::find(target.set->keys.begin(), target.set->keys.end(), name) != target.set->keys.end();
}

std::optional<IrType> target_type(const Target& target, const SharedText& name) {
  const OutputColumn* column = find_column(*target.columns, name.view());
  const IrType* type = column ? value_type(column->type) : nullptr;
  return type ? std::optional<IrType>(*type) : std::nullopt;
}

void check_source_columns(ValidationCtx& ctx, PlanId id, const ColumnList& source, const Target& target) {
  for (const OutputColumn& column : *source) {
    const IrType* source_type = value_type(column.type);
    auto expected = target_type(target, column.name);
    if (!source_type || !expected) {
      ctx.add(id, name_error(ValidateError::Kind::unknown_column, column.name));
    } else if (!type_fits(*source_type, *expected)) {
      ctx.add(id, mismatch(column.name, *expected, *source_type));
    }
  }
}

void check_set_item(ValidationCtx& ctx, PlanId id, const Target& target, const SharedText& name, ExprId value,
                    std::string_view role) {
  auto expected = target_type(target, name);
  if (!expected) {
    ctx.add(id, name_error(ValidateError::Kind::unknown_column, name));
    return;
  }
  auto outcome = check_expr_in_scope(ctx, id, target.columns, value, ExprMode::value, role);
  if (!outcome) return;
  const IrType* type = value_type(outcome->type);
  if (!type) {
    ctx.add(id, mismatch(name, *expected, IrType::structured(SharedText("row"))));
  } else if (!type_fits(*type, *expected)) {
    ctx.add(id, mismatch(name, *expected, *type));
  }
}

void check_key_selector(ValidationCtx& ctx, PlanId id, const Target& target, const WriteSelector& selector) {
  if (const auto* where = std::get_if<WhereSelector>(&selector)) {
    (void)check_expr_in_scope(ctx, id, target.columns, where->condition, ExprMode::predicate, "selector");
    return;
  }
  const auto& keys = std::get<ByKeySelector>(selector).keys;
  if (target.set) {
    std::vector<std::string_view> named, expected;
    for (const KeyExpr& key : keys) named.push_back(key.name.view());
    for (const SharedText& key : target.set->keys) expected.push_back(key.view());
    std::sort(named.begin(), named.end());
    std::sort(expected.begin(), expected.end());
    if (named != expected) {
      ValidateError error;
      error.kind = ValidateError::Kind::key_selector;
      error.set = target.ref;
      ctx.add(id, std::move(error));
    }
  }
  for (const KeyExpr& key : keys) {
    check_constant_cell(ctx, id, key.expr, 0, 0);
    check_set_item(ctx, id, target, key.name, key.expr, "key");
    check_key_comparable(ctx, id, target_type(target, key.name), key.collation, "key");
  }
}

void check_precondition(ValidationCtx& ctx, PlanId id, const Target& target, const std::optional<Precondition>& precondition) {
  if (!precondition) return;
  if (const auto* when = std::get_if<IfPrecondition>(&*precondition)) {
    (void)check_expr_in_scope(ctx, id, target.columns, when->expr, ExprMode::predicate, "precondition");
  }
}

ColumnList returning_columns(const Target& target, Returning mode) {
  if (!target.set || mode == Returning::nothing) return empty_columns();
  if (mode == Returning::full) return target.columns;
  std::vector<OutputColumn> keys;
  for (const OutputColumn& column : *target.columns) {
    if (is_key(target, column.name)) keys.push_back(column);
  }
  return share(std::move(keys));
}

ValidateError nested_error(std::string_view message) {
  ValidateError error;
  error.kind = ValidateError::Kind::nested_insert;
  error.message = std::string(message);
  return error;
}

}  // namespace

ColumnList insert_rule(ValidationCtx& ctx, PlanId id, const InsertNode& node) {
  Target target = resolve_target(ctx, id, node.target);
  ColumnList source = dispatch(ctx, node.source, NodePosition::input);
  if (target.set) check_source_columns(ctx, id, source, target);
  const auto* values = ctx.plan.node(node.source).get_if<ValuesNode>();
  if (values && values->rows.size() > ctx.limits.max_inserted_rows) {
    ValidateError error;
    error.kind = ValidateError::Kind::too_many_inserted_rows;
    error.count = values->rows.size();
    error.limit = ctx.limits.max_inserted_rows;
    ctx.add(id, std::move(error));
  }
  for (const NestedInsert& nested : node.nested) {
    if (!values) {
      ctx.add(id, nested_error("the parent's source must be Values"));
    } else if (nested.parent_row >= values->rows.size()) {
      ctx.add(id, nested_error("parent_row is out of range"));
    }
    const auto* child = ctx.plan.node(nested.plan).get_if<InsertNode>();
    const SourceRef& wanted = nested.navigation.target;
    if (!child || !(child->target.set == wanted.set && child->target.database == wanted.database)) {
      ctx.add(id, nested_error("must be an Insert into the navigation's target"));
    }
    if (target.set) {
      for (const KeyPair& pair : nested.navigation.keys) {
        if (!find_column(*target.columns, pair.outer.view())) ctx.add(id, name_error(ValidateError::Kind::unknown_column, pair.outer));
      }
    }
    (void)dispatch(ctx, nested.plan, NodePosition::write);
  }
  return returning_columns(target, node.returning);
}

ColumnList update_rule(ValidationCtx& ctx, PlanId id, const UpdateNode& node) {
  Target target = resolve_target(ctx, id, node.target);
  check_key_selector(ctx, id, target, node.selector);
  if (target.set) {
    std::vector<SharedText> named;
    auto claim = [&](const SharedText& name) {
      if (std::find(named.begin(), named.end(), name) != named.end()) {
        ctx.add(id, name_error(ValidateError::Kind::duplicate_column, name));
      }
      named.push_back(name);
    };
    for (const NamedExpr& item : node.set) {
      claim(item.name);
      check_set_item(ctx, id, target, item.name, item.expr, "set");
    }
    const IrType int64 = IrType::of(ScalarType::of(ScalarKind::int64));
    for (const Increment& increment : node.increments) {
      claim(increment.field);
      auto type = target_type(target, increment.field);
      if (!type) {
        ctx.add(id, name_error(ValidateError::Kind::unknown_column, increment.field));
      } else if (!(*type == int64)) {
        ctx.add(id, mismatch(increment.field, int64, *type));
      }
      if (is_key(target, increment.field)) ctx.add(id, rule_error("increment", "increments a key field"));
    }
  }
  if (node.set.empty() && node.increments.empty()) ctx.add(id, rule_error("update", "sets no fields"));
  check_precondition(ctx, id, target, node.precondition);
  return returning_columns(target, node.returning);
}

ColumnList delete_rule(ValidationCtx& ctx, PlanId id, const DeleteNode& node) {
  Target target = resolve_target(ctx, id, node.target);
  check_key_selector(ctx, id, target, node.selector);
  check_precondition(ctx, id, target, node.precondition);
  return empty_columns();
}

ColumnList upsert_rule(ValidationCtx& ctx, PlanId id, const UpsertNode& node) {
  Target target = resolve_target(ctx, id, node.target);
  ColumnList source = dispatch(ctx, node.source, NodePosition::input);
  if (target.set) {
    check_source_columns(ctx, id, source, target);
    for (const KeyField& key : node.key) {
      if (!find_column(*target.columns, key.name.view()) || !find_column(*source, key.name.view())) {
        ctx.add(id, name_error(ValidateError::Kind::unknown_column, key.name));
      }
      check_key_comparable(ctx, id, target_type(target, key.name), key.collation, "upsert key");
    }
  }
  if (node.key.empty()) ctx.add(id, rule_error("upsert", "needs at least one key field"));
  return returning_columns(target, node.returning);
}

ColumnList invoke_rule(ValidationCtx& ctx, PlanId id, const InvokeNode& node, NodePosition position) {
  if (node.binding) (void)resolve_entity_set(ctx, id, *node.binding);
  for (const NamedExpr& arg : node.args) {
    (void)check_expr_in_scope(ctx, id, empty_columns(), arg.expr, ExprMode::value, "argument");
  }
  if (node.default_plan) {
    // A default plan may write exactly when the Invoke's own place accepts writes.
    const auto place = position == NodePosition::input ? NodePosition::input : NodePosition::write;
    (void)dispatch(ctx, *node.default_plan, place);
  }
  return output_columns(node.columns);
}

ColumnList check_rule(ValidationCtx& ctx, PlanId id, const CheckNode& node) {
  ColumnList input = dispatch(ctx, node.input, NodePosition::input);
  if (node.rules.empty()) ctx.add(id, rule_error("check", "has no rules"));
  for (const CheckRule& rule : node.rules) {
    (void)check_expr_in_scope(ctx, id, input, rule.when, ExprMode::predicate, "check rule");
    std::vector<SharedText> named;
    for (const NamedExpr& param : rule.params) {
      if (std::find(named.begin(), named.end(), param.name) != named.end()) {
        ctx.add(id, name_error(ValidateError::Kind::duplicate_column, param.name));
      }
      named.push_back(param.name);
      auto outcome = check_expr_in_scope(ctx, id, input, param.expr, ExprMode::value, "check parameter");
      if (!outcome) continue;
      const IrType* type = value_type(outcome->type);
      if (!type || (type->kind != IrType::Kind::scalar && type->kind != IrType::Kind::null)) {
        ctx.add(id, rule_error("check parameter", "is not a scalar"));
      }
    }
  }
  if (node.row) {
    if (auto outcome = check_expr_in_scope(ctx, id, input, *node.row, ExprMode::value, "check row")) {
      const IrType int64 = IrType::of(ScalarType::of(ScalarKind::int64));
      const IrType* type = value_type(outcome->type);
      const IrType found = type ? *type : IrType::structured(SharedText("row"));
      if (found.kind != IrType::Kind::null && !(found == int64)) ctx.add(id, mismatch(SharedText("row"), int64, found));
    }
  }
  return empty_columns();
}

}  // namespace vorel::ir::validate
