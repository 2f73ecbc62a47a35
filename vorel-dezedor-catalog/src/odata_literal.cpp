#include <vorel/catalog/odata_literal.hpp>

#include <cstdint>
#include <limits>

#include <vorel/catalog/base64url.hpp>
#include <vorel/ir/calendar.hpp>

namespace vorel::catalog {
namespace {

constexpr std::int64_t nanos_per_second = 1000000000;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) noexcept {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return !text.empty();
}

unsigned two_digits(std::string_view text) noexcept { return unsigned(text[0] - '0') * 10 + unsigned(text[1] - '0'); }

// Reads a run of digits as a number; nothing when it does not fit.
std::optional<std::int64_t> read_count(std::string_view digits) noexcept {
  if (!all_digits(digits) || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Reads "hh:mm" with hours 00 to 23 and minutes 00 to 59; returns seconds.
std::optional<std::uint32_t> read_hours_minutes(std::string_view text) noexcept {
  if (text.size() != 5 || text[2] != ':' || !all_digits(text.substr(0, 2)) || !all_digits(text.substr(3, 2))) {
    return std::nullopt;
  }
  const unsigned hours = two_digits(text), minutes = two_digits(text.substr(3));
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 3600 + minutes * 60;
}

// Reads 1 to 12 fractional digits into nanoseconds; digits past the ninth must be zero,
// because a value is never rounded.
std::optional<std::uint32_t> read_fraction(std::string_view digits) noexcept {
  if (!all_digits(digits) || digits.size() > 12) return std::nullopt;
  std::uint32_t nanos = 0;
  for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < digits.size() ? unsigned(digits[i] - '0') : 0);
  for (std::size_t i = 9; i < digits.size(); ++i) {
    if (digits[i] != '0') return std::nullopt;
  }
  return nanos;
}

}  // namespace

std::optional<ir::Date> read_date_literal(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash < 4) return std::nullopt;
  const std::string_view year_text = text.substr(0, dash), rest = text.substr(dash + 1);
  // Four digits, or more without a leading zero.
  if (year_text.size() > 4 && year_text[0] == '0') return std::nullopt;
  const auto year = read_count(year_text);
  if (!year || rest.size() != 5 || rest[2] != '-' || !all_digits(rest.substr(0, 2)) || !all_digits(rest.substr(3, 2))) {
    return std::nullopt;
  }
  const ir::CivilDate civil{negative ? -*year : *year, two_digits(rest), two_digits(rest.substr(3))};
  if (civil.month < 1 || civil.month > 12 || civil.day < 1 || civil.day > ir::days_in_month(civil.year, civil.month)) {
    return std::nullopt;
  }
  const std::int64_t days = ir::days_from_civil(civil);
  if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return ir::Date{std::int32_t(days)};
}

std::optional<ir::TimeOfDay> read_time_of_day_literal(std::string_view text) {
  const auto hours_minutes = read_hours_minutes(text.substr(0, 5));
  if (!hours_minutes) return std::nullopt;
  if (text.size() == 5) return ir::TimeOfDay{*hours_minutes, 0};
  if (text.size() < 8 || text[5] != ':' || !all_digits(text.substr(6, 2))) return std::nullopt;
  const unsigned seconds = two_digits(text.substr(6));
  if (seconds > 59) return std::nullopt;
  std::uint32_t nanos = 0;
  if (text.size() > 8) {
    if (text[8] != '.') return std::nullopt;
    const auto fraction = read_fraction(text.substr(9));
    if (!fraction) return std::nullopt;
    nanos = *fraction;
  }
  return ir::TimeOfDay{*hours_minutes + seconds, nanos};
}

std::optional<ir::DateTimeOffset> read_date_time_offset_literal(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto date = read_date_literal(text.substr(0, t));
  if (!date) return std::nullopt;
  const std::string_view rest = text.substr(t + 1);
  std::int32_t offset = 0;
  std::string_view time_text;
  if (rest.ends_with('Z')) {
    time_text = rest.substr(0, rest.size() - 1);
  } else {
    if (rest.size() < 6) return std::nullopt;
    const std::string_view zone = rest.substr(rest.size() - 6);
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    const auto zone_seconds = read_hours_minutes(zone.substr(1));
    if (!zone_seconds) return std::nullopt;
    offset = zone[0] == '-' ? -std::int32_t(*zone_seconds) : std::int32_t(*zone_seconds);
    time_text = rest.substr(0, rest.size() - 6);
  }
  const auto time = read_time_of_day_literal(time_text);
  if (!time) return std::nullopt;
  // The value keeps the UTC instant: local time minus the offset.
  const std::int64_t utc = std::int64_t(date->days) * 86400 + time->seconds - offset;
  const std::int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
  if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return ir::DateTimeOffset{ir::Date{std::int32_t(days)}, ir::TimeOfDay{std::uint32_t(utc - days * 86400), time->nanoseconds},
                            offset};
}

std::optional<ir::Guid> read_guid_literal(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  ir::Guid guid;
  std::size_t byte = 0;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = nibble(text[i]), low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    guid.bytes[byte++] = std::uint8_t(high * 16 + low);
    i += 2;
  }
  return guid;
}

std::optional<ir::Duration> read_duration_literal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!text.starts_with('P') || text.size() == 1) return std::nullopt;
  text.remove_prefix(1);
  __int128 total = 0;  // nanoseconds
  // Reads "digits unit" when the text starts with digits followed by that unit.
  const auto take = [&](char unit, std::int64_t unit_seconds) -> bool {
    std::size_t end = 0;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == 0 || end >= text.size() || text[end] != unit) return true;
    const auto amount = read_count(text.substr(0, end));
    if (!amount) return false;
    total += __int128(*amount) * unit_seconds * nanos_per_second;
    text.remove_prefix(end + 1);
    return true;
  };
  if (!take('D', 86400)) return std::nullopt;
  if (text.starts_with('T')) {
    text.remove_prefix(1);
    const std::size_t before = text.size();
    if (!take('H', 3600) || !take('M', 60)) return std::nullopt;
    if (!text.empty()) {
      if (!text.ends_with('S')) return std::nullopt;
      std::string_view seconds_text = text.substr(0, text.size() - 1);
      std::uint32_t nanos = 0;
      if (const std::size_t dot = seconds_text.find('.'); dot != std::string_view::npos) {
        const auto fraction = read_fraction(seconds_text.substr(dot + 1));
        if (!fraction) return std::nullopt;
        nanos = *fraction;
        seconds_text = seconds_text.substr(0, dot);
      }
      const auto seconds = read_count(seconds_text);
      if (!seconds) return std::nullopt;
      total += __int128(*seconds) * nanos_per_second + nanos;
      text = {};
    }
    if (text.size() == before) return std::nullopt;  // a "T" needs at least one part
  }
  if (!text.empty()) return std::nullopt;
  if (negative) total = -total;
  __int128 seconds = total / nanos_per_second, nanos = total % nanos_per_second;
  if (nanos < 0) {
    nanos += nanos_per_second;
    --seconds;
  }
  if (seconds > std::numeric_limits<std::int64_t>::max() || seconds < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return ir::Duration{std::int64_t(seconds), std::uint32_t(nanos)};
}

std::optional<std::string> read_binary_literal(std::string_view text) {
  // Padding is optional, but only where a last group of two or three characters needs it.
  if (text.ends_with("==")) {
    text.remove_suffix(2);
    if (text.size() % 4 != 2) return std::nullopt;
  } else if (text.ends_with('=')) {
    text.remove_suffix(1);
    if (text.size() % 4 != 3) return std::nullopt;
  }
  return base64url_decode(text);
}

}  // namespace vorel::catalog
