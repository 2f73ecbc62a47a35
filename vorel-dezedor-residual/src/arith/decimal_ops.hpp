#pragma once
// Checked decimal arithmetic: exact where the result fits 96 bits and scale 28, rounded half away
// from zero where only fractional digits must go, and nothing where the integer part overflows.
#include <optional>

#include <vorel/ir/decimal.hpp>

namespace vorel::residual {

[[nodiscard]] std::optional<ir::Decimal> decimal_add(const ir::Decimal& a, const ir::Decimal& b);
[[nodiscard]] std::optional<ir::Decimal> decimal_sub(const ir::Decimal& a, const ir::Decimal& b);
[[nodiscard]] std::optional<ir::Decimal> decimal_mul(const ir::Decimal& a, const ir::Decimal& b);
/// Divides to the largest scale that fits, then drops trailing zeros; `b` must not be zero.
[[nodiscard]] std::optional<ir::Decimal> decimal_div(const ir::Decimal& a, const ir::Decimal& b);
/// Returns the remainder of the truncating division, with the dividend's sign; `b` must not be zero.
[[nodiscard]] std::optional<ir::Decimal> decimal_rem(const ir::Decimal& a, const ir::Decimal& b);
/// Returns the decimal of an integer, scale 0; nothing beyond 96 bits.
[[nodiscard]] std::optional<ir::Decimal> decimal_from_int(__int128 value);
/// Returns the decimal rounded to an integer, half away from zero; nothing beyond 127 bits.
[[nodiscard]] std::optional<__int128> decimal_round_to_int(const ir::Decimal& value);
[[nodiscard]] inline bool decimal_is_zero(const ir::Decimal& value) noexcept { return value.mantissa == 0; }

}  // namespace vorel::residual
