// The statistics row of each hierarchy walk, run before the read and held to the walk's limits.
#include <vorel/sql/run_read.hpp>

namespace vorel::sql {

std::expected<void, ir::ExecError> run_hierarchy_guards(SqlConnection& connection,
                                                        std::span<const TraverseCheck> guards) {
  static const ir::IrType int64_type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64));
  static const std::vector<ir::IrType> three(3, int64_type), four(4, int64_type);
  for (const auto& guard : guards) {
    auto bound = finalize_for_connection(connection, guard.statistics);
    if (!bound) return std::unexpected(std::move(bound.error()));
    std::optional<std::string> limit, ordering;
    const RowSink check = [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
      std::vector<std::optional<std::int64_t>> cells;
      cells.reserve(row.size());
      for (const auto& cell : row) {
        if (const auto* n = cell.get_if<std::int64_t>()) cells.emplace_back(*n);
        else cells.emplace_back();
      }
      auto failure = traverse_check_failure(guard, cells);
      if (!failure) return {};
      // The ordering message is the one failure that is no limit: it is reported only when every
      // limit held.
      const bool ordering_only = guard.ordered && failure->starts_with("Traverse ");
      auto& slot = ordering_only ? ordering : limit;
      if (!slot) slot = std::move(*failure);
      return {};
    };
    const auto& columns = guard.ordered ? four : three;
    if (auto done = connection.query(*bound, columns, check); !done) return done;
    if (limit) return std::unexpected(ir::ExecError::QueryTooExpensive{ir::SharedText(*limit)});
    if (ordering) return std::unexpected(ir::ExecError::Evaluation{ir::SharedText(*ordering)});
  }
  return {};
}

}  // namespace vorel::sql
