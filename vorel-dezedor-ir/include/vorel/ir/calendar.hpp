#pragma once
#include <cstdint>

namespace vorel::ir {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
};

/// Returns the days since 1970-01-01 of a proleptic Gregorian date (negative before it).
[[nodiscard]] std::int64_t days_from_civil(const CivilDate& date) noexcept;
/// Returns the proleptic Gregorian date of a day count since 1970-01-01.
[[nodiscard]] CivilDate civil_from_days(std::int64_t days) noexcept;
/// Returns the number of days of a month of a year.
[[nodiscard]] unsigned days_in_month(std::int64_t year, unsigned month) noexcept;

}  // namespace vorel::ir
