#pragma once
// The working state of one planned read, owned by its stream once the read has started.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <vorel/backend/backend.hpp>
#include <vorel/exec/guarded.hpp>
#include <vorel/exec/read_plan.hpp>
#include <vorel/exec/row_stream.hpp>

namespace vorel::exec {

/// A fragment's rows held in memory, with its count and expand counts.
struct Materialized {
  std::optional<std::uint64_t> count;
  std::vector<residual::ExpandCount> expand_counts;
  std::vector<Row> rows;
};

/// What streamed sources report while rows flow: their side records and the first error.
struct SharedReports {
  std::vector<std::vector<SideRecord>> side_records;
  std::optional<ir::ExecError> first_error;
};
using ExecShared = Guarded<SharedReports>;

using Clock = std::chrono::steady_clock;

struct ExecState {
  std::vector<std::vector<SideRecord>> held_side_records;
  std::vector<StreamedBinding> streamed;
  std::vector<BindingReport> reports;
  std::vector<ResidualBlocker> blockers;
  std::optional<Clock::time_point> deadline;
  std::uint64_t rows_held = 0;
  std::uint64_t row_limit = 0;
  std::uint32_t row_tick = 0;
  std::unordered_map<std::uint32_t, std::uint64_t> use_counts;
  const ir::FragmentGraph* graph = nullptr;
  const backend::DatabaseLookup* lookup = nullptr;
  std::shared_ptr<const backend::Backend> residual;
  backend::ExecContext ctx;
  std::unordered_map<std::uint32_t, std::shared_ptr<Materialized>> held;
  std::shared_ptr<ExecShared> shared = std::make_shared<ExecShared>();
  UnitBinding unit;

  /// Counts one row; on every 256th, true when the deadline has passed.
  [[nodiscard]] bool tick_past_deadline() {
    const bool check = (row_tick & 0xFFu) == 0xFFu;
    ++row_tick;
    return check && deadline && *deadline < Clock::now();
  }
};

/// Runs one fragment of the read and returns its row stream; `hold` when its rows are held.
[[nodiscard]] std::expected<RowStreamPtr, ir::ExecError> run_fragment(ExecState& state, std::uint32_t index, bool hold);
/// Runs a fragment to its end once per read and shares its rows.
[[nodiscard]] std::expected<std::shared_ptr<Materialized>, ir::ExecError> hold_fragment(ExecState& state,
                                                                                         std::uint32_t index);
/// Runs a fragment with one semi-join binding once per batch of its producer's keys.
[[nodiscard]] std::expected<RowStreamPtr, ir::ExecError> run_fragment_graph(ExecState& state, std::uint32_t index,
                                                                            const ir::Fragment& fragment,
                                                                            std::vector<backend::BoundInput> inputs,
                                                                            const ir::Binding& semi_join);
/// Runs a fragment on its backend, inside the right transaction.
[[nodiscard]] std::expected<RowStreamPtr, ir::ExecError> run_unit(ExecState& state, const ir::Fragment& fragment,
                                                                  std::vector<backend::BoundInput> inputs);
/// Returns a copy of the fragment that asks its database for at most the row limit plus one
/// rows, or nothing when the fragment cannot be capped.
[[nodiscard]] std::optional<ir::Fragment> cap_fragment_rows(const ExecState& state, const ir::Fragment& fragment);

/// Returns whether the subtree below `root` holds a node of `kind`.
[[nodiscard]] bool subtree_has(const ir::Plan& plan, ir::PlanId root, ir::PlanKind kind);
[[nodiscard]] bool is_residual(const ir::Fragment& fragment) noexcept;

}  // namespace vorel::exec
