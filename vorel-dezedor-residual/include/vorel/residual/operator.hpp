#pragma once
// The pull-based row operators of a residual run and their construction.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/row.hpp>
#include <vorel/residual/row_provider.hpp>

namespace vorel::residual {

class ResidualContext;

/// What a row carries beside its values: the counts of nested collections and the sort-key
/// values a key-keeping Sort attaches.
struct RowExtras {
  std::vector<ExpandCount> expand_counts;
  std::optional<std::vector<ir::Value>> sort_keys;
};

/// A row handed from one operator to the next; it belongs to whoever received it.
struct ExecRow {
  Row values;
  std::unique_ptr<RowExtras> extras;

  /// Returns a copy of the extras, or null.
  [[nodiscard]] std::unique_ptr<RowExtras> copy_extras() const {
    return extras ? std::make_unique<RowExtras>(*extras) : nullptr;
  }
};

/// The rows of a leaf that a correlation selects: positions into its materialized rows.
struct RowSelection {
  ir::PlanId leaf{};
  std::shared_ptr<const std::vector<std::uint64_t>> positions;
};
using Selections = std::vector<RowSelection>;

/// One operator of the pull tree.
class RowOperator {
 public:
  virtual ~RowOperator() = default;
  /// Answers the next row, nothing at the end (again on every later call), or an error.
  [[nodiscard]] virtual Result<std::optional<ExecRow>> next(ResidualContext& ctx) = 0;
  /// Tells the operator that no more rows will be read; work that needs every row completes here.
  [[nodiscard]] virtual Result<void> finish(ResidualContext& ctx);
  /// Drops the rows not read yet and answers how many there were, when the operator can tell
  /// without producing them; nothing otherwise (the caller then reads them one by one).
  [[nodiscard]] virtual std::optional<std::uint64_t> skip_rest(ResidualContext& ctx);
};
using OperatorPtr = std::unique_ptr<RowOperator>;

/// Builds the operator of a plan node, its inputs first, under the selections in force.
[[nodiscard]] Result<OperatorPtr> build_operator(const SharedProgram& program, ir::PlanId node,
                                                 const Selections& selections, ResidualContext& ctx);

/// Returns the materialized rows of a Scan or Input node, read once per run.
[[nodiscard]] Result<SharedRows> node_rows(ResidualContext& ctx, const ResidualProgram& program, ir::PlanId node);

/// Returns the position of the column called `name` in the rows of `node`.
[[nodiscard]] Result<std::uint64_t> column_position(const ResidualProgram& program, ir::PlanId node,
                                                    std::string_view name);

/// Answers the next row of a streamed Input source, nothing at its end, or an error.
[[nodiscard]] Result<std::optional<Row>> pull_streamed(ResidualContext& ctx, std::uint32_t input, ir::PlanId node);

/// Runs a Check root to completion: success, or every broken rule at once.
[[nodiscard]] Result<void> run_check(const SharedProgram& program, ir::PlanId node, ResidualContext& ctx);

/// Builds the operator of `node`, pulls every row and keeps its values, charging each row to the
/// row budget under `holder` first.
[[nodiscard]] Result<std::vector<Row>> read_source_rows(const SharedProgram& program, ir::PlanId node,
                                                        ResidualContext& ctx, std::string_view holder);

}  // namespace vorel::residual
