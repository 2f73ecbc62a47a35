#pragma once
// The state of one residual run: its limits, deadline, row budget, parameters, the rows handed
// to it and the caches its operators and evaluators fill. One thread, no locks.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::residual {

class RowProvider;
class RegexCache;
struct GroupTable;

/// The limits a run enforces, copied from the service's limits record.
struct ResidualLimits {
  std::uint64_t residual_rows = 50000;
  std::uint64_t max_traverse_nodes = 50000;
  std::uint64_t max_traverse_rows = 50000;
  std::uint32_t max_in_set = 10000;
  std::uint32_t max_insert_rows = 10000;
  std::uint32_t max_traverse_depth = 64;
  /// The request's time budget; none means no deadline.
  std::optional<std::chrono::nanoseconds> time_budget;
};

/// Rows handed to a run for one Input leaf.
struct InputBinding {
  SharedRows rows;
  /// Per row position, the expand counts of its nested collections; may be null.
  std::shared_ptr<const std::unordered_map<std::uint64_t, std::vector<ExpandCount>>> nested_counts;
};

/// An Input leaf fed by a producer while the run goes on.
struct StreamedInput {
  std::unique_ptr<RowStream> producer;  // null once it has ended
  std::optional<Trailer> trailer;       // recorded when the producer ended properly
  bool opened = false;
};

struct IdHash {
  template <class Id>
  std::size_t operator()(Id id) const noexcept {
    return std::hash<std::uint64_t>()(std::uint64_t(id) * 0x9E3779B97F4A7C15ull);
  }
};

/// The one context of a residual run, shared by its operators and its evaluators.
class ResidualContext {
 public:
  using Clock = std::chrono::steady_clock;

  /// Starts a run's context: the deadline is now plus the limits' time budget (none when that
  /// sum overflows), and `now` is the request's date-time, the same for every evaluation.
  explicit ResidualContext(ResidualLimits limits, std::optional<ir::DateTimeOffset> now = std::nullopt);
  ~ResidualContext();
  ResidualContext(ResidualContext&&) noexcept;
  ResidualContext& operator=(ResidualContext&&) noexcept;

  /// Adds `n` held rows (saturating) and fails as too expensive, naming `holder`, when the run
  /// then holds more than `limits.residual_rows`.
  [[nodiscard]] Result<void> charge_rows(std::uint64_t n, std::string_view holder);
  /// Lowers the held-row count by `n`, never below zero.
  void release_rows(std::uint64_t n) noexcept { held_rows = n > held_rows ? 0 : held_rows - n; }
  /// Counts one check; every 256th reads the clock and fails once the deadline has passed.
  [[nodiscard]] Result<void> tick();
  /// Returns the run's pattern cache, made on first use.
  [[nodiscard]] RegexCache& regex_cache();

  ResidualLimits limits;
  std::optional<Clock::time_point> deadline;
  std::uint32_t ticks = 0;
  std::uint64_t held_rows = 0;
  ir::DateTimeOffset now;
  bool hash_joins = true;

  std::shared_ptr<RowProvider> row_provider;
  std::unordered_map<ir::ParamId, ir::Value, IdHash> params;
  std::unordered_map<std::uint32_t, InputBinding> inputs;      // by input number
  std::unordered_map<std::uint32_t, StreamedInput> streamed;   // by input number
  std::unordered_map<std::uint32_t, std::optional<std::uint64_t>> input_counts;  // recorded by input binding
  std::unordered_map<ir::PlanId, std::uint64_t, IdHash> counts;          // exact Count results
  std::unordered_map<ir::PlanId, SharedRows, IdHash> rows_cache;         // Scan and Input leaves read
  std::unordered_map<ir::PlanId, SharedRows, IdHash> subplan_rows;       // uncorrelated sub-plans
  std::unordered_map<ir::PlanId, std::shared_ptr<const GroupTable>, IdHash> group_tables;  // correlated ones

 private:
  std::unique_ptr<RegexCache> regex_cache_;
};

}  // namespace vorel::residual
