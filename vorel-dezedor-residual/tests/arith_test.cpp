#include <vorel/residual/arith.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::residual {
namespace {

using ir::ArithOp;
using ir::Value;
using Storage = Value::Storage;

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

Value i(std::int64_t v) { return Value::int64(v); }
Value u(ir::UInt128 v) { return Value::uint128(v); }
Value f(double v) { return Value::double_(v); }
Value dec(std::string_view text) { return Value::decimal(*ir::decimal_from_str(text)); }
Value date(std::int64_t y, unsigned m, unsigned d) {
  return Value(Storage(ir::Date{std::int32_t(ir::days_from_civil({y, m, d}))}));
}
Value dur(std::int64_t seconds, std::uint32_t nanos = 0) { return Value(Storage(ir::Duration{seconds, nanos})); }
Value dto(std::int64_t y, unsigned m, unsigned d, std::uint32_t second_of_day, std::int32_t offset) {
  return Value(Storage(ir::DateTimeOffset{ir::Date{std::int32_t(ir::days_from_civil({y, m, d}))},
                                          ir::TimeOfDay{second_of_day, 0}, offset}));
}

struct Case {
  ArithOp op;
  Value left, right;
  std::optional<Value> expected;  // or the error text
  std::string_view error = {};
};

void run(const Case& c) {
  SCOPED_TRACE(std::string(arith_op_name(c.op)) + " " + c.left.text() + " " + c.right.text());
  auto result = arith_values(c.op, c.left, c.right);
  if (c.expected) {
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(*result, *c.expected) << result->text();
  } else {
    ASSERT_FALSE(result.has_value()) << result->text();
    EXPECT_EQ(result.error().code(), ErrorCode::evaluation);
    EXPECT_EQ(result.error().message().view(), c.error);
  }
}

TEST(Arith, IntegersAndNulls) {
  const Case cases[] = {
      {ArithOp::add, Value::null(), Value::string("x"), Value::null()},
      {ArithOp::div_by, Value::string("x"), Value::null(), Value::null()},
      {ArithOp::add, i(int64_max), i(1), {}, "int64 overflow"},
      {ArithOp::sub, i(int64_min), i(1), {}, "int64 overflow"},
      {ArithOp::mul, i(int64_max), i(2), {}, "int64 overflow"},
      {ArithOp::div, i(int64_min), i(-1), {}, "int64 overflow"},
      {ArithOp::mod, i(int64_min), i(-1), {}, "int64 overflow"},
      {ArithOp::div, i(7), i(2), i(3)},
      {ArithOp::div, i(-7), i(2), i(-3)},
      {ArithOp::mod, i(-7), i(2), i(-1)},
      {ArithOp::mod, i(7), i(-2), i(1)},
      {ArithOp::div_by, i(7), i(2), f(3.5)},
      {ArithOp::div, i(1), i(0), {}, "division by zero"},
      {ArithOp::mod, i(1), i(0), {}, "division by zero"},
      {ArithOp::add, Value::string("a"), i(1), {}, "Add is not defined for string and int64"},
      {ArithOp::add, Value::boolean(true), Value::boolean(true), {}, "Add is not defined for boolean and boolean"},
  };
  for (const auto& c : cases) run(c);
}

TEST(Arith, DoublesAndDecimals) {
  const Case cases[] = {
      {ArithOp::div_by, i(1), i(0), f(std::numeric_limits<double>::infinity())},
      {ArithOp::div, f(1.5), i(0), {}, "division by zero"},
      {ArithOp::mod, f(1.5), f(-0.0), {}, "division by zero"},
      {ArithOp::mul, f(1e308), f(10), {}, "double overflow"},
      {ArithOp::add, f(std::numeric_limits<double>::infinity()), f(1), f(std::numeric_limits<double>::infinity())},
      {ArithOp::mod, f(-7.5), f(2), f(-1.5)},
      {ArithOp::add, i(1), f(0.5), f(1.5)},
      {ArithOp::add, dec("1.5"), i(2), dec("3.5")},
      {ArithOp::sub, dec("1.50"), dec("2"), dec("-0.50")},
      {ArithOp::mul, dec("1.5"), dec("1.5"), dec("2.25")},
      {ArithOp::div, dec("1"), dec("4"), dec("0.25")},
      {ArithOp::div, i(6), dec("2"), dec("3")},
      {ArithOp::div, dec("1"), dec("3"), dec("0.3333333333333333333333333333")},
      {ArithOp::mod, dec("-7.5"), i(2), dec("-1.5")},
      {ArithOp::div, dec("1"), dec("0.00"), {}, "division by zero"},
      {ArithOp::mod, dec("1"), dec("0"), {}, "division by zero"},
      {ArithOp::mul, dec("79228162514264337593543950335"), i(2), {}, "decimal overflow"},
      {ArithOp::add, dec("79228162514264337593543950335"), i(1), {}, "decimal overflow"},
      {ArithOp::mul, dec("0.0000000000000001"), dec("0.0000000000000001"), dec("0.0000000000000000000000000000")},
      {ArithOp::div_by, dec("1"), dec("0"), f(std::numeric_limits<double>::infinity())},
      {ArithOp::add, dec("1.5"), f(1), f(2.5)},
  };
  for (const auto& c : cases) run(c);
  auto nan = arith_values(ArithOp::add, f(std::nan("")), f(1));
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan->get_if<double>()));
}

TEST(Arith, WideUnsigned) {
  const ir::UInt128 max = ~ir::UInt128(0);
  const Case cases[] = {
      {ArithOp::sub, u(5), i(7), {}, "uint128 overflow"},
      {ArithOp::sub, u(5), i(-7), u(12)},
      {ArithOp::mul, u(0), i(-3), u(0)},
      {ArithOp::add, u(max), u(1), {}, "uint128 overflow"},
      {ArithOp::add, i(-3), u(5), u(2)},
      {ArithOp::mul, u(max), u(2), {}, "uint128 overflow"},
      {ArithOp::div, u(7), i(-1), {}, "uint128 overflow"},
      {ArithOp::div, u(0), i(-1), u(0)},
      {ArithOp::mod, i(-7), u(2), {}, "uint128 overflow"},
      {ArithOp::mod, u(7), i(-2), u(1)},
      {ArithOp::div, u(7), u(0), {}, "division by zero"},
      {ArithOp::div_by, u(7), i(2), {}, "DivBy is not defined for uint128 and int64"},
      {ArithOp::add, u(1), dec("1"), {}, "Add is not defined for uint128 and decimal"},
      {ArithOp::add, f(1), u(1), {}, "Add is not defined for double and uint128"},
  };
  for (const auto& c : cases) run(c);
}

TEST(Arith, DatesDateTimesAndDurations) {
  const Case cases[] = {
      {ArithOp::sub, date(2024, 3, 1), date(2024, 2, 1), dur(29 * 86400)},
      {ArithOp::sub, date(2024, 2, 1), date(2024, 3, 1), dur(-29 * 86400)},
      {ArithOp::add, date(2024, 3, 1), date(2024, 2, 1), {}, "Add is not defined for date and date"},
      {ArithOp::add, date(2024, 1, 1), dur(36 * 3600), {}, "date Add duration needs a whole number of days"},
      {ArithOp::mul, date(2024, 1, 1), dur(36 * 3600), {}, "date Mul duration needs a whole number of days"},
      {ArithOp::add, date(2024, 1, 1), dur(48 * 3600), date(2024, 1, 3)},
      {ArithOp::sub, date(2024, 1, 1), dur(48 * 3600), date(2023, 12, 30)},
      {ArithOp::mul, date(2024, 1, 1), dur(48 * 3600), {}, "Mul is not defined for date and duration"},
      {ArithOp::add, date(262143, 12, 31), dur(86400), {}, "date out of range"},
      {ArithOp::add, date(2024, 1, 1), dur(int64_max / 1000 / 86400 * 86400), {}, "date out of range"},
      {ArithOp::add, dur(1), date(2024, 1, 1), {}, "Add is not defined for duration and date"},
      {ArithOp::sub, dto(2024, 1, 2, 0, 3600), dto(2024, 1, 1, 3600, 0), dur(86400 - 3600)},
      {ArithOp::add, dto(2024, 1, 31, 23 * 3600, 3600), dur(7200), dto(2024, 2, 1, 3600, 3600)},
      {ArithOp::add, dto(262143, 12, 31, 86399, 0), dur(1), {}, "date-time out of range"},
      {ArithOp::mul, dto(2024, 1, 1, 0, 0), dur(1), {}, "Mul is not defined for datetimeoffset and duration"},
      {ArithOp::add, dur(1, 500000000), dur(0, 600000000), dur(2, 100000000)},
      {ArithOp::sub, dur(0), dur(0, 1), dur(-1, 999999999)},
      {ArithOp::add, dur(6'000'000'000'000'000), dur(6'000'000'000'000'000), {}, "duration overflow"},
      {ArithOp::mul, dur(1), dur(1), {}, "Mul is not defined for duration and duration"},
      {ArithOp::div, dur(1), i(3), dur(0, 333333333)},
      {ArithOp::div, dur(1), i(2000000000), dur(0, 1)},
      {ArithOp::div_by, dur(-1), i(2000000000), dur(-1, 999999999)},
      {ArithOp::div, dur(1), i(0), {}, "division by zero"},
      {ArithOp::mul, dur(2), i(3), dur(6)},
      {ArithOp::mul, i(3), dur(2), dur(6)},
      {ArithOp::mul, dec("1.5"), dur(1), dur(1, 500000000)},
      {ArithOp::div, dur(1), dec("3"), dur(0, 333333333)},
      {ArithOp::div, dur(1), dec("0"), {}, "division by zero"},
      {ArithOp::mul, dur(1), f(0.5), dur(0, 500000000)},
      {ArithOp::mul, dur(1), f(std::nan("")), {}, "duration out of range"},
      {ArithOp::div, dur(1), f(0.0), {}, "division by zero"},
      {ArithOp::mul, dur(int64_max / 1000), i(2), {}, "duration out of range"},
      {ArithOp::mod, dur(1), i(2), {}, "Mod is not defined for duration and int64"},
      {ArithOp::add, dur(1), f(2), {}, "Add is not defined for duration and double"},
      {ArithOp::div, i(2), dur(1), {}, "Div is not defined for int64 and duration"},
      {ArithOp::add, Value(Storage(ir::TimeOfDay{1, 0})), dur(1), {}, "Add is not defined for timeofday and duration"},
  };
  for (const auto& c : cases) run(c);
}

TEST(Arith, DateTimePlusDurationKeepsTheLeftOffset) {
  auto result = arith_values(ArithOp::add, dto(2024, 1, 1, 0, -18000), dur(60));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->get_if<ir::DateTimeOffset>()->offset_seconds, -18000);
}

TEST(Negate, TypesAndOverflow) {
  struct NegCase {
    Value input;
    std::optional<Value> expected;
    std::string_view error = {};
  };
  const NegCase cases[] = {
      {Value::null(), Value::null()},
      {i(5), i(-5)},
      {i(int64_min), {}, "int64 overflow"},
      {dec("1.5"), dec("-1.5")},
      {dec("0.0"), dec("0.0")},
      {f(0.0), f(-0.0)},
      {dur(1, 500000000), dur(-2, 500000000)},
      {u(1), {}, "negation is not defined for uint128"},
      {Value::string("a"), {}, "negation is not defined for string"},
      {date(2024, 1, 1), {}, "negation is not defined for date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.text());
    auto result = negate_value(c.input);
    if (c.expected) {
      ASSERT_TRUE(result.has_value()) << result.error().text();
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message().view(), c.error);
    }
  }
  auto negated_zero = negate_value(f(0.0));
  EXPECT_TRUE(std::signbit(*negated_zero->get_if<double>()));
}

TEST(DurationFromNanos, FloorsSecondsAndChecksTheRange) {
  EXPECT_EQ(duration_from_nanos(-1'500'000'000).value(), (ir::Duration{-2, 500000000}));
  const __int128 max = __int128(int64_max) * 1'000'000;
  EXPECT_TRUE(duration_from_nanos(max).has_value());
  EXPECT_TRUE(duration_from_nanos(-max).has_value());
  EXPECT_EQ(duration_from_nanos(max + 1).error().message().view(), "duration out of range");
}

}  // namespace
}  // namespace vorel::residual
