#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <vorel/ir/plan.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata/request_facts.hpp>
#include <vorel/planner/planner.hpp>

namespace vorel::odata {

class ODataEngine;

/// A finished write or check plan: the names of its root's output columns, in order.
struct FinishedPlan {
  planner::PlannedQuery planned;
  std::vector<ir::SharedText> columns;
};

/// Restricts every scan under `root` to what the caller may read, or for the written set under a
/// write action (not 0), may write. A set whose access policy restricts rows is refused (403):
/// its row conditions are not enforced yet, and its rows are never read or written unfiltered.
[[nodiscard]] Result<void> secure_write_reads(const ODataEngine& engine, ir::Plan& plan, ir::PlanId root,
                                              std::string_view written_set, std::uint8_t action,
                                              const std::optional<Caller>& caller);

/// Validates and plans the plan; the plan is consumed. Without a resolver every source is
/// described by the default backend description. A plan that does not
/// validate is the engine's fault (500, the validator's text in the log).
[[nodiscard]] Result<FinishedPlan> finish_write_plan(const ODataEngine& engine, ir::Plan plan, ir::PlanId root,
                                                     const std::optional<Caller>& caller, bool check_secured,
                                                     planner::SourceResolver* resolver = nullptr);

}  // namespace vorel::odata
