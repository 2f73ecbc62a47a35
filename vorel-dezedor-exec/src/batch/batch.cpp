// Running the operations of a batch one after another, loose or inside a unit's transaction.
#include <algorithm>
#include <vorel/exec/batch.hpp>

#include <fmt/format.h>

namespace vorel::exec {
namespace {

ir::ExecError no_row() { return ir::ExecError::NoRow{}; }

bool simple_member(const BatchOp& op, std::string_view backend) {
  if (op.lock.locks() || op.callback || op.requires_row || op.graph.fragments.size() != 1) return false;
  const ir::Fragment& fragment = op.graph.fragments.front();
  return fragment.bindings.empty() && fragment.database.view() == backend;
}

void store(BatchProgress& progress, std::size_t index, std::expected<backend::DrainedResult, ir::ExecError> answer) {
  if (answer) {
    progress.results[index].value = OpResult::Done{std::move(*answer)};
    return;
  }
  progress.failed = true;
  if (backend::is_conflict(answer.error()) && !progress.error) progress.error = answer.error();
  progress.results[index].value = OpResult::Failed{std::move(answer.error())};
}

void fail_with_conflict(BatchProgress& progress, std::size_t index, const ir::ExecError& conflict) {
  progress.error = conflict;
  progress.results[index].value = OpResult::Failed{conflict};
  progress.failed = true;
}

// Tries to run the simple members from `start` as one statement of the backend. Returns the
// index to go on from member by member, or nothing when the run stops here.
std::optional<std::size_t> try_group_statement(const BatchContext& batch, std::size_t start, BatchProgress& progress) {
  Unit& unit = *batch.unit;
  if (auto failure = unit.failure()) {
    if (backend::is_conflict(*failure)) {
      fail_with_conflict(progress, start, *failure);
    } else {
      progress.group_statement_failed = true;
    }
    return std::nullopt;
  }
  auto slot = unit.lock_transaction();
  if (!slot.value()) {
    progress.group_statement_failed = true;
    return std::nullopt;
  }
  std::size_t end = start;
  while (end < batch.operations.size() && simple_member(batch.operations[end], batch.backend.view())) ++end;
  if (end - start < 2) return start;
  const std::shared_ptr<const backend::Backend> database = batch.lookup->find(batch.backend.view());
  if (!database) return start;

  backend::ExecContext ctx = batch.ctx;
  std::vector<backend::GroupMember> members;
  for (std::size_t i = start; i < end; ++i) {
    const BatchOp& op = batch.operations[i];
    backend::GroupMember member{.fragment = &op.graph.fragments.front(), .returning = op.returning, .requires_row = op.requires_row};
    for (const backend::BatchBinding& binding : op.bindings) {
      if (binding.source < start) {
        BatchOp single;
        single.bindings = {binding};
        bind_parameters(single, progress.results, batch.operations, ctx);
      } else {
        member.bindings.push_back({binding.column, binding.param, std::uint32_t(binding.source - start)});
      }
    }
    members.push_back(std::move(member));
  }
  auto answer = database->run_group_statement(members, ctx, *slot.value());
  if (!answer) {
    if (backend::is_conflict(answer.error())) {
      fail_with_conflict(progress, start, answer.error());
    } else {
      progress.group_statement_failed = true;
    }
    return std::nullopt;
  }
  if (!*answer) return start;
  std::size_t index = start;
  for (backend::DrainedResult& result : **answer) {
    if (index >= batch.operations.size()) break;
    progress.results[index++].value = OpResult::Done{std::move(result)};
  }
  return index;
}

}  // namespace

GroupPolicy group_policy(const AtomicGroup& group) {
  return group_policy(group.operations, GroupPolicy{.backoff = group.backoff,
                                                    .attempts = group.attempts,
                                                    .continue_on_error = group.continue_on_error,
                                                    .always_roll_back = group.always_roll_back,
                                                    .isolation = group.isolation});
}

GroupPolicy group_policy(std::span<const BatchOp> operations, GroupPolicy policy) {
  const bool checks = std::ranges::any_of(operations, [](const BatchOp& op) {
    return std::ranges::any_of(op.graph.fragments, [](const ir::Fragment& fragment) {
      for (std::size_t i = 0; i < fragment.plan.size(); ++i) {
        if (fragment.plan.node(ir::PlanId{std::uint32_t(i)}).kind() == ir::PlanKind::check) return true;
      }
      return false;
    });
  });
  if (checks) {
    policy.isolation = backend::IsolationLevel::serializable;
    if (policy.attempts <= 3) {
      policy.attempts = 4;
      policy.backoff = std::chrono::milliseconds(10);
    }
  }
  return policy;
}

void bind_parameters(const BatchOp& op, std::span<const OpResult> results, std::span<const BatchOp> operations,
                     backend::ExecContext& ctx) {
  for (const backend::BatchBinding& binding : op.bindings) {
    const backend::DrainedResult* output = binding.source < results.size() ? results[binding.source].output() : nullptr;
    std::optional<ir::Value> value;
    if (output && binding.source < operations.size() && !output->rows.empty()) {
      const auto& names = operations[binding.source].returning;
      const auto found = std::ranges::find_if(names, [&](const ir::SharedText& n) { return n.view() == binding.column.view(); });
      const std::size_t position = std::size_t(found - names.begin());
      if (found != names.end() && position < output->rows.front().size()) value = output->rows.front()[position];
    }
    if (value) {
      ctx.params.insert_or_assign(binding.param, std::move(*value));
    } else {
      ctx.params.erase(binding.param);
    }
  }
}

std::expected<backend::DrainedResult, ir::ExecError> run_batch_op(const BatchOp& op, const backend::DatabaseLookup& lookup,
                                                                  const backend::ExecContext& ctx, UnitBinding unit) {
  if (op.callback) return op.callback->run(ctx, 1);
  const backend::ExecContext* use = &ctx;
  std::optional<backend::ExecContext> copy;
  if (!(op.lock == ctx.lock) || op.extension) {
    copy = ctx;
    copy->lock = op.lock;
    if (op.extension) copy->extension = op.extension;
    use = &*copy;
  }
  auto result = run_read_collect(op.graph, lookup, *use, unit);
  if (!result) return result;
  if (op.requires_row && result->rows.empty()) return std::unexpected(no_row());
  return result;
}

void run_batch(const BatchContext& batch, std::size_t start, BatchProgress& progress, bool allow_group_statement) {
  progress.results.resize(batch.operations.size());
  std::size_t index = start;
  if (allow_group_statement && batch.unit) {
    const auto from = try_group_statement(batch, start, progress);
    if (!from) return;
    index = *from;
  }
  for (; index < batch.operations.size(); ++index) {
    if (progress.failed && !batch.continue_on_error) return;
    const BatchOp& op = batch.operations[index];
    backend::ExecContext ctx = batch.ctx;
    bind_parameters(op, progress.results, batch.operations, ctx);
    std::expected<backend::DrainedResult, ir::ExecError> answer = std::unexpected(no_row());
    if (!op.callback) {
      if (!batch.unit) {
        answer = run_batch_op(op, *batch.lookup, ctx);
      } else if (auto failure = batch.unit->failure()) {
        answer = std::unexpected(unit_error_after_failure(*failure));
      } else {
        auto slot = batch.unit->lock_transaction();
        if (!slot.value()) {
          answer = std::unexpected(unit_transaction_finished());
        } else {
          answer = run_batch_op(op, *batch.lookup, ctx, UnitBinding{batch.backend, slot.value().get()});
        }
      }
    } else {
      std::shared_ptr<Unit> unit = batch.unit;
      if (unit) {
        with_current(unit, [&] { answer = op.callback->run(ctx, batch.attempt); });
      } else {
        answer = op.callback->run(ctx, batch.attempt);
        unit = current_unit();
      }
      if (unit) {
        if (auto failure = unit->failure()) answer = std::unexpected(std::move(*failure));
      }
    }
    store(progress, index, std::move(answer));
    if (progress.error) return;
  }
}

BatchProgress run_batch_without_unit(const AtomicGroup& batch, const backend::DatabaseLookup& lookup,
                                     const backend::ExecContext& ctx) {
  BatchProgress progress;
  run_batch(BatchContext{.operations = batch.operations,
                         .backend = batch.backend,
                         .lookup = &lookup,
                         .ctx = ctx,
                         .attempt = 1,
                         .continue_on_error = batch.continue_on_error},
            0, progress, false);
  return progress;
}

}  // namespace vorel::exec
