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
struct sqlite3;

namespace vorel::sqlite {

/// Registers the functions and the collation on one connection; returns an SQLite result code.
[[nodiscard]] int register_scaled_functions(sqlite3* db) noexcept;

}  // namespace vorel::sqlite
