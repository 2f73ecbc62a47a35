#pragma once
// Reading only the outer rows an EXISTS can keep: a navigation from one entity is a filter over
// the related table whose sub-plan names that entity, so the few related rows are found through
// the related table's grouping by its key columns instead of testing every row.
#include <optional>

#include <vorel/residual/operator.hpp>
#include <vorel/residual/program.hpp>

namespace vorel::residual {

class ResidualContext;

/// Finds an EXISTS conjunct of the Filter `filter` (right over a Scan) that can narrow its scan.
[[nodiscard]] std::optional<SemiLookup> find_semi_lookup(const ResidualProgram& program, ir::PlanId filter);

/// How many rows the sub-plan may give before the scan is read whole after all.
inline constexpr std::size_t max_semi_lookup_rows = 4096;

/// The selections under which the Filter's scan reads only rows whose keys the sub-plan gives,
/// or nothing when that cannot be told (the scan then reads every row; its Filter decides).
[[nodiscard]] Result<std::optional<Selections>> select_by_semi_join(const SharedProgram& program, ir::PlanId scan,
                                                                    const SemiLookup& lookup,
                                                                    const Selections& selections, ResidualContext& ctx);

}  // namespace vorel::residual
