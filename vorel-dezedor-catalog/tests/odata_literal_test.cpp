#include <vorel/catalog/odata_literal.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::catalog {
namespace {

TEST(ODataLiteral, ReadsDates) {
  EXPECT_EQ(read_date_literal("1970-01-02"), ir::Date{1});
  EXPECT_EQ(read_date_literal("2024-02-29"), ir::Date{std::int32_t(ir::days_from_civil({2024, 2, 29}))});
  EXPECT_EQ(read_date_literal("-0001-01-01"), ir::Date{std::int32_t(ir::days_from_civil({-1, 1, 1}))});
  EXPECT_EQ(read_date_literal("12024-01-01"), ir::Date{std::int32_t(ir::days_from_civil({12024, 1, 1}))});
  for (const std::string_view bad : {"2023-02-29", "024-01-01", "02024-01-01", "2024-1-01", "2024-13-01", "2024-05-01T00:00Z", ""}) {
    EXPECT_EQ(read_date_literal(bad), std::nullopt) << bad;
  }
}

TEST(ODataLiteral, ReadsTimesWithoutRounding) {
  EXPECT_EQ(read_time_of_day_literal("10:15"), (ir::TimeOfDay{36900, 0}));
  EXPECT_EQ(read_time_of_day_literal("10:15:30.125"), (ir::TimeOfDay{36930, 125000000}));
  EXPECT_EQ(read_time_of_day_literal("23:59:59.999999999000"), (ir::TimeOfDay{86399, 999999999}));
  for (const std::string_view bad : {"24:00", "10:60", "10:15:60", "10:15:30.", "10:15:30.1234567891", "1:15", "10:15:30Z"}) {
    EXPECT_EQ(read_time_of_day_literal(bad), std::nullopt) << bad;
  }
}

TEST(ODataLiteral, ReadsDateTimesAsUtcInstantsWithTheirOffset) {
  const auto value = read_date_time_offset_literal("2024-05-01T01:15:30+02:00");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->offset_seconds, 7200);
  EXPECT_EQ(value->date, ir::Date{std::int32_t(ir::days_from_civil({2024, 4, 30}))});
  EXPECT_EQ(value->time.seconds, 23 * 3600 + 15 * 60 + 30u);
  EXPECT_TRUE(read_date_time_offset_literal("2024-05-01T10:15Z").has_value());
  for (const std::string_view bad : {"2024-05-01T10:15:30", "2024-05-01T10:15:30+2:00", "2024-05-01 10:15:30Z", "2024-05-01"}) {
    EXPECT_EQ(read_date_time_offset_literal(bad), std::nullopt) << bad;
  }
}

TEST(ODataLiteral, ReadsGuidsDurationsAndBinary) {
  const auto guid = read_guid_literal("0123ABCD-89ab-cdef-0123-456789abcdef");
  ASSERT_TRUE(guid.has_value());
  EXPECT_EQ(guid->bytes[1], 0x23);
  EXPECT_EQ(read_guid_literal("0123ABCD-89ab-cdef-0123-456789abcdeg"), std::nullopt);

  EXPECT_EQ(read_duration_literal("P1DT2H30M"), (ir::Duration{86400 + 9000, 0}));
  EXPECT_EQ(read_duration_literal("-PT1.5S"), (ir::Duration{-2, 500000000}));
  EXPECT_EQ(read_duration_literal("PT0S"), (ir::Duration{0, 0}));
  for (const std::string_view bad : {"P", "PT", "P1H", "PT1D", "P-1D", "PT1.S", "duration'P1D'"}) {
    EXPECT_EQ(read_duration_literal(bad), std::nullopt) << bad;
  }

  EXPECT_EQ(read_binary_literal("Zm8"), "fo");
  EXPECT_EQ(read_binary_literal("Zm8="), "fo");
  EXPECT_EQ(read_binary_literal("Zg=="), "f");
  EXPECT_EQ(read_binary_literal("Zm9v="), std::nullopt);
  EXPECT_EQ(read_binary_literal("Zm+v"), std::nullopt);
}

}  // namespace
}  // namespace vorel::catalog
