#pragma once
// Batches of planned operations, run loose or as atomic groups: all members in one transaction
// of one backend, committed or rolled back together, and retried whole on a conflict.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <vorel/backend/backend.hpp>
#include <vorel/exec/read_plan.hpp>
#include <vorel/exec/unit.hpp>

namespace vorel::exec {

using backend::AtomicGroup;
using backend::BatchOp;
using backend::BatchOutcome;
using backend::OpResult;

/// The working state of one batch run.
struct BatchProgress {
  std::vector<OpResult> results;
  std::optional<ir::ExecError> error;  // a conflict that ends the run
  bool failed = false;                  // some operation failed
  bool group_statement_failed = false;
  std::uint8_t statement_flag = 2;
};

struct BatchContext {
  std::span<const BatchOp> operations;
  ir::SharedText backend;
  const backend::DatabaseLookup* lookup = nullptr;
  backend::ExecContext ctx;
  std::shared_ptr<Unit> unit;  // null: each operation runs on its own
  std::uint32_t attempt = 1;
  bool continue_on_error = false;
};

/// What a group's attempts run with: its own settings, made serializable with at least 4
/// attempts 10 ms apart when any member checks rules.
struct GroupPolicy {
  std::chrono::nanoseconds backoff{0};
  std::uint32_t attempts = 0;
  bool continue_on_error = false;
  bool always_roll_back = false;
  std::optional<backend::IsolationLevel> isolation;
};
[[nodiscard]] GroupPolicy group_policy(const AtomicGroup& group);
/// The policy of a group with these members and settings, without building the group.
[[nodiscard]] GroupPolicy group_policy(std::span<const BatchOp> operations, GroupPolicy settings);

/// Runs one operation and drains its result; one that requires a row fails without one.
[[nodiscard]] std::expected<backend::DrainedResult, ir::ExecError> run_batch_op(const BatchOp& op,
                                                                                const backend::DatabaseLookup& lookup,
                                                                                const backend::ExecContext& ctx,
                                                                                UnitBinding unit = {});
/// Runs the operations from `start`, writing their results into `progress`.
void run_batch(const BatchContext& batch, std::size_t start, BatchProgress& progress, bool allow_group_statement);
/// Runs a loose batch: no transaction, each operation on its own.
[[nodiscard]] BatchProgress run_batch_without_unit(const AtomicGroup& batch, const backend::DatabaseLookup& lookup,
                                                   const backend::ExecContext& ctx);
/// Refuses a group that writes to another backend or binds from a member that runs later.
[[nodiscard]] std::expected<void, ir::ExecError> check_atomic_group(const AtomicGroup& group);
[[nodiscard]] std::expected<void, ir::ExecError> check_atomic_group(std::span<const BatchOp> operations,
                                                                    std::string_view backend);
/// Runs a group in a transaction of its backend, retrying conflicts with a linear back-off.
[[nodiscard]] BatchOutcome run_atomic_group(const backend::DatabaseLookup& lookup, const AtomicGroup& group,
                                            const backend::ExecContext& ctx);
/// Names the attempts in the error of a group that still conflicted on its last one.
[[nodiscard]] BatchOutcome atomic_group_conflict_error(BatchOutcome outcome, std::uint32_t attempts, std::uint32_t cap);

/// The group runner backends call back into.
class AtomicGroupRunner final : public backend::GroupRunner {
 public:
  explicit AtomicGroupRunner(const backend::DatabaseLookup& lookup) : lookup_(lookup) {}
  [[nodiscard]] BatchOutcome run_group(const AtomicGroup& group, const backend::ExecContext& ctx) override {
    return run_atomic_group(lookup_, group, ctx);
  }

 private:
  const backend::DatabaseLookup& lookup_;
};

/// How long to wait before the attempt after attempt `n` failed: back-off times n, saturating.
[[nodiscard]] std::chrono::nanoseconds retry_wait(std::chrono::nanoseconds backoff, std::uint32_t n);

/// Sets the operation's parameters from the first output row of the operations it binds from;
/// a parameter whose source has no such value is removed.
void bind_parameters(const BatchOp& op, std::span<const OpResult> results, std::span<const BatchOp> operations,
                     backend::ExecContext& ctx);

}  // namespace vorel::exec
