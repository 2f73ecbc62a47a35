#include <algorithm>
#include <vorel/exec/planned_group.hpp>

namespace vorel::exec {
namespace {

bool simple_member(const BatchOp& op, std::string_view backend) {
  if (op.lock.locks() || op.callback || op.graph.fragments.size() != 1) return false;
  const ir::Fragment& fragment = op.graph.fragments.front();
  return fragment.bindings.empty() && fragment.database.view() == backend;
}

// Runs the last chunk as one statement of the database. Returns true when the database took
// it (the progress then holds its results or its failure), false when it declined.
bool try_planned_statement(PlannedGroup& group, std::size_t start) {
  const std::span<const BatchOp> chunk(group.operations.data() + start, group.operations.size() - start);
  const std::shared_ptr<const backend::Backend> database = group.lookup.find(group.backend.view());
  if (!database) return false;
  backend::ExecContext ctx = group.ctx;
  std::vector<backend::GroupMember> members;
  for (const BatchOp& op : chunk) {
    backend::GroupMember member{.fragment = &op.graph.fragments.front(), .returning = op.returning, .requires_row = op.requires_row};
    for (const backend::BatchBinding& binding : op.bindings) {
      if (binding.source < start) {
        BatchOp single;
        single.bindings = {binding};
        bind_parameters(single, group.progress.results, group.operations, ctx);
      } else {
        member.bindings.push_back({binding.column, binding.param, std::uint32_t(binding.source - start)});
      }
    }
    members.push_back(std::move(member));
  }
  backend::TransactionPtr transaction = group.unit->take_transaction();
  if (!transaction) return false;
  group.progress.results.resize(group.operations.size());
  backend::PlannedGroupAnswer answer = database->run_planned_group_statement(std::move(members), ctx, std::move(transaction));
  if (answer.handed_back) {
    auto slot = group.unit->lock_transaction();
    slot.value() = std::move(answer.handed_back);
    return false;
  }
  if (answer.results) {
    for (std::size_t i = 0; i < answer.results->size() && start + i < group.progress.results.size(); ++i) {
      OpResult& result = group.progress.results[start + i];
      result = std::move((*answer.results)[i]);
      if (const ir::ExecError* failure = result.failure()) {
        group.progress.failed = true;
        if (backend::is_conflict(*failure) && !group.progress.error) group.progress.error = *failure;
      }
    }
    group.progress.statement_flag = answer.flag;
    return true;
  }
  group.progress.group_statement_failed = true;
  group.progress.statement_flag = 0;
  return true;
}

}  // namespace

std::expected<void, ir::ExecError> run_planned_group(PlannedGroup& group) {
  while (true) {
    std::expected<std::optional<std::vector<BatchOp>>, ir::ExecError> chunk = std::nullopt;
    if (group.unit) {
      with_current(group.unit, [&] { chunk = group.planner.step(); });
      if (auto failure = group.unit->failure()) return std::unexpected(std::move(*failure));
    } else {
      chunk = group.planner.step();
    }
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    if (!*chunk) return {};
    const std::size_t start = group.operations.size();
    std::ranges::move(**chunk, std::back_inserter(group.operations));

    std::optional<backend::IsolationLevel> asked =
        group.planner.needs_serializable() ? std::optional(backend::IsolationLevel::serializable) : group.planner.isolation();
    if (auto checked = check_atomic_group(group.operations, group.backend.view()); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    const GroupPolicy policy = group_policy(group.operations, GroupPolicy{.backoff = std::chrono::milliseconds(10),
                                                                          .attempts = 4,
                                                                          .isolation = asked});
    if (group.isolation.current && group.isolation.resolver) {
      const backend::IsolationLevel needed = group.isolation.resolver(policy);
      if (std::uint8_t(needed) > std::uint8_t(*group.isolation.current)) {
        if (group.isolation.policy_slot) *group.isolation.policy_slot = policy;
        return {};
      }
    }

    const bool statement = group.try_group_statement && group.unit && group.planner.last_chunk() &&
                           !policy.always_roll_back && start < group.operations.size() &&
                           std::all_of(group.operations.begin() + std::ptrdiff_t(start), group.operations.end(),
                                       [&](const BatchOp& op) { return simple_member(op, group.backend.view()); }) &&
                           group.lookup.find(group.backend.view()) && !group.unit->failure();
    if (statement && try_planned_statement(group, start)) return {};

    run_batch(BatchContext{.operations = group.operations,
                           .backend = group.backend,
                           .lookup = &group.lookup,
                           .ctx = group.ctx,
                           .unit = group.unit,
                           .attempt = group.attempt,
                           .continue_on_error = policy.continue_on_error},
              start, group.progress, group.try_group_statement);
    if (group.progress.failed || group.progress.group_statement_failed) return {};
  }
}

}  // namespace vorel::exec
