// The rule of a Batch node: position, operation count, operations, dependencies with their
// bindings, cycles and chain length, atomic groups.
#include <algorithm>

#include "validate/param_uses.hpp"
#include "validate/rules.hpp"

namespace vorel::ir::validate {
namespace {

struct BatchCheck {
  ValidationCtx& ctx;
  PlanId id;

  void add(BatchError error) {
    ValidateError wrapped;
    wrapped.kind = ValidateError::Kind::batch;
    wrapped.batch_error = std::move(error);
    ctx.add(id, std::move(wrapped));
  }
  void add(BatchError::Kind kind, std::uint64_t number = 0, std::uint32_t limit = 0) {
    BatchError error;
    error.kind = kind;
    error.number = number;
    error.limit = limit;
    add(std::move(error));
  }
};

struct Edge {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

void check_bindings(BatchCheck& check, const BatchNode& node, const BatchDependency& dependency,
                    const std::vector<ColumnList>& outputs) {
  const Plan& plan = check.ctx.plan;
  const auto params = param_uses(plan, reachable_exprs(plan, node.ops[dependency.op]));
  for (const BatchBinding& binding : dependency.bindings) {
    const auto param = std::find_if(params.begin(), params.end(), [&](const ParamUse& use) { return use.number == binding.param; });
    if (param == params.end()) {
      BatchError error;
      error.kind = BatchError::Kind::param_not_in_operation;
      error.param = binding.param;
      error.number = dependency.op;
      check.add(std::move(error));
    }
    const OutputColumn* field = find_column(*outputs[dependency.after], binding.field.view());
    const IrType* field_type = field ? value_type(field->type) : nullptr;
    if (!field_type) {
      BatchError error;
      error.kind = BatchError::Kind::no_such_field;
      error.number = dependency.after;
      error.field = binding.field;
      check.add(std::move(error));
      continue;
    }
    if (param == params.end() || type_fits(*field_type, param->type)) continue;
    BatchError error;
    error.kind = BatchError::Kind::binding_type;
    error.field = binding.field;
    error.number = dependency.after;
    error.field_type = *field_type;
    error.param = binding.param;
    error.param_type = param->type;
    check.add(std::move(error));
  }
}

// Kahn's method over the accepted edges: a cycle names the lowest operation left waiting;
// otherwise the longest chain must stay within the limit.
void check_order(BatchCheck& check, std::size_t count, const std::vector<Edge>& edges) {
  std::vector<std::uint32_t> waiting(count, 0), chain(count, 1);
  for (const Edge& edge : edges) ++waiting[edge.to];
  std::vector<std::uint32_t> ready;
  for (std::uint32_t op = 0; op < count; ++op) {
    if (waiting[op] == 0) ready.push_back(op);
  }
  std::size_t processed = 0;
  while (!ready.empty()) {
    const std::uint32_t taken = ready.back();
    ready.pop_back();
    ++processed;
    for (const Edge& edge : edges) {
      if (edge.from != taken) continue;
      chain[edge.to] = std::max(chain[edge.to], chain[taken] + 1);
      if (--waiting[edge.to] == 0) ready.push_back(edge.to);
    }
  }
  if (processed < count) {
    const auto stuck = std::find_if(waiting.begin(), waiting.end(), [](std::uint32_t n) { return n > 0; });
    check.add(BatchError::Kind::dependency_cycle, std::uint64_t(stuck - waiting.begin()));
    return;
  }
  if (count == 0) return;
  const std::uint32_t longest = *std::max_element(chain.begin(), chain.end());
  const std::uint16_t limit = check.ctx.limits.max_dependency_chain;
  if (longest > limit) check.add(BatchError::Kind::chain_too_long, longest, limit);
}

}  // namespace

ColumnList batch_rule(ValidationCtx& ctx, PlanId id, const BatchNode& node, NodePosition position) {
  BatchCheck check{ctx, id};
  const std::size_t count = node.ops.size();
  if (position != NodePosition::root) check.add(BatchError::Kind::not_root);
  if (count > ctx.limits.max_batch_operations) {
    check.add(BatchError::Kind::too_many_operations, count, ctx.limits.max_batch_operations);
  }
  std::vector<ColumnList> outputs;
  outputs.reserve(count);
  for (PlanId op : node.ops) outputs.push_back(dispatch(ctx, op, NodePosition::write));

  std::vector<Edge> edges;
  for (const BatchDependency& dependency : node.dependencies) {
    const bool op_outside = dependency.op >= count, after_outside = dependency.after >= count;
    if (op_outside) check.add(BatchError::Kind::operation_out_of_range, dependency.op);
    if (after_outside) check.add(BatchError::Kind::operation_out_of_range, dependency.after);
    if (op_outside || after_outside) continue;
    if (dependency.op == dependency.after) {
      check.add(BatchError::Kind::depends_on_itself, dependency.op);
      continue;
    }
    edges.push_back({dependency.after, dependency.op});
    check_bindings(check, node, dependency, outputs);
  }
  check_order(check, count, edges);

  SeededSet<std::uint32_t> grouped;
  for (const auto& group : node.atomic) {
    if (group.empty()) check.add(BatchError::Kind::empty_atomic_group);
    for (std::uint32_t member : group) {
      if (member >= count) {
        check.add(BatchError::Kind::operation_out_of_range, member);
      } else if (!grouped.insert(member).second) {
        check.add(BatchError::Kind::in_several_atomic_groups, member);
      }
    }
  }
  return empty_columns();
}

}  // namespace vorel::ir::validate
