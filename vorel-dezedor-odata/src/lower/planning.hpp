#pragma once
// The one place a validated plan, read or write, is handed to the planner.
#include <vorel/ir/plan.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {
class ODataEngine;
}

namespace vorel::odata::lower {

/// Plans a validated plan. The planner library is not part of the build yet: until it is, the
/// plan is accepted as validated and nothing is planned.
[[nodiscard]] Result<void> plan_validated(const ODataEngine& engine, const ir::Plan& plan, ir::PlanId root);

}  // namespace vorel::odata::lower
