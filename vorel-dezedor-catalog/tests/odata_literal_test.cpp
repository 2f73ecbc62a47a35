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

// The query-text readers name the field at fault; the canonical readers above refuse what these
// accept beyond the canonical form.
struct Fault {
  std::string_view text;
  LiteralRead<bool> (*read)(std::string_view);
  std::size_t offset;
  std::string_view message;
};

template <auto reader>
LiteralRead<bool> just_fault(std::string_view text) {
  auto value = reader(text);
  if (!value) return std::unexpected(value.error());
  return true;
}

TEST(ODataLiteral, QueryTextReadersNameTheFieldAtFault) {
  const Fault faults[] = {
      {"2024-13-01", just_fault<parse_date_text>, 5, "month must be 01 to 12"},
      {"2024-02-30", just_fault<parse_date_text>, 8, "day does not exist in that month"},
      {"99999999999-01-01", just_fault<parse_date_text>, 0, "year is out of range"},
      {"2024-1-01", just_fault<parse_date_text>, 0, "malformed date"},
      {"10:15:3", just_fault<parse_time_of_day_text>, 0, "malformed time of day"},
      {"10:15:30.", just_fault<parse_time_of_day_text>, 0, "malformed time of day"},
      {"2024-05-01T10:15:30+02:60", just_fault<parse_date_time_offset_text>, 19, "invalid UTC offset"},
      {"2024-05-01T10:15", just_fault<parse_date_time_offset_text>, 11, "invalid UTC offset"},
      {"2024-05-01T10:61Z", just_fault<parse_date_time_offset_text>, 14, "minute must be 00 to 59"},
      {"0123ABCD-89ab-cdef-0123-456789abcdeg", just_fault<parse_guid_text>, 35, "expected a hexadecimal digit"},
      {"0123ABCD", just_fault<parse_guid_text>, 8, "a guid has five groups"},
      {"P1DT2H1D", just_fault<parse_duration_text>, 7, "unexpected duration unit"},
      {"Zm9v=", just_fault<parse_binary_text>, 4, "wrong padding"},
  };
  for (const auto& [text, read, offset, message] : faults) {
    SCOPED_TRACE(text);
    const auto result = read(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().offset, offset);
    EXPECT_EQ(result.error().message, message);
  }
  EXPECT_EQ(parse_time_of_day_text("10:15:60"), (ir::TimeOfDay{36959, 1000000000}));
  EXPECT_EQ(read_time_of_day_literal("10:15:60"), std::nullopt);
  EXPECT_TRUE(parse_date_time_offset_text("2024-05-01t10:15z").has_value());
  EXPECT_EQ(read_date_time_offset_literal("2024-05-01t10:15z"), std::nullopt);
  EXPECT_EQ(parse_date_text("02024-01-01").value(), read_date_literal("2024-01-01").value());
  EXPECT_EQ(parse_duration_text("PT"), (ir::Duration{0, 0}));
  EXPECT_EQ(read_duration_literal("+P1D"), (ir::Duration{86400, 0}));
}

}  // namespace
}  // namespace vorel::catalog
