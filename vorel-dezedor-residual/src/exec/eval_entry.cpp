#include <vorel/residual/eval.hpp>

#include <fmt/format.h>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/program.hpp>

namespace vorel::residual {

ir::Value row_value(const std::vector<ir::Value>* values) {
  if (!values) return ir::Value::null();
  return ir::Value(ir::Value::Storage(ir::RowValue{*values}));
}

Result<ir::Value> walk_path(const ir::Value& value, std::span<const std::uint32_t> steps) {
  const ir::Value* current = &value;
  for (const std::uint32_t step : steps) {
    if (const auto* row = current->get_if<ir::RowValue>()) {
      if (step >= row->fields.size()) return std::unexpected(Error::evaluation("nested row is narrower than its type"));
      current = &row->fields[step];
    } else if (current->is_null()) {
      return ir::Value::null();
    } else {
      return std::unexpected(Error::evaluation(fmt::format("path steps into a {} value", value_type_name(*current))));
    }
  }
  return *current;
}

std::string value_type_name(const ir::Value& value) { return value.ir_type().text(); }

Result<std::optional<bool>> truth_value(const ir::Value& value) {
  if (value.is_null()) return std::optional<bool>();
  if (const auto* b = value.get_if<bool>()) return std::optional<bool>(*b);
  return std::unexpected(Error::evaluation(fmt::format("expected a boolean, found {}", value_type_name(value))));
}

namespace {

Result<ir::Value> eval_path(EvalScope& scope, ir::ExprId expr, const EvalRow& row) {
  const auto& slots = scope.program.tables.expr_slots;
  const ResolvedPath* path = ir::index(expr) < slots.size() ? &slots[ir::index(expr)] : nullptr;
  if (!path || path->start == ResolvedPath::Start::unresolved) {
    return std::unexpected(Error::evaluation(fmt::format("field e{} was not resolved", ir::index(expr))));
  }
  const std::span<const std::uint32_t> steps(path->steps);
  if (path->start == ResolvedPath::Start::var) {
    for (auto binding = scope.bindings.rbegin(); binding != scope.bindings.rend(); ++binding) {
      if (binding->first == path->var) return walk_path(binding->second, steps);
    }
    return std::unexpected(Error::evaluation(fmt::format("lambda variable v{} is unbound", ir::index(path->var))));
  }
  switch (row.shape) {
    case EvalRow::Shape::none:
      if (steps.empty()) return ir::Value::null();
      return std::unexpected(Error::evaluation("a row field in a constant expression"));
    case EvalRow::Shape::single: {
      if (steps.empty()) return ir::Value(ir::Value::Storage(ir::RowValue{{row.single.begin(), row.single.end()}}));
      if (steps[0] >= row.single.size()) return std::unexpected(Error::evaluation("row is narrower than its type"));
      const ir::Value& first = row.single[steps[0]];
      if (steps.size() == 1) return first;
      return walk_path(first, steps.subspan(1));
    }
    case EvalRow::Shape::pair: {
      if (steps.empty()) {
        std::vector<ir::Value> sides;
        sides.push_back(row_value(row.left));
        sides.push_back(row_value(row.right));
        return ir::Value(ir::Value::Storage(ir::RowValue{std::move(sides)}));
      }
      const std::vector<ir::Value>* side = steps[0] == 0 ? row.left : row.right;
      if (steps.size() == 1) return row_value(side);
      if (!side) return ir::Value::null();
      if (steps[1] >= side->size()) return std::unexpected(Error::evaluation("row is narrower than its type"));
      const ir::Value& column = (*side)[steps[1]];
      if (steps.size() == 2) return column;
      return walk_path(column, steps.subspan(2));
    }
  }
  return ir::Value::null();
}

}  // namespace

Result<ir::Value> eval_expr(EvalScope& scope, ir::ExprId expr, const EvalRow& row, ResidualContext& ctx) {
  const ir::ExprNode& node = scope.program.plan.exprs().node(expr);
  switch (node.kind()) {
    case ir::ExprKind::literal: return node.get_if<ir::LiteralExpr>()->value;
    case ir::ExprKind::field: return eval_path(scope, expr, row);
    case ir::ExprKind::enum_literal: return std::unexpected(Error::unsupported("unresolved enum literal"));
    case ir::ExprKind::param: {
      const ir::ParamId id = node.get_if<ir::ParamExpr>()->id;
      const auto found = ctx.params.find(id);
      if (found == ctx.params.end()) return std::unexpected(Error::unbound(id));
      return found->second;
    }
    case ir::ExprKind::database:
      return std::unexpected(Error::unsupported(
          fmt::format("db.{} has database semantics: it runs only in the database that holds the rows",
                      ir::op_name(node.get_if<ir::DatabaseExpr>()->op))));
    default: return eval_by_kind(scope, expr, row, ctx);
  }
}

}  // namespace vorel::residual
