// Write kinds: their inputs are validated at the positions where writes may or may not stand.
// The checks of their own fields (targets, keys, values, rules) are not made here yet.
#include "validate/rules.hpp"

namespace vorel::ir::validate {

ColumnList write_inputs_rule(ValidationCtx& ctx, PlanId, const PlanNode& node, NodePosition position) {
  if (const auto* insert = node.get_if<InsertNode>()) {
    (void)dispatch(ctx, insert->source, NodePosition::input);
    for (const NestedInsert& nested : insert->nested) (void)dispatch(ctx, nested.plan, NodePosition::write);
  } else if (const auto* upsert = node.get_if<UpsertNode>()) {
    (void)dispatch(ctx, upsert->source, NodePosition::input);
  } else if (const auto* check = node.get_if<CheckNode>()) {
    (void)dispatch(ctx, check->input, NodePosition::input);
  } else if (const auto* invoke = node.get_if<InvokeNode>()) {
    if (invoke->default_plan) {
      // A default plan may write only when the Invoke itself stands where writes may.
      const auto place = position == NodePosition::input ? NodePosition::input : NodePosition::write;
      (void)dispatch(ctx, *invoke->default_plan, place);
    }
    return output_columns(invoke->columns);
  }
  return empty_columns();
}

}  // namespace vorel::ir::validate
