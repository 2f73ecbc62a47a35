// Rules of the nodes that produce rows of their own: Scan, Native, Values and Input.
#include "validate/rules.hpp"

namespace vorel::ir::validate {

ColumnList scan_rule(ValidationCtx& ctx, PlanId id, const ScanNode& node) {
  auto set = resolve_entity_set(ctx, id, node.source);
  return set ? output_columns(set->columns) : empty_columns();
}

ColumnList native_rule(ValidationCtx& ctx, PlanId id, const NativeNode& node) {
  check_column_declarations(ctx, id, node.columns);
  for (const NamedExpr& param : node.params) {
    check_constant_cell(ctx, id, param.expr, 0, 0);
    (void)check_expr_in_scope(ctx, id, empty_columns(), param.expr, ExprMode::value, "native parameter");
  }
  return output_columns(node.columns);
}

ColumnList values_rule(ValidationCtx& ctx, PlanId id, const ValuesNode& node) {
  check_column_declarations(ctx, id, node.columns);
  for (std::size_t row = 0; row < node.rows.size(); ++row) {
    const auto& cells = node.rows[row];
    if (cells.size() != node.columns.size()) {
      ValidateError error;
      error.kind = ValidateError::Kind::row_width;
      error.count = row;
      error.other = cells.size();
      error.limit = node.columns.size();
      ctx.add(id, std::move(error));
      continue;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      check_constant_cell(ctx, id, cells[i], row, i);
      auto outcome = check_expr_in_scope(ctx, id, empty_columns(), cells[i], ExprMode::value, "values cell");
      if (!outcome) continue;
      const IrType* type = value_type(outcome->type);
      const ColumnDecl& column = node.columns[i];
      if (type && type_fits(*type, column.type)) continue;
      ValidateError error = name_error(ValidateError::Kind::column_type, column.name);
      error.first = column.type;
      error.second = type ? *type : IrType::structured(SharedText("row"));
      ctx.add(id, std::move(error));
    }
  }
  return output_columns(node.columns);
}

ColumnList input_rule(ValidationCtx& ctx, PlanId id, const InputNode& node) {
  check_column_declarations(ctx, id, node.columns);
  return output_columns(node.columns);
}

}  // namespace vorel::ir::validate
