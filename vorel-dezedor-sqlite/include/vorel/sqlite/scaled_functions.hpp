#pragma once
// Exact decimal and checked integer arithmetic inside SQLite. A decimal column of declared scale holds its mantissa as
// an INTEGER; a computed decimal travels as its exact decimal text, produced and consumed by the
// functions registered here, so overflow and division by zero are errors rather than a REAL.
//
//   vorel_decimal(m, s)          the INTEGER mantissa m at scale s as decimal text
//   vorel_decimal_op(op, a, b)   a op b for op 'add' 'sub' 'mul' 'div' 'mod'; a and b are decimal
//                                text or INTEGER; NULL when either is NULL
//   vorel_decimal_neg(a)         the negation of a
//   vorel_decimal_sum(x)         aggregate: the exact sum, NULL over no value
//   vorel_decimal_avg(x)         aggregate: the average to as many places as fit, NULL over no value
//   COLLATE vorel_decimal        orders decimal texts by their value
//   vorel_int_op(op, a, b)       checked 64-bit a op b for op 'add' 'sub' 'mul' 'div' 'mod'
//   vorel_int_neg(a)             checked 64-bit negation
#include <optional>
#include <string>

struct sqlite3;

namespace vorel::sqlite {

/// Registers the functions and the collation on one connection; returns an SQLite result code.
[[nodiscard]] int register_scaled_functions(sqlite3* db) noexcept;

/// Forgets the failure a function raised on this thread; called before each statement.
void forget_function_failure() noexcept;
/// Returns and forgets the evaluation failure (an overflow, a zero divisor) that one of the
/// functions raised on this thread since the last `forget_function_failure`. The statement that
/// called it fails with SQLite's general error code; only this tells the value's failure apart.
[[nodiscard]] std::optional<std::string> take_function_failure() noexcept;

}  // namespace vorel::sqlite
