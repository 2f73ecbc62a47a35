#pragma once
// Checked arithmetic over numbers, dates, date-times and durations: nothing wraps or saturates;
// every overflow, zero divisor and out-of-range result is an evaluation error with a fixed text.
#include <string>
#include <string_view>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>

namespace vorel::residual {

/// Applies an arithmetic operator; a null operand gives null whatever the other's type.
[[nodiscard]] Result<ir::Value> arith_values(ir::ArithOp op, const ir::Value& left, const ir::Value& right);
/// Negates an Int64, Decimal, Double or Duration; null stays null.
[[nodiscard]] Result<ir::Value> negate_value(const ir::Value& value);

/// Returns "{type} overflow".
[[nodiscard]] Error overflow_error(std::string_view type);
/// Returns "{Op} is not defined for {left type} and {right type}".
[[nodiscard]] Error not_defined_error(ir::ArithOp op, const ir::Value& left, const ir::Value& right);
/// Returns the name messages give an operator: Add, Sub, Mul, Div, DivBy, Mod.
[[nodiscard]] std::string_view arith_op_name(ir::ArithOp op) noexcept;
/// Returns a value's type text: "null", the scalar name, "struct<...>" or "collection<...>".
[[nodiscard]] std::string type_text(const ir::Value& value);

/// Returns a duration's length in nanoseconds.
[[nodiscard]] __int128 duration_nanos(const ir::Duration& duration) noexcept;
/// Splits nanoseconds into a duration; "duration out of range" beyond ±(2^63 - 1) milliseconds.
[[nodiscard]] Result<ir::Duration> duration_from_nanos(__int128 nanos);

}  // namespace vorel::residual
