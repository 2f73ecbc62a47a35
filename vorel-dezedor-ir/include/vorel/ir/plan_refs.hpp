#pragma once
#include <type_traits>

#include <vorel/ir/plan_node.hpp>

namespace vorel::ir {

namespace detail {

// The one visiting order of a node's references. `on_plan` receives PlanId& and `on_expr`
// ExprId& (const on a const node); either returns false to stop. Returns false when stopped.
template <class Node, class OnPlan, class OnExpr>
bool visit_refs(Node& node, OnPlan&& on_plan, OnExpr&& on_expr) {
  auto exprs = [&](auto& list) {
    for (auto& entry : list) {
      if (!on_expr(entry.expr)) return false;
    }
    return true;
  };
  auto selector = [&](auto& selected) {
    if (auto* by_key = std::get_if<ByKeySelector>(&selected)) return exprs(by_key->keys);
    return on_expr(std::get_if<WhereSelector>(&selected)->condition);
  };
  auto precondition = [&](auto& condition) {
    if (!condition) return true;
    if (auto* when = std::get_if<IfPrecondition>(&*condition)) return on_expr(when->expr);
    return true;
  };
  return std::visit(
      [&](auto& n) -> bool {
        using T = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScanNode> || std::is_same_v<T, InputNode>) {
          return true;
        } else if constexpr (std::is_same_v<T, NativeNode>) {
          return exprs(n.params);
        } else if constexpr (std::is_same_v<T, ValuesNode>) {
          for (auto& row : n.rows) {
            for (auto& cell : row) {
              if (!on_expr(cell)) return false;
            }
          }
          return true;
        } else if constexpr (std::is_same_v<T, FilterNode>) {
          return on_plan(n.input) && on_expr(n.predicate);
        } else if constexpr (std::is_same_v<T, ProjectNode>) {
          return on_plan(n.input) && exprs(n.columns);
        } else if constexpr (std::is_same_v<T, JoinNode>) {
          return on_plan(n.outer) && on_plan(n.inner) && on_expr(n.on);
        } else if constexpr (std::is_same_v<T, ExpandNode>) {
          return on_plan(n.input) && on_plan(n.each);
        } else if constexpr (std::is_same_v<T, AggregateNode>) {
          if (!on_plan(n.input) || !exprs(n.groups)) return false;
          for (auto& measure : n.measures) {
            if (measure.arg && !on_expr(*measure.arg)) return false;
            if (measure.filter && !on_expr(*measure.filter)) return false;
            if (!exprs(measure.order)) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, WindowNode>) {
          if (!on_plan(n.input) || !exprs(n.partition) || !exprs(n.order)) return false;
          for (auto& item : n.functions) {
            if (item.arg && !on_expr(*item.arg)) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, UnionNode>) {
          for (auto& input : n.inputs) {
            if (!on_plan(input)) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, SearchNode> || std::is_same_v<T, CountNode>) {
          return on_plan(n.input);
        } else if constexpr (std::is_same_v<T, SortNode>) {
          return on_plan(n.input) && exprs(n.keys);
        } else if constexpr (std::is_same_v<T, PageNode>) {
          if (!on_plan(n.input)) return false;
          if (auto* offset = std::get_if<OffsetPaging>(&n.paging)) {
            return on_expr(offset->skip) && (!offset->take || on_expr(*offset->take));
          }
          auto* token = std::get_if<TokenPaging>(&n.paging);
          if (token->after) {
            for (auto& value : *token->after) {
              if (!on_expr(value)) return false;
            }
          }
          return on_expr(token->take);
        } else if constexpr (std::is_same_v<T, TraverseNode>) {
          if (!on_plan(n.hierarchy) || !on_plan(n.start)) return false;
          if (n.root && !on_expr(*n.root)) return false;
          return !n.spec->ranking || exprs(n.spec->ranking->siblings);
        } else if constexpr (std::is_same_v<T, InsertNode>) {
          if (!on_plan(n.source)) return false;
          for (auto& nested : n.nested) {
            if (!on_plan(nested.plan)) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, UpdateNode>) {
          return selector(n.selector) && exprs(n.set) && precondition(n.precondition);
        } else if constexpr (std::is_same_v<T, DeleteNode>) {
          return selector(n.selector) && precondition(n.precondition);
        } else if constexpr (std::is_same_v<T, UpsertNode>) {
          return on_plan(n.source);
        } else if constexpr (std::is_same_v<T, InvokeNode>) {
          return exprs(n.args) && (!n.default_plan || on_plan(*n.default_plan));
        } else if constexpr (std::is_same_v<T, CheckNode>) {
          if (!on_plan(n.input)) return false;
          for (auto& rule : n.rules) {
            if (!on_expr(rule.when) || !exprs(rule.params)) return false;
          }
          return !n.row || on_expr(*n.row);
        } else {
          static_assert(std::is_same_v<T, BatchNode>);
          for (auto& op : n.ops) {
            if (!on_plan(op)) return false;
          }
          return true;
        }
      },
      node.storage());
}

}  // namespace detail

/// Calls `visit(PlanRef)` for every reference of the node in the fixed order; `visit` returns
/// false to stop. Returns false when stopped.
template <class F>
bool for_each_ref(const PlanNode& node, F&& visit) {
  return detail::visit_refs(
      node, [&](const PlanId& id) { return visit(PlanRef::node(id)); },
      [&](const ExprId& id) { return visit(PlanRef::expr(id)); });
}

/// Visits the same references as `for_each_ref`, in the same order, as writable slots:
/// `on_plan(PlanId&)` and `on_expr(ExprId&)`, each returning false to stop.
template <class OnPlan, class OnExpr>
bool for_each_ref_mut(PlanNode& node, OnPlan&& on_plan, OnExpr&& on_expr) {
  return detail::visit_refs(node, on_plan, on_expr);
}

}  // namespace vorel::ir
