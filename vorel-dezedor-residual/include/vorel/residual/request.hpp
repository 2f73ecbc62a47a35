#pragma once
// What a caller hands a residual run, and the set-up that turns it into the run's context.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::residual {

class RowProvider;

/// Rows for one Input leaf, with what their producer reported.
struct RequestInput {
  std::uint32_t input = 0;
  std::vector<Row> rows;
  std::optional<std::uint64_t> total_count;
  /// Counts of nested collections: the path starts with the row's position.
  std::vector<ExpandCount> expand_counts;
};

struct ResidualRequest {
  ResidualLimits limits;
  std::map<ir::ParamId, ir::Value> params;
  std::optional<ir::DateTimeOffset> now;
  std::vector<RequestInput> inputs;
  bool no_hash_join = false;
};

/// Sets up a run's context: parameters, limits, deadline, clock reading and the bound Input rows,
/// which are charged to the row budget at once ("rows handed to the residual executor through
/// Input leaves"). A later binding for the same input replaces an earlier one.
[[nodiscard]] Result<ResidualContext> context_from_request(std::shared_ptr<RowProvider> provider,
                                                           const ResidualRequest& request);

}  // namespace vorel::residual
