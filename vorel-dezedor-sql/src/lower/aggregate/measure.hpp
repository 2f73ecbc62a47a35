#pragma once
#include <optional>
#include <vector>

#include <vorel/sql/lower.hpp>

namespace vorel::sql {

struct MeasureArgument {
  Statement sql;
  std::optional<ir::IrType> type;
};

struct MeasureOrder {
  OrderKey key;
  bool by_argument = false;  // the key is the measured value itself
};

/// One aggregate call in the dialect's form, with its filter, order and window clause.
[[nodiscard]] SqlResult<Statement> measure_sql(LowerCtx& ctx, const ir::Measure& measure, std::optional<MeasureArgument> arg,
                                               std::optional<Statement> filter, const std::vector<MeasureOrder>& order,
                                               const std::optional<Statement>& window);

}  // namespace vorel::sql
