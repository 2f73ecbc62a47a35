#include <vorel/ir/decimal.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace vorel::ir {
namespace {

Decimal dec(std::string_view text) {
  auto value = decimal_from_str(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal{});
}

TEST(DecimalText, ReadsAndWritesAtItsOwnScale) {
  struct Case { std::string_view text; std::string_view written; std::uint8_t scale; };
  constexpr Case cases[] = {
      {"1.50", "1.50", 2}, {"0.5", "0.5", 1}, {"-0.05", "-0.05", 2}, {"007", "7", 0},
      {"79228162514264337593543950335", "79228162514264337593543950335", 0},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
      // Digits beyond scale 28 round half away from zero.
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002", 28},
  };
  for (const auto& [text, written, scale] : cases) {
    SCOPED_TRACE(text);
    const Decimal value = dec(text);
    EXPECT_EQ(value.scale, scale);
    EXPECT_EQ(decimal_text(value), written);
  }
}

TEST(DecimalText, RejectsBadSyntax) {
  for (std::string_view text : {"+1", "1.", ".5", "1e5", " 1", "1 ", "-", "1.2.3", "--1", "79228162514264337593543950336"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decimal_from_str(text).has_value());
  }
  EXPECT_EQ(decimal_from_str("").error().message, "Invalid decimal: empty");
}

TEST(DivideToScale, RoundsByEveryMode) {
  struct Case { std::string_view a, b; std::uint32_t scale; RoundingMode mode; std::string_view expected; };
  using enum RoundingMode;
  constexpr Case cases[] = {
      {"1", "8", 2, half_even, "0.12"}, {"1", "8", 2, half_up, "0.13"}, {"1", "8", 2, half_down, "0.12"},
      {"1", "8", 2, down, "0.12"}, {"1", "8", 2, up, "0.13"}, {"1", "8", 2, floor, "0.12"},
      {"1", "8", 2, ceiling, "0.13"},
      {"-1", "8", 2, half_even, "-0.12"}, {"-1", "8", 2, half_up, "-0.13"}, {"-1", "8", 2, half_down, "-0.12"},
      {"-1", "8", 2, down, "-0.12"}, {"-1", "8", 2, up, "-0.13"}, {"-1", "8", 2, floor, "-0.13"},
      {"-1", "8", 2, ceiling, "-0.12"},
      {"0.375", "1", 2, half_even, "0.38"}, {"0.125", "1", 2, half_even, "0.12"},
      {"2", "3", 0, half_up, "1"}, {"2", "3", 0, down, "0"},
      {"0", "-5", 3, half_even, "0.000"}, {"-1", "8", 0, floor, "-1"}, {"1", "-3", 4, half_up, "-0.3333"},
      {"10.00", "0.4", 1, half_even, "25.0"},
      // Dividend scale above the requested one (k < 0).
      {"1.2345", "1", 2, half_up, "1.23"}, {"1.2355", "1", 2, half_even, "1.24"},
      // A divisor whose scaling overflows 128 bits: far below half a unit.
      {"0.0000000000000000000000000001", "79228162514264337593543950335", 0, down, "0"},
      {"0.0000000000000000000000000001", "79228162514264337593543950335", 0, up, "1"},
      {"-0.0000000000000000000000000001", "79228162514264337593543950335", 0, floor, "-1"},
      {"-0.0000000000000000000000000001", "79228162514264337593543950335", 0, ceiling, "0"},
  };
  for (const auto& [a, b, scale, mode, expected] : cases) {
    SCOPED_TRACE(testing::Message() << a << " / " << b << " scale " << scale << " mode " << int(mode));
    const auto result = divide_to_scale(dec(a), dec(b), scale, mode);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(decimal_text(*result), expected);
    EXPECT_EQ(result->scale, scale);
  }
}

TEST(DivideToScale, ReportsErrorsInOrder) {
  EXPECT_EQ(divide_to_scale(dec("1"), dec("0"), 29, RoundingMode::down).error(), DecimalOpError::scale_out_of_range);
  EXPECT_EQ(divide_to_scale(dec("1"), dec("0.00"), 2, RoundingMode::down).error(), DecimalOpError::division_by_zero);
  EXPECT_EQ(divide_to_scale(dec("79228162514264337593543950335"), dec("1"), 1, RoundingMode::down).error(),
            DecimalOpError::overflow);
  // The rounded quotient reaches 2^96.
  EXPECT_EQ(divide_to_scale(dec("79228162514264337593543950335.5"), dec("1"), 0, RoundingMode::up).error(),
            DecimalOpError::overflow);
}

TEST(MultiplyExact, KeepsScalesAndRefusesWhatItCannotHold) {
  struct Case { std::string_view a, b; std::string_view expected; };  // "" means no result
  constexpr Case cases[] = {
      {"1.5", "2.00", "3.000"}, {"-1.5", "2", "-3.0"}, {"-0.0", "5", "0.0"}, {"0", "-3", "0"},
      {"0.000000000000001", "0.000000000000001", ""},  // scale 30
      {"79228162514264337593543950335", "2", ""},
      {"79228162514264337593543950335", "79228162514264337593543950335", ""},  // beyond 128 bits
      {"39614081257132168796771975167", "2", "79228162514264337593543950334"},
  };
  for (const auto& [a, b, expected] : cases) {
    SCOPED_TRACE(testing::Message() << a << " * " << b);
    const auto product = multiply_exact(dec(a), dec(b));
    if (expected.empty()) {
      EXPECT_FALSE(product.has_value());
    } else {
      ASSERT_TRUE(product.has_value());
      EXPECT_EQ(decimal_text(*product), expected);
    }
  }
}

TEST(FitDecimalExact, NeverRounds) {
  using Kind = DecimalFitError::Kind;
  struct Case {
    std::string_view value; std::optional<std::uint32_t> precision, scale;
    std::string_view expected;  // "" means an error
    Kind kind = Kind::scale; std::int64_t payload = 0;
  };
  const Case cases[] = {
      {"1.50", {}, 1, "1.5"}, {"1.5", {}, 3, "1.500"}, {"1.55", {}, 1, "", Kind::scale, 1},
      {"12.5", 3, 2, "", Kind::precision, 1}, {"1.5", {}, 0, "", Kind::scale, 0}, {"7", 1, {}, "7"},
      {"123.45", 5, 2, "123.45"}, {"1.5", {}, 30, "1.5"}, {"-2.10", 3, 1, "-2.1"},
      // A zero fits every precision, decimal(p,p) included.
      {"0", 2, 2, "0.00"}, {"0", 0, {}, "0"}, {"0.05", 2, 2, "0.05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto result = fit_decimal_exact(dec(c.value), c.precision, c.scale);
    if (c.expected.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, c.kind);
      EXPECT_EQ(c.kind == Kind::scale ? std::int64_t(result.error().scale) : result.error().integer_digits, c.payload);
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(decimal_text(*result), c.expected);
    }
  }
}

}  // namespace
}  // namespace vorel::ir
