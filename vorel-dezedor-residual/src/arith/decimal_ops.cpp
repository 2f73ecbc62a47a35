#include "arith/decimal_ops.hpp"

#include <array>
#include <utility>

namespace vorel::residual {
namespace {

using ir::Decimal;
using ir::UInt128;

constexpr UInt128 limit = ir::decimal_mantissa_limit;

// A 256-bit magnitude as four 64-bit limbs, least significant first.
struct Wide {
  std::array<std::uint64_t, 4> limb{};

  static Wide multiply(UInt128 a, UInt128 b) {
    const std::uint64_t x[2] = {std::uint64_t(a), std::uint64_t(a >> 64)};
    const std::uint64_t y[2] = {std::uint64_t(b), std::uint64_t(b >> 64)};
    Wide out;
    for (int i = 0; i < 2; ++i) {
      UInt128 carry = 0;
      for (int j = 0; j < 2; ++j) {
        const UInt128 sum = UInt128(x[i]) * y[j] + out.limb[i + j] + carry;
        out.limb[i + j] = std::uint64_t(sum);
        carry = sum >> 64;
      }
      out.limb[i + 2] = std::uint64_t(carry);
    }
    return out;
  }
  [[nodiscard]] bool fits_below(UInt128 bound) const {
    if (limb[2] != 0 || limb[3] != 0) return false;
    return ((UInt128(limb[1]) << 64) | limb[0]) < bound;
  }
  [[nodiscard]] UInt128 low() const { return (UInt128(limb[1]) << 64) | limb[0]; }
  // Divides by 10 in place and returns the remainder.
  unsigned divide_by_ten() {
    UInt128 remainder = 0;
    for (int i = 3; i >= 0; --i) {
      const UInt128 current = (remainder << 64) | limb[i];
      limb[i] = std::uint64_t(current / 10);
      remainder = current % 10;
    }
    return unsigned(remainder);
  }
};

// Rounds away digits until the magnitude is below 2^96 and the scale at most 28; every digit
// dropped is remembered so the last one rounds half away from zero.
std::optional<Decimal> normalize(Wide magnitude, int scale, bool negative) {
  // Half away from zero needs only the most significant dropped digit: the last one removed.
  unsigned last = 0;
  bool dropped_any = false;
  while (scale > ir::max_decimal_scale || !magnitude.fits_below(limit)) {
    if (scale == 0) return std::nullopt;
    last = magnitude.divide_by_ten();
    dropped_any = true;
    --scale;
  }
  UInt128 mantissa = magnitude.low();
  if (dropped_any && last >= 5) {
    ++mantissa;
    if (mantissa >= limit) {
      if (scale == 0) return std::nullopt;
      // 999...95 rounded up: one more digit goes, exactly.
      mantissa /= 10;
      --scale;
    }
  }
  return Decimal{mantissa, std::uint8_t(scale), negative && mantissa != 0};
}

// Brings a magnitude up by 10^digits; nothing when it does not fit 128 bits.
std::optional<UInt128> scale_up(UInt128 value, unsigned digits) {
  UInt128 out = value;
  for (unsigned i = 0; i < digits; ++i) {
    if (out > (~UInt128(0)) / 10) return std::nullopt;
    out *= 10;
  }
  return out;
}

std::optional<Decimal> add_signed(const Decimal& a, bool a_negative, const Decimal& b, bool b_negative) {
  // Bring both to the larger scale; when that overflows 128 bits, round the finer operand to a
  // coarser scale first (its dropped digits cannot matter at the sum's magnitude).
  int scale = std::max(a.scale, b.scale);
  for (;; --scale) {
    const Decimal fine_a = a.scale > scale ? ir::round_half_away(a, std::uint8_t(scale)) : a;
    const Decimal fine_b = b.scale > scale ? ir::round_half_away(b, std::uint8_t(scale)) : b;
    const auto left = scale_up(fine_a.mantissa, unsigned(scale - fine_a.scale));
    const auto right = scale_up(fine_b.mantissa, unsigned(scale - fine_b.scale));
    if (left && right && *left < (UInt128(1) << 126) && *right < (UInt128(1) << 126)) {
      Wide sum;
      bool negative = false;
      if (a_negative == b_negative) {
        sum = Wide::multiply(*left + *right, 1);
        negative = a_negative;
      } else if (*left >= *right) {
        sum = Wide::multiply(*left - *right, 1);
        negative = a_negative;
      } else {
        sum = Wide::multiply(*right - *left, 1);
        negative = b_negative;
      }
      return normalize(sum, scale, negative);
    }
    if (scale == 0) return std::nullopt;
  }
}

// Returns (value * 10) mod divisor for value below divisor, without overflowing.
UInt128 times_ten_mod(UInt128 value, UInt128 divisor) {
  UInt128 sum = 0;
  for (int i = 0; i < 10; ++i) sum = sum >= divisor - value ? sum - (divisor - value) : sum + value;
  return sum;
}

}  // namespace

std::optional<Decimal> decimal_add(const Decimal& a, const Decimal& b) { return add_signed(a, a.negative, b, b.negative); }

std::optional<Decimal> decimal_sub(const Decimal& a, const Decimal& b) {
  return add_signed(a, a.negative, b, !b.negative && b.mantissa != 0);
}

std::optional<Decimal> decimal_mul(const Decimal& a, const Decimal& b) {
  return normalize(Wide::multiply(a.mantissa, b.mantissa), a.scale + b.scale, a.negative != b.negative);
}

std::optional<Decimal> decimal_div(const Decimal& a, const Decimal& b) {
  for (int scale = ir::max_decimal_scale; scale >= 0; --scale) {
    auto quotient = ir::divide_to_scale(a, b, std::uint32_t(scale), ir::RoundingMode::half_up);
    if (!quotient) {
      if (quotient.error() == ir::DecimalOpError::division_by_zero) return std::nullopt;
      continue;
    }
    Decimal out = *quotient;
    while (out.scale > 0 && out.mantissa % 10 == 0) {
      out.mantissa /= 10;
      --out.scale;
    }
    if (out.mantissa == 0) out.negative = false;
    return out;
  }
  return std::nullopt;
}

std::optional<Decimal> decimal_rem(const Decimal& a, const Decimal& b) {
  const unsigned scale = std::max(a.scale, b.scale);
  const auto divisor = scale_up(b.mantissa, scale - b.scale);
  if (!divisor) return a;  // |b| is beyond every value a can hold, so nothing is taken off
  // (a * 10^d) mod divisor, one digit at a time so nothing overflows.
  UInt128 remainder = a.mantissa % *divisor;
  for (unsigned i = a.scale; i < scale; ++i) remainder = times_ten_mod(remainder, *divisor);
  Decimal out{remainder, std::uint8_t(scale), a.negative && remainder != 0};
  if (out.mantissa >= limit) return std::nullopt;
  return out;
}

std::optional<Decimal> decimal_from_int(__int128 value) {
  const bool negative = value < 0;
  const UInt128 magnitude = negative ? UInt128(0) - UInt128(value) : UInt128(value);
  if (magnitude >= limit) return std::nullopt;
  return Decimal{magnitude, 0, negative};
}

std::optional<__int128> decimal_round_to_int(const Decimal& value) {
  const ir::RoundedInteger rounded = ir::round_to_integer(value);
  if (rounded.magnitude >> 127) return std::nullopt;
  const auto magnitude = static_cast<__int128>(rounded.magnitude);
  return rounded.negative ? -magnitude : magnitude;
}

}  // namespace vorel::residual
