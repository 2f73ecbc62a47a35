#pragma once
// The one entry through which the residual executor evaluates expressions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>

namespace vorel::residual {

class ResidualContext;
struct ResidualProgram;

/// What an expression is evaluated over: one row, the two sides of a Join (a side may be
/// missing), or no row at all for constant expressions.
struct EvalRow {
  enum class Shape : std::uint8_t { none, single, pair };
  Shape shape = Shape::none;
  std::span<const ir::Value> single;
  const std::vector<ir::Value>* left = nullptr;
  const std::vector<ir::Value>* right = nullptr;

  static EvalRow none() { return {}; }
  static EvalRow of(std::span<const ir::Value> values) { return EvalRow{.shape = Shape::single, .single = values}; }
  static EvalRow pair(const std::vector<ir::Value>* left, const std::vector<ir::Value>* right) {
    return EvalRow{.shape = Shape::pair, .left = left, .right = right};
  }
};

/// The nesting part of an evaluation: the program and the values of enclosing lambda variables,
/// innermost last.
struct EvalScope {
  const ResidualProgram& program;
  std::vector<std::pair<ir::VarId, ir::Value>> bindings;

  explicit EvalScope(const ResidualProgram& program) : program(program) {}
};

/// Evaluates an expression of the program over a row. Literals, paths, parameters and enum
/// members are evaluated here; every other kind goes to `eval_by_kind`.
[[nodiscard]] Result<ir::Value> eval_expr(EvalScope& scope, ir::ExprId expr, const EvalRow& row, ResidualContext& ctx);

/// Evaluates the kinds that `eval_expr` hands on (comparisons, logic, arithmetic, `in`, patterns,
/// calls, case, casts, lambdas, sub-plans). Provided by the expression evaluator.
[[nodiscard]] Result<ir::Value> eval_by_kind(EvalScope& scope, ir::ExprId expr, const EvalRow& row,
                                             ResidualContext& ctx);

/// Returns the Row value of a row's values, or Null for no row.
[[nodiscard]] ir::Value row_value(const std::vector<ir::Value>* values);

/// Follows path steps into nested Row values; a Null on the way gives Null.
[[nodiscard]] Result<ir::Value> walk_path(const ir::Value& value, std::span<const std::uint32_t> steps);

/// Returns the name of a value's type for messages: "null", "int64", "struct<$row>"...
[[nodiscard]] std::string value_type_name(const ir::Value& value);

/// Reads a value as a truth value: Null is unknown (nothing), a Boolean itself, anything else
/// the evaluation error "expected a boolean, found {}".
[[nodiscard]] Result<std::optional<bool>> truth_value(const ir::Value& value);

}  // namespace vorel::residual
