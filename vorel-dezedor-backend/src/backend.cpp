#include <vorel/backend/backend.hpp>

#include <limits>

namespace vorel::backend {

bool operator==(const LockRequest& a, const LockRequest& b) noexcept {
  if (a.form != b.form) return false;
  if (a.form != LockRequest::Form::second) return true;
  const std::size_t size_a = a.names ? a.names->size() : 0, size_b = b.names ? b.names->size() : 0;
  if (size_a != size_b) return false;
  for (std::size_t i = 0; i < size_a; ++i) {
    if ((*a.names)[i] != (*b.names)[i]) return false;
  }
  return true;
}

std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::nanoseconds budget,
                                                                    std::chrono::steady_clock::time_point now) {
  using Clock = std::chrono::steady_clock;
  if (budget.count() < 0) return now;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  if (since_epoch.count() > std::numeric_limits<std::int64_t>::max() - budget.count()) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since_epoch + budget));
}

bool is_conflict(const ir::ExecError& error) noexcept {
  const ir::DbFailure* failure = error.db_failure();
  return failure && (failure->kind == ir::DbErrorKind::serialization_failure || failure->kind == ir::DbErrorKind::deadlock);
}

const DrainedResult* OpResult::output() const noexcept {
  if (const auto* done = std::get_if<Done>(&value)) return &done->result;
  if (const auto* rolled = std::get_if<RolledBack>(&value)) return &rolled->result;
  return nullptr;
}

const ir::ExecError* OpResult::failure() const noexcept {
  const auto* failed = std::get_if<Failed>(&value);
  return failed ? &failed->error : nullptr;
}

std::expected<std::optional<std::vector<DrainedResult>>, ir::ExecError> Backend::run_group_statement(
    std::span<const GroupMember>, const ExecContext&, Transaction&) const {
  return std::nullopt;
}

PlannedGroupAnswer Backend::run_planned_group_statement(std::vector<GroupMember>, const ExecContext&,
                                                        TransactionPtr transaction) const {
  return PlannedGroupAnswer{.handed_back = std::move(transaction)};
}

BatchOutcome Backend::run_atomic_group(const AtomicGroup& group, GroupRunner& runner, const ExecContext& ctx) const {
  return runner.run_group(group, ctx);
}

}  // namespace vorel::backend
