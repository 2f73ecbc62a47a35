#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <vorel/ir/fragment.hpp>

#include "planning.hpp"

namespace vorel::planner {

/// Refuses the first text comparison of a residual fragment made under a database collation
/// that a source it reads does not let the residual executor reproduce for that use.
[[nodiscard]] Result<void> check_residual_collations(
    const std::vector<std::optional<ir::Fragment>>& fragments, std::uint32_t index, const SourceCache& cache,
    const std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>& origins);

}  // namespace vorel::planner
