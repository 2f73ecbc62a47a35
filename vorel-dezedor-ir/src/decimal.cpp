#include <vorel/ir/decimal.hpp>

#include <array>
#include <cassert>

namespace vorel::ir {
namespace {

constexpr std::array<UInt128, 39> make_powers() {
  std::array<UInt128, 39> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}
constexpr auto powers_of_ten = make_powers();

int digit_count(UInt128 value) {
  int digits = 0;
  while (value != 0) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// Whether the magnitude of the truncated quotient grows by one unit.
bool rounds_up(RoundingMode mode, UInt128 remainder, UInt128 divisor, bool quotient_odd, bool negative) {
  if (remainder == 0) return false;
  const UInt128 rest = divisor - remainder;
  switch (mode) {
    case RoundingMode::half_even: return remainder > rest || (remainder == rest && quotient_odd);
    case RoundingMode::half_up: return remainder >= rest;
    case RoundingMode::half_down: return remainder > rest;
    case RoundingMode::down: return false;
    case RoundingMode::up: return true;
    case RoundingMode::floor: return negative;
    case RoundingMode::ceiling: return !negative;
  }
  return false;
}

}  // namespace

UInt128 power_of_ten(unsigned exponent) {
  assert(exponent < powers_of_ten.size());
  return powers_of_ten[exponent];
}

std::expected<Decimal, DecimalParseError> decimal_from_str(std::string_view text) {
  if (text.empty()) return std::unexpected(DecimalParseError{"Invalid decimal: empty"});
  std::size_t pos = 0;
  const bool negative = text[0] == '-';
  if (negative) ++pos;
  const std::size_t int_start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  const std::size_t int_end = pos;
  std::size_t frac_start = pos, frac_end = pos;
  if (pos < text.size() && text[pos] == '.') {
    frac_start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    frac_end = pos;
    if (frac_end == frac_start) return std::unexpected(DecimalParseError{"Invalid decimal: unknown character"});
  }
  if (int_end == int_start || pos != text.size()) {
    return std::unexpected(DecimalParseError{"Invalid decimal: unknown character"});
  }
  Decimal value{.negative = negative};
  for (std::size_t i = int_start; i < int_end; ++i) {
    value.mantissa = value.mantissa * 10 + UInt128(text[i] - '0');
    if (value.mantissa >= decimal_mantissa_limit) {
      return std::unexpected(DecimalParseError{"Invalid decimal: overflow from too many digits"});
    }
  }
  for (std::size_t i = frac_start; i < frac_end; ++i) {
    const UInt128 next = value.mantissa * 10 + UInt128(text[i] - '0');
    if (value.scale == max_decimal_scale || next >= decimal_mantissa_limit) {
      // Digits that cannot be held round the kept ones, half away from zero.
      if (text[i] >= '5') {
        ++value.mantissa;
        if (value.mantissa >= decimal_mantissa_limit) {
          value.mantissa = (value.mantissa + 5) / 10;
          --value.scale;
        }
      }
      break;
    }
    value.mantissa = next;
    ++value.scale;
  }
  return value;
}

void append_decimal_text(std::string& out, const Decimal& value) {
  char digits[40];
  int count = 0;
  UInt128 rest = value.mantissa;
  do {
    digits[count++] = char('0' + int(rest % 10));
    rest /= 10;
  } while (rest != 0);
  while (count <= value.scale) digits[count++] = '0';
  if (value.negative) out.push_back('-');
  for (int i = count - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (i == value.scale && i != 0) out.push_back('.');
  }
}

std::string decimal_text(const Decimal& value) {
  std::string out;
  append_decimal_text(out, value);
  return out;
}

int integer_digits(const Decimal& value) {
  return digit_count(value.mantissa / power_of_ten(value.scale));
}

Decimal round_half_away(const Decimal& value, std::uint8_t scale) {
  if (value.scale <= scale) return value;
  const UInt128 divisor = power_of_ten(value.scale - scale);
  Decimal result = value;
  result.mantissa = value.mantissa / divisor;
  if (value.mantissa % divisor >= divisor / 2 + divisor % 2) ++result.mantissa;
  result.scale = scale;
  return result;
}

Decimal extend_scale(const Decimal& value, std::uint8_t scale) {
  Decimal result = value;
  while (result.scale < scale && result.mantissa * 10 < decimal_mantissa_limit) {
    result.mantissa *= 10;
    ++result.scale;
  }
  return result;
}

std::expected<Decimal, DecimalFitError> fit_decimal_exact(const Decimal& value,
                                                          std::optional<std::uint32_t> precision,
                                                          std::optional<std::uint32_t> scale) {
  Decimal result = value;
  if (scale && *scale <= max_decimal_scale) {
    const auto target = std::uint8_t(*scale);
    if (value.scale > target) {
      const UInt128 divisor = power_of_ten(value.scale - target);
      if (value.mantissa % divisor == 0) {
        result.mantissa = value.mantissa / divisor;
        result.scale = target;
      } else {
        return std::unexpected(DecimalFitError{.kind = DecimalFitError::Kind::scale, .scale = *scale});
      }
    } else {
      result = extend_scale(value, target);
    }
  }
  if (precision) {
    // A zero has no integer digits, so it fits every precision, decimal(p,p) included.
    const std::int64_t digits =
        value.mantissa == 0 ? 0 : std::int64_t(digit_count(value.mantissa)) - value.scale;
    const std::int64_t allowed = std::int64_t(*precision) - std::int64_t(scale.value_or(0));
    if (digits > allowed) {
      return std::unexpected(
          DecimalFitError{.kind = DecimalFitError::Kind::precision, .integer_digits = allowed});
    }
  }
  return result;
}

std::expected<Decimal, DecimalOpError> divide_to_scale(const Decimal& dividend, const Decimal& divisor,
                                                       std::uint32_t scale, RoundingMode mode) {
  if (scale > max_decimal_scale) return std::unexpected(DecimalOpError::scale_out_of_range);
  if (divisor.mantissa == 0) return std::unexpected(DecimalOpError::division_by_zero);
  const bool negative = (dividend.negative != divisor.negative) && dividend.mantissa != 0;
  const int k = int(scale) + divisor.scale - dividend.scale;

  UInt128 quotient = 0, remainder = 0, denominator = divisor.mantissa;
  if (k < 0) {
    for (int i = 0; i < -k; ++i) {
      if (denominator > ~UInt128(0) / 10) {
        // The true quotient is below half a unit in the last place.
        const bool unit = dividend.mantissa != 0 &&
                          (mode == RoundingMode::up || (mode == RoundingMode::floor && negative) ||
                           (mode == RoundingMode::ceiling && !negative));
        return Decimal{.mantissa = unit ? 1u : 0u, .scale = std::uint8_t(scale), .negative = unit && negative};
      }
      denominator *= 10;
    }
    quotient = dividend.mantissa / denominator;
    remainder = dividend.mantissa % denominator;
  } else {
    quotient = dividend.mantissa / denominator;
    remainder = dividend.mantissa % denominator;
    if (quotient >= decimal_mantissa_limit) return std::unexpected(DecimalOpError::overflow);
    for (int i = 0; i < k; ++i) {
      remainder *= 10;
      quotient = quotient * 10 + remainder / denominator;
      remainder %= denominator;
      if (quotient >= decimal_mantissa_limit) return std::unexpected(DecimalOpError::overflow);
    }
  }
  if (rounds_up(mode, remainder, denominator, (quotient & 1) != 0, negative)) ++quotient;
  if (quotient >= decimal_mantissa_limit) return std::unexpected(DecimalOpError::overflow);
  return Decimal{.mantissa = quotient, .scale = std::uint8_t(scale), .negative = negative && quotient != 0};
}

std::optional<Decimal> multiply_exact(const Decimal& a, const Decimal& b) {
  if (a.mantissa != 0 && b.mantissa > ~UInt128(0) / a.mantissa) return std::nullopt;
  const UInt128 product = a.mantissa * b.mantissa;
  const int scale = a.scale + b.scale;
  if (scale > max_decimal_scale || product >= decimal_mantissa_limit) return std::nullopt;
  return Decimal{.mantissa = product, .scale = std::uint8_t(scale),
                 .negative = product != 0 && a.negative != b.negative};
}

double decimal_to_double(const Decimal& value) {
  const double magnitude = double(value.mantissa) / double(power_of_ten(value.scale));
  return value.negative ? -magnitude : magnitude;
}

RoundedInteger round_to_integer(const Decimal& value) {
  const Decimal rounded = round_half_away(value, 0);
  return {rounded.mantissa, value.negative && rounded.mantissa != 0};
}

}  // namespace vorel::ir
