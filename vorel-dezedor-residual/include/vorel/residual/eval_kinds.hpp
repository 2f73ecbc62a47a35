#pragma once
// The per-kind evaluators behind `eval_by_kind`, and the opening of sub-plans.
#include <cstdint>
#include <optional>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/operator.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::residual {

/// The rows of an opened sub-plan: replayed from the run's cache (uncorrelated) or pulled from
/// an operator tree over the matching inner rows (correlated).
class SubplanCursor {
 public:
  explicit SubplanCursor(SharedRows rows) : rows_(std::move(rows)) {}
  explicit SubplanCursor(OperatorPtr op) : op_(std::move(op)) {}
  /// Returns the next row, nothing at the end, or the sub-plan's failure.
  [[nodiscard]] Result<std::optional<Row>> next(ResidualContext& ctx);

 private:
  SharedRows rows_;
  std::size_t next_ = 0;
  OperatorPtr op_;
};

/// Opens a sub-plan for one evaluation: an uncorrelated one runs once per run and is replayed
/// from the cache; a correlated one runs over the inner rows whose keys match the row. With
/// `in_set_limit`, an uncorrelated sub-plan that yields more rows fails as an oversized `in`
/// set while it is read, before it is held whole.
[[nodiscard]] Result<SubplanCursor> open_subplan(EvalScope& scope, const ir::SubPlan& sub_plan, const EvalRow& row,
                                                 ResidualContext& ctx,
                                                 std::optional<std::uint64_t> in_set_limit = std::nullopt);

}  // namespace vorel::residual
