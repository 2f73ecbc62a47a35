#include <vorel/residual/arith.hpp>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <vorel/ir/calendar.hpp>

#include "arith/decimal_ops.hpp"

namespace vorel::residual {
namespace {

using ir::ArithOp;
using ir::Value;
using ir::ValueKind;
using Storage = Value::Storage;

constexpr __int128 nanos_per_second = 1'000'000'000;
constexpr __int128 nanos_per_day = nanos_per_second * 86400;
constexpr __int128 max_duration_nanos = __int128(std::numeric_limits<std::int64_t>::max()) * 1'000'000;
// The calendar's range: years -262143 to 262143.
const std::int64_t min_days = ir::days_from_civil({-262143, 1, 1});
const std::int64_t max_days = ir::days_from_civil({262143, 12, 31});

Error evaluation(std::string_view text) { return Error::evaluation(std::string(text)); }

Result<Value> division_by_zero() { return std::unexpected(evaluation("division by zero")); }

// ---- Int64 ----

Result<Value> int64_arith(ArithOp op, std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  switch (op) {
    case ArithOp::add:
      if (__builtin_add_overflow(a, b, &out)) return std::unexpected(overflow_error("int64"));
      return Value::int64(out);
    case ArithOp::sub:
      if (__builtin_sub_overflow(a, b, &out)) return std::unexpected(overflow_error("int64"));
      return Value::int64(out);
    case ArithOp::mul:
      if (__builtin_mul_overflow(a, b, &out)) return std::unexpected(overflow_error("int64"));
      return Value::int64(out);
    case ArithOp::div:
    case ArithOp::mod:
      if (b == 0) return division_by_zero();
      if (a == std::numeric_limits<std::int64_t>::min() && b == -1) return std::unexpected(overflow_error("int64"));
      return Value::int64(op == ArithOp::div ? a / b : a % b);
    case ArithOp::div_by: break;
  }
  return Value::null();
}

// ---- Decimal ----

ir::Decimal as_decimal(const Value& value) {
  if (const auto* number = value.get_if<std::int64_t>()) return *decimal_from_int(*number);
  return *value.get_if<ir::Decimal>();
}

Result<Value> decimal_arith(ArithOp op, const ir::Decimal& a, const ir::Decimal& b) {
  std::optional<ir::Decimal> out;
  switch (op) {
    case ArithOp::add: out = decimal_add(a, b); break;
    case ArithOp::sub: out = decimal_sub(a, b); break;
    case ArithOp::mul: out = decimal_mul(a, b); break;
    case ArithOp::div:
      if (decimal_is_zero(b)) return division_by_zero();
      out = decimal_div(a, b);
      break;
    case ArithOp::mod:
      if (decimal_is_zero(b)) return division_by_zero();
      out = decimal_rem(a, b);
      break;
    case ArithOp::div_by: break;
  }
  if (!out) return std::unexpected(overflow_error("decimal"));
  return Value::decimal(*out);
}

// ---- Double ----

double as_double(const Value& value) {
  if (const auto* number = value.get_if<std::int64_t>()) return double(*number);
  if (const auto* decimal = value.get_if<ir::Decimal>()) return ir::decimal_to_double(*decimal);
  return *value.get_if<double>();
}

Result<Value> double_arith(ArithOp op, double a, double b) {
  double out = 0;
  switch (op) {
    case ArithOp::add: out = a + b; break;
    case ArithOp::sub: out = a - b; break;
    case ArithOp::mul: out = a * b; break;
    case ArithOp::div:
      if (b == 0.0) return division_by_zero();
      out = a / b;
      break;
    case ArithOp::mod:
      if (b == 0.0) return division_by_zero();
      out = std::fmod(a, b);
      break;
    case ArithOp::div_by: return Value::double_(a / b);
  }
  if (!std::isfinite(out) && std::isfinite(a) && std::isfinite(b)) return std::unexpected(overflow_error("double"));
  return Value::double_(out);
}

// ---- UInt128 with Int64 ----

struct Signed128 {
  ir::UInt128 magnitude = 0;
  bool negative = false;
};

Signed128 as_signed(const Value& value) {
  if (const auto* number = value.get_if<std::int64_t>()) {
    const bool negative = *number < 0;
    return {negative ? ir::UInt128(0) - ir::UInt128(static_cast<__int128>(*number)) : ir::UInt128(*number), negative};
  }
  return {value.get_if<ir::UInt128Value>()->value, false};
}

Result<Value> uint128_arith(ArithOp op, Signed128 a, Signed128 b) {
  Signed128 out;
  switch (op) {
    case ArithOp::sub:
      if (b.magnitude != 0) b.negative = !b.negative;
      [[fallthrough]];
    case ArithOp::add:
      if (a.negative == b.negative) {
        if (__builtin_add_overflow(a.magnitude, b.magnitude, &out.magnitude)) {
          return std::unexpected(overflow_error("uint128"));
        }
        out.negative = a.negative && out.magnitude != 0;
      } else if (a.magnitude >= b.magnitude) {
        out = {a.magnitude - b.magnitude, a.negative && a.magnitude != b.magnitude};
      } else {
        out = {b.magnitude - a.magnitude, b.negative};
      }
      break;
    case ArithOp::mul:
      if (__builtin_mul_overflow(a.magnitude, b.magnitude, &out.magnitude)) {
        return std::unexpected(overflow_error("uint128"));
      }
      out.negative = a.negative != b.negative && out.magnitude != 0;
      break;
    case ArithOp::div:
      if (b.magnitude == 0) return division_by_zero();
      out.magnitude = a.magnitude / b.magnitude;
      out.negative = a.negative != b.negative && out.magnitude != 0;
      break;
    case ArithOp::mod:
      if (b.magnitude == 0) return division_by_zero();
      out.magnitude = a.magnitude % b.magnitude;
      out.negative = a.negative && out.magnitude != 0;
      break;
    case ArithOp::div_by: break;
  }
  if (out.negative) return std::unexpected(overflow_error("uint128"));
  return Value::uint128(out.magnitude);
}

// ---- Dates, date-times, durations ----

Value duration_value(ir::Duration duration) { return Value(Storage(duration)); }

Result<Value> duration_result(__int128 nanos) {
  auto duration = duration_from_nanos(nanos);
  if (!duration) return std::unexpected(std::move(duration.error()));
  return duration_value(*duration);
}

__int128 instant_nanos(const ir::DateTimeOffset& at) {
  return (__int128(at.date.days) * 86400 + at.time.seconds) * nanos_per_second + at.time.nanoseconds;
}

Result<Value> date_plus_days(const ir::Date& date, __int128 days) {
  if (days > std::numeric_limits<std::int32_t>::max() || days < -__int128(std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(evaluation("date out of range"));
  }
  const __int128 result = __int128(date.days) + days;
  if (result < min_days || result > max_days) return std::unexpected(evaluation("date out of range"));
  return Value(Storage(ir::Date{std::int32_t(result)}));
}

Result<Value> date_time_plus(const ir::DateTimeOffset& at, __int128 nanos) {
  const __int128 instant = instant_nanos(at) + nanos;
  __int128 days = instant / nanos_per_day;
  __int128 rest = instant % nanos_per_day;
  if (rest < 0) {
    rest += nanos_per_day;
    --days;
  }
  if (days < min_days || days > max_days) return std::unexpected(evaluation("date-time out of range"));
  ir::DateTimeOffset out;
  out.date = ir::Date{std::int32_t(days)};
  out.time = ir::TimeOfDay{std::uint32_t(rest / nanos_per_second), std::uint32_t(rest % nanos_per_second)};
  out.offset_seconds = at.offset_seconds;
  return Value(Storage(out));
}

bool is_number(ValueKind kind) {
  return kind == ValueKind::int64 || kind == ValueKind::decimal || kind == ValueKind::double_;
}

// A duration scaled by a number: the duration's nanoseconds times or over the factor.
Result<Value> scale_duration(ArithOp op, const ir::Duration& duration, const Value& factor) {
  const __int128 nanos = duration_nanos(duration);
  const bool divides = op == ArithOp::div || op == ArithOp::div_by;
  __int128 result = 0;
  if (const auto* k = factor.get_if<std::int64_t>()) {
    if (!divides) {
      if (__builtin_mul_overflow(nanos, __int128(*k), &result)) {
        return std::unexpected(evaluation("duration out of range"));
      }
    } else {
      if (*k == 0) return division_by_zero();
      result = nanos / *k;
      const __int128 remainder = nanos % *k;
      const __int128 abs_remainder = remainder < 0 ? -remainder : remainder;
      const __int128 abs_divisor = *k < 0 ? -__int128(*k) : __int128(*k);
      if (2 * abs_remainder >= abs_divisor && remainder != 0) result += (nanos < 0) == (*k < 0) ? 1 : -1;
    }
  } else if (const auto* decimal = factor.get_if<ir::Decimal>()) {
    if (divides && decimal_is_zero(*decimal)) return division_by_zero();
    const auto count = decimal_from_int(nanos);
    std::optional<ir::Decimal> scaled;
    if (count) scaled = divides ? decimal_div(*count, *decimal) : decimal_mul(*count, *decimal);
    std::optional<__int128> rounded;
    if (scaled) rounded = decimal_round_to_int(*scaled);
    if (!rounded) return std::unexpected(evaluation("duration out of range"));
    result = *rounded;
  } else {
    const double k = *factor.get_if<double>();
    if (divides && k == 0.0) return division_by_zero();
    const double scaled = std::round(divides ? double(nanos) / k : double(nanos) * k);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p127) {
      return std::unexpected(evaluation("duration out of range"));
    }
    result = static_cast<__int128>(scaled);
  }
  auto out = duration_from_nanos(result);
  if (!out) return std::unexpected(evaluation("duration out of range"));
  return duration_value(*out);
}

}  // namespace

std::string_view arith_op_name(ArithOp op) noexcept {
  switch (op) {
    case ArithOp::add: return "Add";
    case ArithOp::sub: return "Sub";
    case ArithOp::mul: return "Mul";
    case ArithOp::div: return "Div";
    case ArithOp::div_by: return "DivBy";
    case ArithOp::mod: return "Mod";
  }
  return "?";
}

std::string type_text(const Value& value) { return value.ir_type().text(); }

Error overflow_error(std::string_view type) { return Error::evaluation(fmt::format("{} overflow", type)); }

Error not_defined_error(ArithOp op, const Value& left, const Value& right) {
  return Error::evaluation(
      fmt::format("{} is not defined for {} and {}", arith_op_name(op), type_text(left), type_text(right)));
}

__int128 duration_nanos(const ir::Duration& duration) noexcept {
  return __int128(duration.seconds) * nanos_per_second + duration.nanoseconds;
}

Result<ir::Duration> duration_from_nanos(__int128 nanos) {
  if (nanos > max_duration_nanos || nanos < -max_duration_nanos) {
    return std::unexpected(evaluation("duration out of range"));
  }
  __int128 seconds = nanos / nanos_per_second;
  __int128 rest = nanos % nanos_per_second;
  if (rest < 0) {
    rest += nanos_per_second;
    --seconds;
  }
  return ir::Duration{std::int64_t(seconds), std::uint32_t(rest)};
}

Result<Value> arith_values(ArithOp op, const Value& left, const Value& right) {
  if (left.is_null() || right.is_null()) return Value::null();
  const ValueKind l = left.kind();
  const ValueKind r = right.kind();

  if (is_number(l) && is_number(r)) {
    if (op == ArithOp::div_by) return Value::double_(as_double(left) / as_double(right));
    if (l == ValueKind::double_ || r == ValueKind::double_) return double_arith(op, as_double(left), as_double(right));
    if (l == ValueKind::decimal || r == ValueKind::decimal) return decimal_arith(op, as_decimal(left), as_decimal(right));
    return int64_arith(op, *left.get_if<std::int64_t>(), *right.get_if<std::int64_t>());
  }
  const bool wide_pair = (l == ValueKind::uint128 && (r == ValueKind::int64 || r == ValueKind::uint128)) ||
                         (l == ValueKind::int64 && r == ValueKind::uint128);
  if (wide_pair) {
    if (op == ArithOp::div_by) return std::unexpected(not_defined_error(op, left, right));
    return uint128_arith(op, as_signed(left), as_signed(right));
  }
  if (l == ValueKind::date && r == ValueKind::date) {
    if (op != ArithOp::sub) return std::unexpected(not_defined_error(op, left, right));
    const std::int64_t days = std::int64_t(left.get_if<ir::Date>()->days) - right.get_if<ir::Date>()->days;
    return duration_value(ir::Duration{days * 86400, 0});
  }
  if (l == ValueKind::date && r == ValueKind::duration) {
    const __int128 nanos = duration_nanos(*right.get_if<ir::Duration>());
    if (nanos % nanos_per_day != 0) {
      return std::unexpected(
          Error::evaluation(fmt::format("date {} duration needs a whole number of days", arith_op_name(op))));
    }
    if (op != ArithOp::add && op != ArithOp::sub) return std::unexpected(not_defined_error(op, left, right));
    const __int128 days = nanos / nanos_per_day;
    return date_plus_days(*left.get_if<ir::Date>(), op == ArithOp::add ? days : -days);
  }
  if (l == ValueKind::date_time_offset && r == ValueKind::date_time_offset) {
    if (op != ArithOp::sub) return std::unexpected(not_defined_error(op, left, right));
    return duration_result(instant_nanos(*left.get_if<ir::DateTimeOffset>()) -
                           instant_nanos(*right.get_if<ir::DateTimeOffset>()));
  }
  if (l == ValueKind::date_time_offset && r == ValueKind::duration) {
    if (op != ArithOp::add && op != ArithOp::sub) return std::unexpected(not_defined_error(op, left, right));
    const __int128 nanos = duration_nanos(*right.get_if<ir::Duration>());
    return date_time_plus(*left.get_if<ir::DateTimeOffset>(), op == ArithOp::add ? nanos : -nanos);
  }
  if (l == ValueKind::duration && r == ValueKind::duration) {
    if (op != ArithOp::add && op != ArithOp::sub) return std::unexpected(not_defined_error(op, left, right));
    const __int128 a = duration_nanos(*left.get_if<ir::Duration>());
    const __int128 b = duration_nanos(*right.get_if<ir::Duration>());
    auto out = duration_from_nanos(op == ArithOp::add ? a + b : a - b);
    if (!out) return std::unexpected(overflow_error("duration"));
    return duration_value(*out);
  }
  if (l == ValueKind::duration && is_number(r)) {
    if (op != ArithOp::mul && op != ArithOp::div && op != ArithOp::div_by) {
      return std::unexpected(Error::evaluation(
          fmt::format("{} is not defined for duration and {}", arith_op_name(op), type_text(right))));
    }
    return scale_duration(op, *left.get_if<ir::Duration>(), right);
  }
  if (is_number(l) && r == ValueKind::duration) {
    if (op != ArithOp::mul) return std::unexpected(not_defined_error(op, left, right));
    return scale_duration(op, *right.get_if<ir::Duration>(), left);
  }
  return std::unexpected(not_defined_error(op, left, right));
}

Result<Value> negate_value(const Value& value) {
  switch (value.kind()) {
    case ValueKind::null: return Value::null();
    case ValueKind::int64: {
      const std::int64_t number = *value.get_if<std::int64_t>();
      if (number == std::numeric_limits<std::int64_t>::min()) return std::unexpected(overflow_error("int64"));
      return Value::int64(-number);
    }
    case ValueKind::decimal: {
      ir::Decimal decimal = *value.get_if<ir::Decimal>();
      decimal.negative = !decimal.negative && decimal.mantissa != 0;
      return Value::decimal(decimal);
    }
    case ValueKind::double_: return Value::double_(-*value.get_if<double>());
    case ValueKind::duration: return duration_result(-duration_nanos(*value.get_if<ir::Duration>()));
    default: break;
  }
  return std::unexpected(Error::evaluation(fmt::format("negation is not defined for {}", type_text(value))));
}

}  // namespace vorel::residual
