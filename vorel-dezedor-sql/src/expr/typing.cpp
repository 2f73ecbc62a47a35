// Types expressions against the columns a select has in scope.
#include <fmt/format.h>

#include <vorel/sql/expr.hpp>

namespace vorel::sql {
namespace {

const RowColumn* find_row(const std::vector<SelectColumn>& columns, std::string_view name) {
  for (const auto& column : columns) {
    const auto* row = std::get_if<RowColumn>(&column.column);
    if (!row) continue;
    if (row->name == name) return row;
    if (const auto* inner = find_row(row->children, name)) return inner;
  }
  return nullptr;
}

class ScopeEnv final : public ir::TypeEnv {
 public:
  ScopeEnv(const LowerCtx& ctx, const std::vector<SelectColumn>& columns) : ctx_(ctx), columns_(columns) {}

  std::optional<ir::TypedField> field_type(std::optional<std::string_view> struct_name, std::string_view field) override {
    const std::vector<SelectColumn>* list = &columns_;
    if (struct_name) {
      const auto* row = find_row(columns_, *struct_name);
      if (!row) return std::nullopt;
      list = &row->children;
    }
    for (const auto& column : *list) {
      if (column.name() != field) continue;
      if (const auto* value = std::get_if<ValueColumn>(&column.column)) return ir::TypedField{value->type, value->nullable};
      if (std::holds_alternative<RowColumn>(column.column)) {
        return ir::TypedField{ir::IrType::structured(column.name()), true};
      }
      return std::nullopt;
    }
    return std::nullopt;
  }
  std::optional<ir::TypedField> subplan_column(ir::PlanId plan) override {
    auto found = ctx_.row_types.find(plan);
    if (found == ctx_.row_types.end() || !found->second || found->second->size() != 1) return std::nullopt;
    const auto& column = found->second->front();
    const auto* type = std::get_if<ir::IrType>(&column.type);
    if (!type) return std::nullopt;
    return ir::TypedField{*type, column.nullable};
  }
  std::optional<ir::IrType> row_type() override { return std::nullopt; }
  std::optional<std::int64_t> enum_member(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<ir::Collation> field_collation(std::optional<std::string_view>, std::string_view) override {
    return std::nullopt;
  }

 private:
  const LowerCtx& ctx_;
  const std::vector<SelectColumn>& columns_;
};

}  // namespace

SqlResult<ir::ExprTypes> type_in_scope(const LowerCtx& ctx, const std::vector<SelectColumn>& columns, ir::ExprId root) {
  ScopeEnv env(ctx, columns);
  auto types = ir::typing::type_of(ctx.plan.exprs(), root, env);
  if (!types.types.get(root)) {
    return std::unexpected(SqlError::internal(fmt::format("no type for expression {}", ir::id_text(root))));
  }
  return types;
}

}  // namespace vorel::sql
