#include <vorel/sql/plan_queries.hpp>

#include <algorithm>

namespace vorel::sql {

StatementTarget statement_target(const ir::Plan& plan, ir::PlanId node) {
  const auto& n = plan.node(node);
  using K = StatementTarget::Kind;
  if (const auto* x = n.get_if<ir::InsertNode>()) return {K::insert, x->target.set};
  if (const auto* x = n.get_if<ir::UpdateNode>()) return {K::update, x->target.set};
  if (const auto* x = n.get_if<ir::DeleteNode>()) return {K::delete_, x->target.set};
  if (const auto* x = n.get_if<ir::UpsertNode>()) return {K::upsert, x->target.set};
  for (ir::PlanId id : plan.subtree_ids(node))
    if (const auto* scan = plan.node(id).get_if<ir::ScanNode>()) return {K::scan, scan->source.set};
  return {};
}

std::pair<bool, ir::PlanId> leftmost_scan(const ir::Plan& plan, ir::PlanId node) {
  while (true) {
    const auto& n = plan.node(node);
    if (n.get_if<ir::ScanNode>()) return {true, node};
    auto children = n.children();
    if (children.empty()) return {false, node};
    node = children.front();
  }
}

std::optional<ir::IrType> param_type(const ir::Plan& plan, ir::PlanId node, std::uint32_t index) {
  const auto& exprs = plan.exprs();
  for (ir::PlanId id : plan.subtree_ids(node)) {
    std::vector<ir::ExprId> stack = plan.node(id).expr_roots();
    while (!stack.empty()) {
      ir::ExprId e = stack.back();
      stack.pop_back();
      const auto& expr = exprs.node(e);
      if (const auto* param = expr.get_if<ir::ParamExpr>(); param && ir::index(param->id) == index) return param->type;
      for (ir::ExprId child : expr.children()) stack.push_back(child);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<ir::Value>> literal_row(const ir::ExprArena& exprs, std::span<const ir::ExprId> cells) {
  std::vector<ir::Value> row;
  row.reserve(cells.size());
  for (ir::ExprId cell : cells) {
    const auto* literal = exprs.node(cell).get_if<ir::LiteralExpr>();
    if (!literal) return std::nullopt;
    row.push_back(literal->value);
  }
  return row;
}

KeyValues key_values_of_write(const ir::Plan& plan, ir::PlanId node, std::span<const ir::SharedText> key_columns) {
  const ir::FilterNode* filter = nullptr;
  while (true) {
    const auto& n = plan.node(node);
    if (n.get_if<ir::ScanNode>()) return {};
    if (const auto* f = n.get_if<ir::FilterNode>(); f && plan.node(f->input).get_if<ir::ScanNode>()) {
      filter = f;
      break;
    }
    auto children = n.children();
    if (children.empty()) return {};
    node = children.front();
  }
  const auto& exprs = plan.exprs();
  std::vector<ir::ExprId> conjuncts;
  if (const auto* all = exprs.node(filter->predicate).get_if<ir::AndExpr>()) conjuncts = all->items;
  else conjuncts.push_back(filter->predicate);
  if (conjuncts.size() != key_columns.size()) return {};
  std::vector<ir::Value> literals;
  std::vector<std::uint32_t> params;
  for (const auto& column : key_columns) {
    bool found = false;
    for (ir::ExprId c : conjuncts) {
      const auto* compare = exprs.node(c).get_if<ir::CompareExpr>();
      if (!compare || compare->op != ir::CompareOp::eq) continue;
      const auto* field = exprs.node(compare->lhs).get_if<ir::FieldExpr>();
      if (!field || field->field.var || field->field.path.size() != 1 || field->field.path[0] != column) continue;
      const auto& right = exprs.node(compare->rhs);
      if (const auto* literal = right.get_if<ir::LiteralExpr>()) literals.push_back(literal->value);
      else if (const auto* param = right.get_if<ir::ParamExpr>()) params.push_back(ir::index(param->id));
      else return {};
      found = true;
      break;
    }
    if (!found) return {};
  }
  if (literals.size() == key_columns.size()) return {std::move(literals)};
  if (params.size() == key_columns.size()) return {std::move(params)};
  return {};
}

bool checks_read_beyond_targets(std::span<const GroupMemberNode> members) {
  std::vector<ir::SourceRef> targets;
  for (const auto& m : members) {
    const auto& n = m.plan->node(m.node);
    if (const auto* u = n.get_if<ir::UpdateNode>()) targets.push_back(u->target);
    else if (const auto* d = n.get_if<ir::DeleteNode>()) targets.push_back(d->target);
  }
  for (const auto& m : members) {
    if (!m.plan->node(m.node).get_if<ir::CheckNode>()) continue;
    for (ir::PlanId id : m.plan->subtree_ids(m.node)) {
      const auto& n = m.plan->node(id);
      if (n.get_if<ir::NativeNode>() || n.get_if<ir::TraverseNode>() || n.get_if<ir::InvokeNode>()) return true;
      if (const auto* scan = n.get_if<ir::ScanNode>()) {
        bool target = std::any_of(targets.begin(), targets.end(), [&](const ir::SourceRef& t) {
          return t.set == scan->source.set && t.database == scan->source.database;
        });
        if (!target) return true;
      }
    }
  }
  return false;
}

}  // namespace vorel::sql
