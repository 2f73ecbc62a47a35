#include <vorel/definitions/number_text.hpp>

#include <gtest/gtest.h>

namespace vorel::definitions {
namespace {

TEST(DoubleNumberText, PlainBetweenTheExponentBoundsAndSignedExponentOutside) {
  const std::pair<double, std::string_view> cases[] = {
      {1000.0, "1000.0"},  {1.5, "1.5"},         {1e-5, "0.00001"},   {0.001, "0.001"},  {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},     {1.5e-7, "1.5e-7"},   {1e20, "1e+20"},     {-2.5, "-2.5"},    {123.456, "123.456"},
      {1e-6, "1e-6"},      {0.1, "0.1"},         {-1e300, "-1e+300"}, {10.0, "10.0"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(double_number_text(value), expected);
  }
}

}  // namespace
}  // namespace vorel::definitions
