#pragma once
// The one place a validated plan, read or write, is handed to the planner.
#include <string_view>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/planner/planner.hpp>

namespace vorel::odata {
class ODataEngine;
}

namespace vorel::odata::lower {

/// Cuts a validated plan into fragments. Without a resolver every source is described by the
/// default backend description, which declares no capabilities. A planner refusal that says
/// which part of the request cannot run where its rows are is 501 "{what}: {reason}"; any other
/// is the engine's fault.
[[nodiscard]] Result<planner::PlannedQuery> plan_validated(const ODataEngine& engine, const ir::Plan& plan,
                                                           ir::PlanId root, const ir::PlanColumns& columns,
                                                           planner::SourceResolver* resolver, std::string_view what);

}  // namespace vorel::odata::lower
