// A lowered read run through the statement executor, with a consumer that may stop it.
#include "session/lowered_run.hpp"

#include <vorel/sql/run_read.hpp>

namespace vorel::sql {

bool needs_snapshot(const LoweredRead& read) noexcept {
  return read.count_separately || !read.traverse_checks.empty();
}

std::expected<residual::Trailer, ir::ExecError> run_lowered(SqlConnection& connection, const LoweredRead& read,
                                                            LockFirst lock, bool in_snapshot,
                                                            const RowConsumer& consume) {
  std::optional<LockStatement> lock_statement;
  if (lock.statement) lock_statement = LockStatement{*lock.statement, {lock.types.begin(), lock.types.end()}};
  bool stopped = false;
  const RowSink sink = [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
    if (consume(std::move(row))) return {};
    // The statement executor stops at the first failure; the flag tells this stop apart.
    stopped = true;
    return std::unexpected(ir::ExecError::Internal{ir::SharedText("the rows are no longer read")});
  };
  std::vector<CountSlot> counts;
  auto ran = run_lowered_read(connection, lock_statement, read, read.count, counts, in_snapshot, sink);
  residual::Trailer trailer;
  if (!ran) {
    if (stopped) return trailer;
    return std::unexpected(std::move(ran.error()));
  }
  if (*ran) trailer.count = static_cast<std::uint64_t>(std::max<std::int64_t>(**ran, 0));
  trailer.expand_counts.reserve(counts.size());
  for (CountSlot& slot : counts) {
    trailer.expand_counts.push_back(residual::ExpandCount{.path = std::move(slot.path), .count = slot.count, .node = slot.count_id});
  }
  return trailer;
}

}  // namespace vorel::sql
