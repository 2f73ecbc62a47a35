#pragma once
// The rows of a rule check that the database evaluated, turned into the failures of the check.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/plan.hpp>

namespace vorel::sql {

/// A Check node rewritten as a projection: per rule a condition column and its parameter
/// columns, and optionally the row-number column.
struct CheckProjection {
  struct RuleColumns {
    std::size_t condition = 0;
    std::vector<std::size_t> params;
  };
  std::optional<std::size_t> row_column;
  std::vector<RuleColumns> rule_columns;
  std::vector<ir::CheckRule> rules;  // the node's rules, in order (their texts are shared)
  ir::Plan plan;                     // a copy of the plan with the Check replaced by the projection
  ir::PlanId node{};                 // the replaced node
};

/// Rewrites the Check node `node` as a projection over its input: for rule i a column ci with
/// its condition and columns pi_j with its parameters, then r with the row expression. The
/// caller's plan is unchanged.
[[nodiscard]] std::expected<CheckProjection, ir::ExecError> check_as_projection(const ir::Plan& plan, ir::PlanId node);

/// One failure per (row, rule) whose condition did not hold (false, null or missing), ordered
/// by row number with unnumbered rows first; nothing when every condition held.
[[nodiscard]] std::optional<ir::CheckFailure> collect_check_failures(const CheckProjection& projection,
                                                                     std::span<const std::vector<ir::Value>> rows);

}  // namespace vorel::sql
