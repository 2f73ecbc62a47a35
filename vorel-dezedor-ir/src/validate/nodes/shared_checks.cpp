// Checks shared by the node rules: declarations, sets, constant cells, items, keys and orderings.
#include "validate/rules.hpp"

namespace vorel::ir::validate {
namespace {

bool is_scalar(const IrType& type, ScalarKind kind) {
  return type.kind == IrType::Kind::scalar && type.scalar.kind == kind;
}

bool is_numeric(const IrType& type) {
  return is_scalar(type, ScalarKind::int64) || is_scalar(type, ScalarKind::decimal) || is_scalar(type, ScalarKind::double_);
}

bool unresolved(const std::optional<Collation>& collation) {
  return collation && collation->name.kind == CollationName::Kind::unresolved;
}

}  // namespace

ValidateError rule_error(std::string_view role, std::string_view message) {
  ValidateError error;
  error.kind = ValidateError::Kind::rule;
  error.role = std::string(role);
  error.message = std::string(message);
  return error;
}

ValidateError role_error(ValidateError::Kind kind, std::string_view role) {
  ValidateError error;
  error.kind = kind;
  error.role = std::string(role);
  return error;
}

ValidateError name_error(ValidateError::Kind kind, const SharedText& name) {
  ValidateError error;
  error.kind = kind;
  error.name = name;
  return error;
}

ValidateError type_error(ValidateError::Kind kind, std::string_view role, const IrType& type) {
  ValidateError error = role_error(kind, role);
  error.first = type;
  return error;
}

const OutputColumn* find_column(const std::vector<OutputColumn>& columns, std::string_view name) {
  for (const OutputColumn& column : columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

ColumnList share(std::vector<OutputColumn> columns) {
  return std::make_shared<const std::vector<OutputColumn>>(std::move(columns));
}

const IrType* value_type(const ColumnType& type) { return std::get_if<IrType>(&type); }

void check_column_declarations(ValidationCtx& ctx, PlanId node, const std::vector<ColumnDecl>& columns) {
  constexpr std::string_view role = "column declaration";
  for (const ColumnDecl& column : columns) {
    if (!column.collation) continue;
    if (!is_scalar(column.type, ScalarKind::string)) {
      ctx.add(node, role_error(ValidateError::Kind::collation_not_allowed, role));
    } else if (unresolved(column.collation)) {
      ctx.add(node, role_error(ValidateError::Kind::unresolved, role));
    }
  }
}

std::optional<SetColumns> resolve_entity_set(ValidationCtx& ctx, PlanId node, const SourceRef& set) {
  auto found = ctx.schema.entity_set(set);
  if (!found) {
    ValidateError error;
    error.kind = ValidateError::Kind::unknown_entity_set;
    error.set = set;
    ctx.add(node, std::move(error));
  }
  return found;
}

void check_constant_cell(ValidationCtx& ctx, PlanId node, ExprId expr, std::uint64_t row, std::uint64_t column) {
  const ExprArena& arena = ctx.plan.exprs();
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprNode& current = arena.node(stack.back());
    stack.pop_back();
    if (const auto* field = current.get_if<FieldExpr>(); field && !field->field.var) {
      ValidateError error;
      error.kind = ValidateError::Kind::cell_not_constant;
      error.count = row;
      error.other = column;
      ctx.add(node, std::move(error));
      return;
    }
    // Sub-plans are not entered: they are validated as plans of their own.
    for (ExprId child : current.children()) stack.push_back(child);
  }
}

ColumnList project_items(ValidationCtx& ctx, PlanId node, const std::vector<NamedExpr>& items, const ColumnList& scope,
                         std::string_view role) {
  std::vector<OutputColumn> produced;
  for (const NamedExpr& item : items) {
    if (find_column(produced, item.name.view())) ctx.add(node, name_error(ValidateError::Kind::duplicate_column, item.name));
    auto outcome = check_expr_in_scope(ctx, node, scope, item.expr, ExprMode::value, role);
    if (outcome) {
      produced.push_back({item.name, std::move(outcome->type), outcome->nullable});
    } else {
      produced.push_back({item.name, IrType::null(), true});
    }
  }
  return share(std::move(produced));
}

void check_key_comparable(ValidationCtx& ctx, PlanId node, const std::optional<IrType>& type,
                          const std::optional<Collation>& collation, std::string_view role) {
  if (type && is_scalar(*type, ScalarKind::json)) ctx.add(node, type_error(ValidateError::Kind::not_comparable, role, *type));
  if (!collation) return;
  if (unresolved(collation)) {
    ctx.add(node, role_error(ValidateError::Kind::unresolved, role));
  } else if (type && !is_scalar(*type, ScalarKind::string) && type->kind != IrType::Kind::null) {
    ctx.add(node, role_error(ValidateError::Kind::collation_not_allowed, role));
  }
}

void check_ordering_collation(ValidationCtx& ctx, PlanId node, const IrType& type, bool has_collation, std::string_view role) {
  if (is_scalar(type, ScalarKind::string)) {
    if (!has_collation) ctx.add(node, role_error(ValidateError::Kind::collation_required, role));
  } else if (has_collation && type.kind != IrType::Kind::null) {
    ctx.add(node, role_error(ValidateError::Kind::collation_not_allowed, role));
  }
}

void check_order_keys(ValidationCtx& ctx, PlanId node, const std::vector<SortKey>& keys, const ColumnList& scope,
                      std::string_view role) {
  for (const SortKey& key : keys) {
    auto outcome = check_expr_in_scope(ctx, node, scope, key.expr, ExprMode::value, role);
    if (!outcome) continue;
    const IrType* type = value_type(outcome->type);
    if (!type) {
      // A nested row has no ordering; it has no IR type to name, so it reads as a struct.
      ctx.add(node, type_error(ValidateError::Kind::no_ordering, role, IrType::structured(SharedText("row"))));
      continue;
    }
    check_ordering_collation(ctx, node, *type, key.collation.has_value(), role);
    if (type->kind == IrType::Kind::null) continue;
    if (type->kind != IrType::Kind::scalar || is_scalar(*type, ScalarKind::binary) || is_scalar(*type, ScalarKind::json)) {
      ctx.add(node, type_error(ValidateError::Kind::no_ordering, role, *type));
    }
  }
}

std::optional<IrType> value_column_type(ValidationCtx& ctx, PlanId node, const std::vector<OutputColumn>& columns,
                                        const SharedText& name, std::string_view role) {
  const OutputColumn* column = find_column(columns, name.view());
  if (!column) {
    ctx.add(node, name_error(ValidateError::Kind::unknown_column, name));
    return std::nullopt;
  }
  const IrType* type = value_type(column->type);
  if (!type) {
    ctx.add(node, rule_error(role, "keys must be value columns"));
    return std::nullopt;
  }
  return *type;
}

bool same_key_type(const IrType& a, const IrType& b) {
  if (a.kind == IrType::Kind::scalar && b.kind == IrType::Kind::scalar) return a.scalar.matches(b.scalar);
  return a == b;
}

IrType measure_type(ValidationCtx& ctx, PlanId node, MeasureFn::Kind kind, const std::optional<ExprId>& arg,
                    bool has_collation, const ColumnList& scope, std::string_view role) {
  using Kind = MeasureFn::Kind;
  const IrType int64 = IrType::of(ScalarType::of(ScalarKind::int64));
  if (!arg) {
    if (kind == Kind::count) return int64;
    ctx.add(node, rule_error(role, "only count may omit its argument"));
    return IrType::null();
  }
  auto outcome = check_expr_in_scope(ctx, node, scope, *arg, ExprMode::value, role);
  const IrType* type = outcome ? value_type(outcome->type) : nullptr;
  if (!outcome) return kind == Kind::count ? int64 : IrType::null();
  // A row argument has no IR type; it is measured as a struct, which nothing but count accepts.
  const IrType argument = type ? *type : IrType::structured(SharedText("row"));
  switch (kind) {
    case Kind::count: return int64;
    case Kind::sum:
      if (is_scalar(argument, ScalarKind::uint128) || is_numeric(argument)) return argument;
      ctx.add(node, rule_error(role, "sum and avg need a numeric argument"));
      return IrType::null();
    case Kind::avg:
      if (!is_numeric(argument)) {
        ctx.add(node, rule_error(role, "sum and avg need a numeric argument"));
        return IrType::null();
      }
      if (is_scalar(argument, ScalarKind::double_)) return argument;
      return IrType::of(ScalarType::decimal(std::nullopt, std::nullopt));
    case Kind::min:
    case Kind::max:
      if (is_scalar(argument, ScalarKind::binary) || is_scalar(argument, ScalarKind::json)) {
        ctx.add(node, type_error(ValidateError::Kind::no_ordering, role, argument));
      }
      check_ordering_collation(ctx, node, argument, has_collation, role);
      return argument;
    case Kind::concat:
      if (!is_scalar(argument, ScalarKind::string)) ctx.add(node, rule_error(role, "concat needs a string argument"));
      return IrType::of(ScalarType::of(ScalarKind::string));
    case Kind::first: return argument;
  }
  return argument;
}

void check_page_bound(ValidationCtx& ctx, PlanId node, ExprId expr, bool any_value) {
  const ExprNode& bound = ctx.plan.exprs().node(expr);
  bool fine = false;
  if (const auto* literal = bound.get_if<LiteralExpr>()) {
    const auto* count = literal->value.get_if<std::int64_t>();
    fine = any_value || (count && *count >= 0);
  } else if (const auto* param = bound.get_if<ParamExpr>()) {
    fine = any_value || is_scalar(param->type, ScalarKind::int64);
  }
  if (!fine) ctx.add(node, rule_error("page", "bounds must be literals or parameters (counts: non-negative int64)"));
}

}  // namespace vorel::ir::validate
