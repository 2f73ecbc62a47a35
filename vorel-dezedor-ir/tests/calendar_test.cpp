#include <vorel/ir/calendar.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

TEST(Calendar, CountsDaysFromTheUnixEpoch) {
  struct Case { CivilDate date; std::int64_t days; };
  const Case cases[] = {
      {{1970, 1, 1}, 0},       {{1969, 12, 31}, -1},     {{2000, 3, 1}, 11017},   {{2024, 2, 29}, 19782},
      {{1, 1, 1}, -719162},    {{0, 12, 31}, -719163},   {{-1, 3, 1}, -719834},   {{9999, 12, 31}, 2932896},
  };
  for (const auto& [date, days] : cases) {
    SCOPED_TRACE(days);
    EXPECT_EQ(days_from_civil(date), days);
    const CivilDate back = civil_from_days(days);
    EXPECT_EQ(back.year, date.year);
    EXPECT_EQ(back.month, date.month);
    EXPECT_EQ(back.day, date.day);
  }
}

TEST(Calendar, RoundTripsEveryDayOverCenturies) {
  std::int64_t previous = days_from_civil(civil_from_days(-800'001));
  for (std::int64_t days = -800'000; days <= 800'000; ++days) {
    const CivilDate date = civil_from_days(days);
    ASSERT_EQ(days_from_civil(date), days);
    ASSERT_GE(date.day, 1u);
    ASSERT_LE(date.day, days_in_month(date.year, date.month));
    ASSERT_EQ(days - previous, 1);
    previous = days;
  }
}

TEST(Calendar, KnowsMonthLengthsAndLeapYears) {
  EXPECT_EQ(days_in_month(2024, 2), 29u);
  EXPECT_EQ(days_in_month(2023, 2), 28u);
  EXPECT_EQ(days_in_month(1900, 2), 28u);
  EXPECT_EQ(days_in_month(2000, 2), 29u);
  EXPECT_EQ(days_in_month(0, 2), 29u);
  EXPECT_EQ(days_in_month(2023, 4), 30u);
  EXPECT_EQ(days_in_month(2023, 12), 31u);
}

}  // namespace
}  // namespace vorel::ir
