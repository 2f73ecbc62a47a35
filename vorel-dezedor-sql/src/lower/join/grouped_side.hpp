#pragma once
#include <optional>

#include <vorel/sql/lower.hpp>

namespace vorel::sql {

/// A left join whose right side is grouped, written as correlated grouped sub-selects, one per
/// right column, on a dialect that prefers them to a join over a grouped derived table. Nothing
/// when the form does not apply: the right side is ordered, paged or holds rows or expansions,
/// the condition holds a sub-query, or it does not tie every group key to the left row by
/// equalities alone (a sub-select then could find several groups, or read an aggregate in WHERE).
[[nodiscard]] SqlResult<std::optional<Select>> grouped_side_as_subselects(LowerCtx& ctx, const ir::JoinNode& join,
                                                                          Select left, const Select& right);

}  // namespace vorel::sql
