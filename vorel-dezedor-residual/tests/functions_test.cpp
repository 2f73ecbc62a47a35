#include <vorel/residual/functions.hpp>

#include <cmath>

#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::residual {
namespace {

using F = ir::Function;
using ir::Value;
using Storage = Value::Storage;

constexpr std::uint8_t cs = 0, ascii_ci = 1, none = 255;

Value s(std::string_view text) { return Value::string(text); }
Value i(std::int64_t v) { return Value::int64(v); }
Value f(double v) { return Value::double_(v); }
Value dec(std::string_view text) { return Value::decimal(*ir::decimal_from_str(text)); }
Value ints(std::vector<Value> items) {
  return Value(Storage(*ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::int64), std::move(items))));
}
Value texts(std::vector<Value> items) {
  return Value(Storage(*ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::string), std::move(items))));
}
std::int32_t days(std::int64_t y, unsigned m, unsigned d) { return std::int32_t(ir::days_from_civil({y, m, d})); }
Value date(std::int64_t y, unsigned m, unsigned d) { return Value(Storage(ir::Date{days(y, m, d)})); }
Value time(std::uint32_t second, std::uint32_t nanos = 0) { return Value(Storage(ir::TimeOfDay{second, nanos})); }
Value dto(std::int64_t y, unsigned m, unsigned d, std::uint32_t second, std::int32_t offset, std::uint32_t nanos = 0) {
  return Value(Storage(ir::DateTimeOffset{ir::Date{days(y, m, d)}, ir::TimeOfDay{second, nanos}, offset}));
}
Value dur(std::int64_t seconds, std::uint32_t nanos = 0) { return Value(Storage(ir::Duration{seconds, nanos})); }
Value flags(std::int64_t v) { return Value::enumeration(ir::SharedText("Flags"), v); }

const ir::DateTimeOffset the_now{ir::Date{days(2024, 5, 6)}, ir::TimeOfDay{3600, 0}, 0};

struct Case {
  F function;
  std::vector<Value> args;
  std::uint8_t collation;
  std::optional<Value> expected;
  std::string_view error = {};
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string trace(ir::function_name(c.function));
    for (const auto& arg : c.args) trace += " " + arg.text();
    SCOPED_TRACE(trace);
    auto result = call_function(c.function, c.args, c.collation, the_now);
    if (c.expected) {
      ASSERT_TRUE(result.has_value()) << result.error().text();
      EXPECT_EQ(*result, *c.expected) << result->text();
    } else {
      ASSERT_FALSE(result.has_value()) << result->text();
      EXPECT_EQ(result.error().code(), ErrorCode::evaluation);
      EXPECT_EQ(result.error().message().view(), c.error);
    }
  }
}

TEST(CallFunction, Strings) {
  run({
      {F::concat, {s("ab"), Value::null()}, cs, Value::null()},
      {F::length, {Value::null()}, cs, Value::null()},
      {F::concat, {s("ab"), s("cd")}, none, s("abcd")},
      {F::concat, {s("ab"), i(1)}, cs, {}, "`concat` is not defined for (string, int64)"},
      {F::contains, {s("Hello"), s("LL")}, cs, Value::boolean(false)},
      {F::contains, {s("Hello"), s("LL")}, ascii_ci, Value::boolean(true)},
      {F::contains, {s("Hello"), s("")}, cs, Value::boolean(true)},
      {F::contains, {s("Hello"), s("l")}, none, {}, "`contains` on strings without a collation reached the executor"},
      {F::indexof, {s("abcabc"), s("ca")}, cs, i(2)},
      {F::indexof, {s("abc"), s("x")}, cs, i(-1)},
      {F::indexof, {s("abc"), s("")}, cs, i(0)},
      {F::indexof, {s("abc"), s("b")}, none, {}, "`indexof` on strings without a collation reached the executor"},
      {F::startswith, {s("ab"), s("abc")}, cs, Value::boolean(false)},
      {F::startswith, {s("Abc"), s("a")}, ascii_ci, Value::boolean(true)},
      {F::endswith, {s("abc"), s("bc")}, cs, Value::boolean(true)},
      {F::endswith, {s("abc"), s("c")}, none, {}, "`endswith` on strings without a collation reached the executor"},
      {F::length, {s("héllo")}, none, i(5)},
      {F::substring, {s("hello"), i(1), i(3)}, none, s("ell")},
      {F::substring, {s("hello"), i(10)}, none, s("")},
      {F::substring, {s("héllo"), i(1)}, none, s("éllo")},
      {F::substring, {s("hello"), i(-1)}, none, {}, "substring with a negative start"},
      {F::substring, {s("hello"), i(1), i(-2)}, none, {}, "substring with a negative length"},
      {F::substring, {s("hello"), s("1")}, none, {}, "substring start is string"},
      {F::substring, {s("hello"), i(0), f(1)}, none, {}, "substring length is double"},
      {F::toupper, {s("straße")}, none, s("STRASSE")},
      {F::tolower, {s("ΟΔΟΣ")}, none, s("οδος")},
      {F::trim, {s("\u3000\t a b \t\u3000")}, none, s("a b")},
      {F::trim, {s("\u200b a")}, none, s("\u200b a")},
      {F::trim, {i(1)}, none, {}, "`trim` is not defined for (int64)"},
  });
}

TEST(CallFunction, Collections) {
  run({
      {F::concat, {ints({i(1)}), texts({s("a")})}, cs, {}, "collection element 1 is string, expected int64"},
      {F::concat, {ints({i(1)}), ints({Value::null(), i(2)})}, cs, ints({i(1), Value::null(), i(2)})},
      {F::contains, {ints({i(1), i(2), i(3)}), ints({i(2), i(3)})}, cs, Value::boolean(true)},
      {F::contains, {ints({i(1), i(2), i(3)}), ints({i(1), i(3)})}, cs, Value::boolean(false)},
      {F::contains, {ints({i(1), Value::null()}), ints({Value::null()})}, cs, Value::boolean(true)},
      {F::contains, {texts({s("A")}), texts({s("a")})}, ascii_ci, Value::boolean(true)},
      {F::contains, {texts({s("A")}), texts({s("a")})}, none, {}, "a string comparison without a collation reached the executor"},
      {F::indexof, {ints({i(1), i(2), i(3)}), ints({i(3)})}, cs, i(2)},
      {F::indexof, {ints({i(1)}), ints({i(3)})}, cs, i(-1)},
      {F::startswith, {ints({i(1)}), ints({i(1), i(2)})}, cs, Value::boolean(false)},
      {F::startswith, {ints({i(1), i(2)}), ints({i(1)})}, cs, Value::boolean(true)},
      {F::endswith, {ints({i(1), i(2)}), ints({i(2)})}, cs, Value::boolean(true)},
      {F::endswith, {ints({i(1), i(2)}), ints({i(1)})}, cs, Value::boolean(false)},
      {F::hassubset, {ints({i(1), i(2)}), ints({i(2), i(2), i(1)})}, cs, Value::boolean(true)},
      {F::hassubset, {ints({}), ints({})}, cs, Value::boolean(true)},
      {F::hassubset, {ints({}), ints({i(1)})}, cs, Value::boolean(false)},
      {F::hassubset, {ints({i(1)}), ints({i(1), i(4)})}, cs, Value::boolean(false)},
      {F::hassubsequence, {ints({i(1), i(2), i(3)}), ints({i(1), i(3)})}, cs, Value::boolean(true)},
      {F::hassubsequence, {ints({i(1), i(2), i(3)}), ints({i(3), i(1)})}, cs, Value::boolean(false)},
      {F::hassubsequence, {ints({i(1)}), ints({})}, cs, Value::boolean(true)},
      {F::length, {ints({i(1), Value::null()})}, cs, i(2)},
      {F::substring, {ints({i(1), i(2), i(3)}), i(1), i(1)}, cs, ints({i(2)})},
      {F::substring, {ints({i(1), i(2), i(3)}), i(5)}, cs, ints({})},
      {F::contains, {ints({i(1)}), s("1")}, cs, {}, "`contains` is not defined for (collection<int64>, string)"},
  });
}

TEST(CallFunction, DatesAndTimes) {
  const Value late = dto(2024, 1, 31, 23 * 3600 + 30 * 60, 3600);
  const Value early = dto(2024, 1, 31, 30 * 60, -3600);
  run({
      {F::date, {late}, none, date(2024, 2, 1)},
      {F::day, {late}, none, i(1)},
      {F::month, {late}, none, i(2)},
      {F::year, {late}, none, i(2024)},
      {F::hour, {late}, none, i(0)},
      {F::minute, {late}, none, i(30)},
      {F::totaloffsetminutes, {late}, none, i(60)},
      {F::totaloffsetminutes, {dto(2024, 1, 1, 0, -5430)}, none, i(-90)},
      {F::time, {early}, none, time(23 * 3600 + 30 * 60)},
      {F::date, {early}, none, date(2024, 1, 30)},
      {F::day, {date(2024, 2, 29)}, none, i(29)},
      {F::hour, {time(13 * 3600 + 59)}, none, i(13)},
      {F::second, {time(59, 1'500'000'000)}, none, i(60)},
      {F::fractionalseconds, {time(59, 1'500'000'000)}, none, dec("0.5")},
      {F::fractionalseconds, {time(43200, 250'000'000)}, none, dec("0.25")},
      {F::fractionalseconds, {time(43200)}, none, dec("0")},
      {F::second, {time(61)}, none, i(1)},
      {F::totalseconds, {dur(-2, 500'000'000)}, none, dec("-1.5")},
      {F::totalseconds, {dur(90)}, none, dec("90")},
      {F::now, {}, none, Value(Storage(the_now))},
      {F::mindatetime, {}, none, dto(1, 1, 1, 0, 0)},
      {F::maxdatetime, {}, none, dto(9999, 12, 31, 86399, 0, 999999999)},
      {F::hour, {date(2024, 1, 1)}, none, {}, "`hour` is not defined for (date)"},
      {F::year, {time(1)}, none, {}, "`year` is not defined for (timeofday)"},
  });
}

TEST(CallFunction, RoundingAndFlags) {
  run({
      {F::ceiling, {dec("-1.5")}, none, dec("-1")},
      {F::floor, {dec("-1.5")}, none, dec("-2")},
      {F::round, {dec("-1.5")}, none, dec("-2")},
      {F::round, {dec("2.5")}, none, dec("3")},
      {F::round, {dec("2.4")}, none, dec("2")},
      {F::ceiling, {dec("1.01")}, none, dec("2")},
      {F::floor, {dec("-0.5")}, none, dec("-1")},
      {F::ceiling, {dec("-0.5")}, none, dec("0")},
      {F::round, {dec("-0.4")}, none, dec("0")},
      {F::floor, {i(7)}, none, dec("7")},
      {F::round, {i(-7)}, none, dec("-7")},
      {F::round, {f(2.5)}, none, f(3.0)},
      {F::round, {f(-2.5)}, none, f(-3.0)},
      {F::floor, {f(-2.5)}, none, f(-3.0)},
      {F::has, {flags(5), flags(4)}, none, Value::boolean(true)},
      {F::has, {flags(5), flags(6)}, none, Value::boolean(false)},
      {F::has, {flags(5), flags(0)}, none, Value::boolean(true)},
      {F::has, {flags(5), i(4)}, none, {}, "`has` is not defined for (enum<Flags>, int64)"},
      {F::round, {s("1")}, none, {}, "`round` is not defined for (string)"},
  });
  auto nan = call_function(F::ceiling, std::vector<Value>{f(std::nan(""))}, none, the_now);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan->get_if<double>()));
}

TEST(SecondsFromNanos, DropsTrailingZeros) {
  EXPECT_EQ(seconds_from_nanos(1'500'000'000), (ir::Decimal{15, 1, false}));
  EXPECT_EQ(seconds_from_nanos(2'000'000'000), (ir::Decimal{2, 0, false}));
  EXPECT_EQ(seconds_from_nanos(0), (ir::Decimal{0, 0, false}));
  EXPECT_EQ(seconds_from_nanos(-1), (ir::Decimal{1, 9, true}));
}

}  // namespace
}  // namespace vorel::residual
