#pragma once
// Correlated sub-plans: the rows of a correlation leaf are grouped by their inner keys once per
// run; each outer row then selects its group by position, without copying or filtering rows.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/key_hash.hpp>
#include <vorel/residual/operator.hpp>
#include <vorel/residual/program.hpp>

namespace vorel::residual {

using Positions = std::shared_ptr<const std::vector<std::uint64_t>>;

/// The rows of one correlation leaf grouped by their inner keys: key list to row positions, in
/// row order. Rows with a null key belong to no group.
struct GroupTable {
  KeyListMap<Positions> groups;
};

/// Returns the positions of the leaf rows whose inner keys equal the outer row's keys; an outer
/// key without a key form (a null) selects nothing. The leaf is grouped on first use in the run.
[[nodiscard]] Result<Positions> correlated_rows(const ResidualProgram& program, ir::PlanId root,
                                                const Correlation& correlation, std::span<const ir::Value> outer,
                                                ResidualContext& ctx);

/// Returns `rows` grouped by the inner key columns of `correlation`, kept on the list so that
/// later reads of the same rows find it built.
[[nodiscard]] Result<std::shared_ptr<const GroupTable>> kept_groups(const RowList& rows, const Correlation& correlation);

/// Drops every selection of `leaf` and appends one that binds it to `positions`.
void bind_input_leaf(Selections& selections, ir::PlanId leaf, Positions positions);

}  // namespace vorel::residual
