// Dispatch of one plan node to the rule of its kind, with the check of where writes may stand.
#include <type_traits>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>

#include "validate/rules.hpp"

namespace vorel::ir::validate {
namespace {

// Invoke, Check and Batch count as writes here too: each may change data or run a write.
bool writes(PlanKind kind) {
  return is_write(kind) || kind == PlanKind::invoke || kind == PlanKind::check || kind == PlanKind::batch;
}

}  // namespace

ColumnList dispatch(ValidationCtx& ctx, PlanId id, NodePosition position) {
  const PlanNode& node = ctx.plan.node(id);
  if (position == NodePosition::input && writes(node.kind())) {
    ValidateError error;
    error.kind = ValidateError::Kind::write_not_allowed;
    ctx.add(id, std::move(error));
  }
  ColumnList columns = std::visit(
      [&](const auto& n) -> ColumnList {
        using T = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScanNode>) return scan_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, NativeNode>) return native_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, ValuesNode>) return values_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, InputNode>) return input_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, FilterNode>) return filter_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, ProjectNode>) return project_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, JoinNode>) return join_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, ExpandNode>) return expand_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, AggregateNode>) return aggregate_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, WindowNode>) return window_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, UnionNode>) return union_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, SearchNode>) return search_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, SortNode>) return sort_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, PageNode>) return page_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, CountNode>) return count_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, TraverseNode>) return traverse_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, BatchNode>) return batch_rule(ctx, id, n, position);
        else if constexpr (std::is_same_v<T, InsertNode>) return insert_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, UpdateNode>) return update_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, DeleteNode>) return delete_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, UpsertNode>) return upsert_rule(ctx, id, n);
        else if constexpr (std::is_same_v<T, InvokeNode>) return invoke_rule(ctx, id, n, position);
        else return check_rule(ctx, id, n);
      },
      node.storage());
  ctx.columns[id] = columns;
  return columns;
}

}  // namespace vorel::ir::validate
