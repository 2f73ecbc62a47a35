#pragma once
// What the residual evaluator runs, declared so that the planner sends it nothing it cannot
// evaluate. The planner's capability record is filled from these answers.
#include <cstdint>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::residual {

/// The arithmetic operators of a capability declaration, in its order: the six binary ones
/// and negation.
enum class DeclaredArith : std::uint8_t { add, sub, mul, div, div_by, mod, neg };

/// A set of `DeclaredArith` as bits (bit n for operator n).
using ArithOpSet = std::uint8_t;

/// Returns the operators the evaluator defines with a value of `kind` as the left (or only)
/// operand: all seven for Int64, Decimal and Double; add, sub, mul, div and mod for UInt128
/// (no divby, no negation); sub, add for Date and DateTimeOffset; add, sub, mul, div, divby and
/// negation for Duration; none for TimeOfDay and every other kind.
[[nodiscard]] ArithOpSet residual_arithmetic_ops(ir::ScalarKind kind) noexcept;

/// Returns whether `ops` holds `op`.
[[nodiscard]] constexpr bool has_op(ArithOpSet ops, DeclaredArith op) noexcept {
  return (ops >> std::uint8_t(op)) & 1u;
}

}  // namespace vorel::residual
