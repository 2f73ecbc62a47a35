#include <vorel/config/durations.hpp>

#include <gtest/gtest.h>

namespace vorel::config {
namespace {

TEST(DurationSetting, ReadsAWholeNumberAndOneUnit) {
  struct Case {
    std::string_view text;
    std::optional<ConfigDuration> duration;
    std::string message;  // when refused
  };
  const std::string_view huge_hours = "5124095576030432h";  // its seconds do not fit 64 bits
  const Case cases[] = {
      {"250ms", ConfigDuration{0, 250'000'000}, {}},
      {" 10 s ", ConfigDuration{10, 0}, {}},
      {"2h", ConfigDuration{7200, 0}, {}},
      {"3m", ConfigDuration{180, 0}, {}},
      {"1500ms", ConfigDuration{1, 500'000'000}, {}},
      {"0s", ConfigDuration{0, 0}, {}},
      {"10", std::nullopt, "`10` is not a duration (a whole number and ms, s, m or h)"},
      {"10 sec", std::nullopt, "`10 sec` is not a duration (a whole number and ms, s, m or h)"},
      {"1.5s", std::nullopt, "`1.5s` is not a duration (a whole number and ms, s, m or h)"},
      {"-1s", std::nullopt, "`-1s` is not a duration (a whole number and ms, s, m or h)"},
      {"1h30m", std::nullopt, "`1h30m` is not a duration (a whole number and ms, s, m or h)"},
      {huge_hours, std::nullopt, "`5124095576030432h` is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_duration_setting(c.text);
    if (c.duration) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.duration);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.message);
    }
  }
}

}  // namespace
}  // namespace vorel::config
