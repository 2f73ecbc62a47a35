#pragma once
// Builds the small plans that the backend and execution tests run.
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/ir/fragment.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::backend::testing {

inline ir::IrType int_type() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)); }
inline ir::IrType text_type() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)); }
inline ir::SourceRef ref(std::string_view set, std::string_view database) {
  return ir::SourceRef{ir::SharedText(set), ir::SharedText(database)};
}

struct PlanBuilder {
  ir::Plan plan;

  ir::ExprId lit(ir::Value value) { return *plan.exprs().add(ir::LiteralExpr{std::move(value)}); }
  ir::ExprId field(std::string_view name) {
    return *plan.exprs().add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText(name)}}});
  }
  ir::PlanId scan(const ir::SourceRef& source) { return *plan.add(ir::ScanNode{source}); }
  ir::PlanId values(std::vector<std::pair<std::string_view, ir::IrType>> columns, std::vector<residual::Row> rows) {
    ir::ValuesNode node;
    for (const auto& [name, type] : columns) node.columns.push_back(ir::ColumnDecl{type, std::nullopt, ir::SharedText(name), 1});
    for (const residual::Row& row : rows) {
      std::vector<ir::ExprId> cells;
      for (const ir::Value& value : row) cells.push_back(lit(value));
      node.rows.push_back(std::move(cells));
    }
    return *plan.add(std::move(node));
  }
  ir::PlanId input(std::uint32_t slot, std::vector<std::pair<std::string_view, ir::IrType>> columns) {
    ir::InputNode node{.slot = slot};
    for (const auto& [name, type] : columns) node.columns.push_back(ir::ColumnDecl{type, std::nullopt, ir::SharedText(name), 1});
    return *plan.add(std::move(node));
  }
  ir::PlanId insert(const ir::SourceRef& target, ir::PlanId source) {
    return *plan.add(ir::InsertNode{target, {}, source, ir::Returning::full});
  }
  ir::PlanId filter_eq(ir::PlanId input, std::string_view column, ir::Value value) {
    const ir::ExprId condition = *plan.exprs().add(ir::CompareExpr{ir::CompareOp::eq, field(column), lit(std::move(value)), std::nullopt});
    return *plan.add(ir::FilterNode{input, condition});
  }

  /// Returns the plan as a fragment of `database` rooted at `root`.
  ir::Fragment fragment(std::string_view database, ir::PlanId root, std::vector<ir::Binding> bindings = {}) {
    return ir::Fragment{.plan = plan, .database = ir::SharedText(database), .bindings = std::move(bindings), .root = root};
  }
};

}  // namespace vorel::backend::testing
