#pragma once
// Groups planned one step at a time: each step's chunk of operations is planned after the
// previous ones ran in the same unit, checked with the whole group, and run.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <vorel/exec/batch.hpp>

namespace vorel::exec {

/// The write side's planner of one group.
class WriteStepPlanner {
 public:
  virtual ~WriteStepPlanner() = default;
  /// Returns the next chunk, or nothing when planning is finished.
  [[nodiscard]] virtual std::expected<std::optional<std::vector<BatchOp>>, ir::ExecError> step() = 0;
  /// Whether the chunk just yielded is the last one.
  [[nodiscard]] virtual bool last_chunk() const = 0;
  [[nodiscard]] virtual bool needs_serializable() const = 0;
  [[nodiscard]] virtual std::optional<backend::IsolationLevel> isolation() const = 0;
};

/// Whether the open transaction is strong enough for the group as it grows.
struct GroupIsolationCheck {
  std::optional<GroupPolicy>* policy_slot = nullptr;  // written when the transaction is too weak
  std::optional<backend::IsolationLevel> current;     // the open transaction's level
  std::function<backend::IsolationLevel(const GroupPolicy&)> resolver;
};

struct PlannedGroup {
  WriteStepPlanner& planner;
  std::vector<BatchOp>& operations;  // grows by one chunk per step
  BatchProgress& progress;
  ir::SharedText backend;
  const backend::DatabaseLookup& lookup;
  backend::ExecContext ctx;
  std::shared_ptr<Unit> unit;
  bool try_group_statement = false;
  std::uint32_t attempt = 1;
  GroupIsolationCheck isolation;
};

/// Plans and runs the group's chunks until planning ends or something fails; member failures
/// are in the progress, an isolation escalation in the policy slot.
[[nodiscard]] std::expected<void, ir::ExecError> run_planned_group(PlannedGroup& group);

}  // namespace vorel::exec
