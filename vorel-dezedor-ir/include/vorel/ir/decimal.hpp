#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorel::ir {

using UInt128 = unsigned __int128;

inline constexpr UInt128 decimal_mantissa_limit = UInt128(1) << 96;
inline constexpr std::uint8_t max_decimal_scale = 28;

/// A decimal number: (-1)^negative * mantissa / 10^scale. The scale belongs to the value, so
/// 1.5 and 1.50 are different values.
struct Decimal {
  UInt128 mantissa = 0;  // below 2^96
  std::uint8_t scale = 0;  // 0 to 28
  bool negative = false;

  friend bool operator==(const Decimal&, const Decimal&) = default;
};

struct DecimalParseError {
  std::string message;  // "Invalid decimal: empty"
};

enum class RoundingMode : std::uint8_t { half_even, half_up, half_down, down, up, floor, ceiling };

struct DecimalFitError {
  enum class Kind : std::uint8_t { scale, precision };
  Kind kind;
  std::uint32_t scale = 0;        // the requested scale (kind scale)
  std::int64_t integer_digits = 0;  // the allowed integer digits (kind precision)
  friend bool operator==(const DecimalFitError&, const DecimalFitError&) = default;
};

enum class DecimalOpError : std::uint8_t { division_by_zero, overflow, scale_out_of_range };

/// Reads "-"? digits ("." digits)?; the scale is the number of fractional digits. Fractional
/// digits beyond what 96 bits and scale 28 hold are rounded half away from zero.
[[nodiscard]] std::expected<Decimal, DecimalParseError> decimal_from_str(std::string_view text);

/// Appends the decimal at its own scale: "-"? integer digits, "." and exactly scale digits.
void append_decimal_text(std::string& out, const Decimal& value);
[[nodiscard]] std::string decimal_text(const Decimal& value);

/// Returns the digits of the integer part of the magnitude; 0 below 1.
[[nodiscard]] int integer_digits(const Decimal& value);

/// Rounds to at most `scale` fractional digits, half away from zero (nothing when it has fewer).
[[nodiscard]] Decimal round_half_away(const Decimal& value, std::uint8_t scale);

/// Appends trailing zeros up to `scale` fractional digits, as far as 96 bits allow.
[[nodiscard]] Decimal extend_scale(const Decimal& value, std::uint8_t scale);

/// Fits the value into a precision and scale without rounding.
[[nodiscard]] std::expected<Decimal, DecimalFitError> fit_decimal_exact(
    const Decimal& value, std::optional<std::uint32_t> precision, std::optional<std::uint32_t> scale);

/// Divides to exactly `scale` fractional digits under `mode`; a zero result is positive.
[[nodiscard]] std::expected<Decimal, DecimalOpError> divide_to_scale(const Decimal& dividend,
                                                                    const Decimal& divisor,
                                                                    std::uint32_t scale,
                                                                    RoundingMode mode);

/// Multiplies exactly (scales add up); nothing when the product cannot be represented.
[[nodiscard]] std::optional<Decimal> multiply_exact(const Decimal& a, const Decimal& b);

/// Returns the nearest double, give or take the last place.
[[nodiscard]] double decimal_to_double(const Decimal& value);

/// Returns the value rounded to an integer, half away from zero, as sign and magnitude.
struct RoundedInteger {
  UInt128 magnitude = 0;
  bool negative = false;
};
[[nodiscard]] RoundedInteger round_to_integer(const Decimal& value);

/// Returns 10^exponent for exponents 0 to 38.
[[nodiscard]] UInt128 power_of_ten(unsigned exponent);

}  // namespace vorel::ir
