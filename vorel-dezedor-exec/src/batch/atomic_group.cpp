// Atomic groups: every member in one transaction of the group's backend, committed together,
// rolled back together, and retried whole when the database reports a conflict.
#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include <vorel/exec/batch.hpp>
#include <vorel/platform/log.hpp>

namespace vorel::exec {
namespace {

constexpr std::string_view batch_target = "vorel_dezedor::batch";

bool on_group_backend(std::string_view database, std::string_view backend) {
  return database == backend || database == "residual";
}

// The first table the group touches on its own backend decides the isolation a backend
// declares for it.
std::optional<backend::IsolationLevel> table_isolation(const backend::Backend& database, const AtomicGroup& group) {
  for (const BatchOp& op : group.operations) {
    for (const ir::Fragment& fragment : op.graph.fragments) {
      if (fragment.database.view() != group.backend.view()) continue;
      for (ir::PlanId id : fragment.plan.subtree_ids(fragment.root)) {
        const ir::PlanNode& node = fragment.plan.node(id);
        const ir::SourceRef* table = nullptr;
        if (const auto* scan = node.get_if<ir::ScanNode>()) table = &scan->source;
        if (const auto* insert = node.get_if<ir::InsertNode>()) table = &insert->target;
        if (const auto* update = node.get_if<ir::UpdateNode>()) table = &update->target;
        if (const auto* remove = node.get_if<ir::DeleteNode>()) table = &remove->target;
        if (const auto* upsert = node.get_if<ir::UpsertNode>()) table = &upsert->target;
        if (!table) continue;
        const auto facts = database.table_facts(*table);
        if (facts->transactions) return facts->transactions->isolation;
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

BatchOutcome not_run(std::size_t members, ir::ExecError error, std::uint32_t attempts) {
  return BatchOutcome{.results = std::vector<OpResult>(members), .error = std::move(error), .attempts = attempts};
}

std::vector<OpResult> rolled_back(std::vector<OpResult> results) {
  for (OpResult& result : results) {
    if (auto* done = std::get_if<OpResult::Done>(&result.value)) result.value = OpResult::RolledBack{std::move(done->result)};
  }
  return results;
}

void log_conflict(std::string_view message, std::uint32_t attempt, const ir::ExecError& error) {
  if (!platform::log_enabled(batch_target, platform::LogLevel::debug)) return;
  platform::log_event(batch_target, platform::LogLevel::debug, message,
                      {{"attempt", std::uint64_t(attempt)}, {"error", error.text()}});
}

}  // namespace

std::chrono::nanoseconds retry_wait(std::chrono::nanoseconds backoff, std::uint32_t n) {
  if (backoff.count() <= 0 || n == 0) return std::chrono::nanoseconds(0);
  if (backoff.count() > std::chrono::nanoseconds::max().count() / std::int64_t(n)) return std::chrono::nanoseconds::max();
  return backoff * n;
}

std::expected<void, ir::ExecError> check_atomic_group(const AtomicGroup& group) {
  return check_atomic_group(group.operations, group.backend.view());
}

std::expected<void, ir::ExecError> check_atomic_group(std::span<const BatchOp> operations, std::string_view backend) {
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const BatchOp& op = operations[i];
    const bool apart =
        std::ranges::any_of(op.graph.fragments, [&](const ir::Fragment& f) { return !on_group_backend(f.database.view(), backend); }) ||
        (op.callback && !on_group_backend(op.callback->backend().view(), backend));
    if (apart) {
      return std::unexpected(ir::ExecError(
          ir::ExecError::Unsupported{ir::SharedText("an atomic group cannot span writes that are stored apart")}));
    }
    for (const backend::BatchBinding& binding : op.bindings) {
      if (binding.source >= i) {
        return std::unexpected(ir::ExecError(ir::ExecError::Internal{ir::SharedText(
            fmt::format("group member {} binds from member {}, which does not run before it", i, binding.source))}));
      }
    }
  }
  return {};
}

BatchOutcome atomic_group_conflict_error(BatchOutcome outcome, std::uint32_t attempts, std::uint32_t cap) {
  if (cap < 2) return outcome;
  const ir::ExecError* error = nullptr;
  for (const OpResult& result : outcome.results) {
    if ((error = result.failure())) break;
  }
  if (!error && outcome.error) error = &*outcome.error;
  if (!error || !backend::is_conflict(*error)) return outcome;
  const std::string message = fmt::format("the atomic group still conflicted after {} attempt(s): {}", attempts, error->text());
  outcome.error = ir::ExecError::database(ir::DbFailure{.kind = ir::DbErrorKind::serialization_failure,
                                                        .statement = ir::DbStatement::other,
                                                        .message = ir::SharedText(message)});
  return outcome;
}

BatchOutcome run_atomic_group(const backend::DatabaseLookup& lookup, const AtomicGroup& group,
                              const backend::ExecContext& ctx) {
  const std::size_t members = group.operations.size();
  const std::shared_ptr<const backend::Backend> database = lookup.find(group.backend.view());
  if (!database) {
    return not_run(members, ir::ExecError::Internal{ir::SharedText(fmt::format("no backend named {}", group.backend.view()))}, 0);
  }
  const backend::ExecContext group_ctx = ctx;
  const GroupPolicy policy = group_policy(group);
  const backend::IsolationLevel isolation =
      policy.isolation ? *policy.isolation
                       : table_isolation(*database, group).value_or(backend::IsolationLevel::read_committed);
  const std::uint32_t cap = std::max<std::uint32_t>(policy.attempts, 1);
  const auto deadline = backend::deadline_after(group_ctx.time_budget);
  bool group_statement = true;
  std::uint32_t attempt = 0;
  while (true) {
    ++attempt;
    const bool last = attempt >= cap || (deadline && std::chrono::steady_clock::now() > *deadline);
    auto begun = database->begin(group_ctx, isolation);
    if (!begun) {
      if (backend::is_conflict(begun.error()) && !last) {
        std::this_thread::sleep_for(retry_wait(policy.backoff, attempt));
        continue;
      }
      return atomic_group_conflict_error(not_run(members, std::move(begun.error()), attempt), attempt, cap);
    }
    const std::shared_ptr<Unit> unit = Unit::make(group.backend, std::move(*begun));
    BatchProgress progress;
    run_batch(BatchContext{.operations = group.operations,
                           .backend = group.backend,
                           .lookup = &lookup,
                           .ctx = group_ctx,
                           .unit = unit,
                           .attempt = attempt,
                           .continue_on_error = policy.continue_on_error},
              0, progress, group_statement);
    // Nothing but run_batch uses the unit, and it leaves the transaction in the slot.
    backend::TransactionPtr transaction = unit->take_transaction();
    if (progress.group_statement_failed) {
      platform::log_event(batch_target, platform::LogLevel::debug,
                          "the group's one statement failed; running its members one by one");
      if (transaction) (void)transaction->rollback();
      group_statement = false;
      --attempt;
      continue;
    }
    if (progress.error && backend::is_conflict(*progress.error) && !last) {
      log_conflict("group conflict; retrying", attempt, *progress.error);
      if (transaction) (void)transaction->rollback();
      std::this_thread::sleep_for(retry_wait(policy.backoff, attempt));
      continue;
    }
    if (progress.failed || policy.always_roll_back) {
      std::optional<ir::ExecError> rollback_error;
      if (transaction) {
        if (auto undone = transaction->rollback(); !undone) rollback_error = std::move(undone.error());
      }
      return atomic_group_conflict_error(
          BatchOutcome{.results = rolled_back(std::move(progress.results)), .error = std::move(rollback_error), .attempts = attempt},
          attempt, cap);
    }
    auto committed = transaction ? transaction->commit() : std::expected<void, ir::ExecError>();
    if (committed) {
      return BatchOutcome{.results = std::move(progress.results), .attempts = attempt, .committed = true};
    }
    if (backend::is_conflict(committed.error()) && !last) {
      log_conflict("group commit conflict; retrying", attempt, committed.error());
      std::this_thread::sleep_for(retry_wait(policy.backoff, attempt));
      continue;
    }
    return atomic_group_conflict_error(
        BatchOutcome{.results = rolled_back(std::move(progress.results)), .error = std::move(committed.error()), .attempts = attempt},
        attempt, cap);
  }
}

}  // namespace vorel::exec
