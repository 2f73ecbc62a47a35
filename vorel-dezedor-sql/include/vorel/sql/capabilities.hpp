#pragma once
// Keeps a SQL backend's declared capabilities within what this library renders for its dialect,
// so the planner leaves the rest to the residual executor instead of sending a statement the
// generator must refuse or a database would answer wrongly.
#include <vorel/planner/capabilities.hpp>
#include <vorel/sql/dialect.hpp>

namespace vorel::sql {

[[nodiscard]] planner::BackendCapabilities finalize_caps(const Dialect& dialect, planner::BackendCapabilities caps);

}  // namespace vorel::sql
