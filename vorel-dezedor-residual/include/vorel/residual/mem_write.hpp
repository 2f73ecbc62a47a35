#pragma once
// Inserts, upserts, updates and deletes on the private working copy of a run's table map. Every
// check comes before the first change of a table, and a failed run drops its copy whole.
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/write_steps.hpp>

namespace vorel::residual {

/// The state one write run shares between its write steps.
class WriteRun {
 public:
  WriteRun(SharedProgram program, TableMap working, ResidualContext& ctx)
      : program_(std::move(program)), working_(std::move(working)), ctx_(ctx) {}

  [[nodiscard]] const ResidualProgram& program() const noexcept { return *program_; }
  [[nodiscard]] const SharedProgram& shared_program() const noexcept { return program_; }
  [[nodiscard]] ResidualContext& ctx() noexcept { return ctx_; }
  [[nodiscard]] const TableMap& working() const noexcept { return working_; }
  [[nodiscard]] ChangeList& changes() noexcept { return changes_; }
  [[nodiscard]] const std::vector<ir::SourceRef>& written() const noexcept { return written_; }

  /// Returns a table to read; "unknown entity set {}" when the map has none.
  [[nodiscard]] Result<const MemTable*> table_for_read(const ir::SourceRef& target) const;
  /// Returns a table this run may change, copied out of the shared map on first use.
  [[nodiscard]] Result<MemTable*> table_for_write(const ir::SourceRef& target);
  /// Records a written target once.
  void note_written(const ir::SourceRef& target);
  /// Hands the changed map over when the run is done.
  [[nodiscard]] TableMap take_working() { return std::move(working_); }

 private:
  SharedProgram program_;
  TableMap working_;
  ResidualContext& ctx_;
  std::map<ir::SourceRef, std::shared_ptr<MemTable>, SourceRefLess> owned_;
  ChangeList changes_;
  std::vector<ir::SourceRef> written_;
};

/// A value a parent insert hands to a nested insert: column position and value.
using AssignedValue = std::pair<std::size_t, ir::Value>;

/// Runs an Insert node: every source row becomes a new row, keys generated where the table has
/// a generated key, nested inserts run for their parent rows. Returns the rows to return.
[[nodiscard]] Result<std::vector<Row>> apply_insert(WriteRun& run, ir::PlanId node,
                                                    std::span<const AssignedValue> assigned = {});
/// Runs an Upsert node: each source row updates the one stored row with its key fields, or is
/// inserted when none has them.
[[nodiscard]] Result<std::vector<Row>> apply_upsert(WriteRun& run, ir::PlanId node);
/// Runs an Update or Delete node over the rows its key or filter selects.
[[nodiscard]] Result<std::vector<Row>> apply_update_or_delete(WriteRun& run, ir::PlanId node);

}  // namespace vorel::residual
