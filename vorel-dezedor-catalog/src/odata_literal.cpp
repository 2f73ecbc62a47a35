#include <vorel/catalog/odata_literal.hpp>

#include <cstdint>
#include <limits>

#include <vorel/catalog/base64url.hpp>
#include <vorel/ir/calendar.hpp>

namespace vorel::catalog {
namespace {

constexpr std::int64_t nanos_per_second = 1000000000;
constexpr std::int64_t min_year = -262143;
constexpr std::int64_t max_year = 262142;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) noexcept {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return !text.empty();
}

unsigned two_digits(std::string_view text) noexcept { return unsigned(text[0] - '0') * 10 + unsigned(text[1] - '0'); }

std::unexpected<LiteralFault> fault(std::size_t offset, std::string_view message) {
  return std::unexpected(LiteralFault{offset, message});
}

// Shifts the offset of a fault in a part that starts `start` bytes into the literal.
template <class T>
[[nodiscard]] LiteralRead<T> shifted(LiteralRead<T> read, std::size_t start) {
  if (!read) read.error().offset += start;
  return read;
}

// Reads the fraction digits after a point into nanoseconds; digits past the ninth must be zero,
// because a value is never rounded. Returns nothing for such a digit.
std::optional<std::uint32_t> nanoseconds_of(std::string_view digits) noexcept {
  std::uint32_t nanos = 0;
  for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < digits.size() ? unsigned(digits[i] - '0') : 0);
  for (std::size_t i = 9; i < digits.size(); ++i) {
    if (digits[i] != '0') return std::nullopt;
  }
  return nanos;
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

LiteralRead<ir::Date> parse_date_text(std::string_view text) {
  // The last six bytes are -MM-DD; everything before them is the year.
  const std::size_t size = text.size();
  if (size < 10 || text[size - 6] != '-' || text[size - 3] != '-' || !all_digits(text.substr(size - 5, 2)) ||
      !all_digits(text.substr(size - 2))) {
    return fault(0, "malformed date");
  }
  std::string_view year_text = text.substr(0, size - 6);
  const bool negative = year_text.starts_with('-');
  if (negative || year_text.starts_with('+')) year_text.remove_prefix(1);
  if (year_text.size() < 4 || !all_digits(year_text)) return fault(0, "malformed date");
  std::int64_t year = 0;
  for (const char c : year_text) {
    year = year * 10 + (c - '0');
    if (year > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return fault(0, "year is out of range");
  }
  if (negative) year = -year;
  if (year > std::numeric_limits<std::int32_t>::max()) return fault(0, "year is out of range");
  const unsigned month = two_digits(text.substr(size - 5)), day = two_digits(text.substr(size - 2));
  if (month < 1 || month > 12) return fault(size - 5, "month must be 01 to 12");
  if (year < min_year || year > max_year) return fault(0, "year is out of range");
  if (day < 1 || day > ir::days_in_month(year, month)) return fault(size - 2, "day does not exist in that month");
  return ir::Date{std::int32_t(ir::days_from_civil({year, month, day}))};
}

LiteralRead<ir::TimeOfDay> parse_time_of_day_text(std::string_view text) {
  const bool shaped = text.size() >= 5 && all_digits(text.substr(0, 2)) && text[2] == ':' &&
                      all_digits(text.substr(3, 2)) &&
                      (text.size() == 5 || (text.size() >= 8 && text[5] == ':' && all_digits(text.substr(6, 2)) &&
                                            (text.size() == 8 || (text[8] == '.' && all_digits(text.substr(9))))));
  if (!shaped) return fault(0, "malformed time of day");
  const unsigned hours = two_digits(text), minutes = two_digits(text.substr(3));
  if (hours > 23) return fault(0, "hour must be 00 to 23");
  if (minutes > 59) return fault(3, "minute must be 00 to 59");
  if (text.size() == 5) return ir::TimeOfDay{hours * 3600 + minutes * 60, 0};
  unsigned seconds = two_digits(text.substr(6));
  if (seconds > 60) return fault(6, "second must be 00 to 60");
  std::uint32_t nanos = 0;
  if (text.size() > 8) {
    const std::string_view digits = text.substr(9);
    if (digits.size() > 12) return fault(9, "at most 12 fractional-second digits");
    const auto fraction = nanoseconds_of(digits);
    if (!fraction) return fault(9, "precision beyond nanoseconds is not supported");
    nanos = *fraction;
  }
  if (seconds == 60) {  // a leap second stays inside its minute
    seconds = 59;
    nanos += nanos_per_second;
  }
  return ir::TimeOfDay{hours * 3600 + minutes * 60 + seconds, nanos};
}

LiteralRead<ir::DateTimeOffset> parse_date_time_offset_text(std::string_view text) {
  const std::size_t t = text.find_first_of("Tt");
  if (t == std::string_view::npos) return fault(0, "malformed date-time");
  const auto date = parse_date_text(text.substr(0, t));
  if (!date) return std::unexpected(date.error());
  const std::size_t time_start = t + 1;
  std::string_view rest = text.substr(time_start);
  std::int64_t offset = 0;
  if (rest.ends_with('Z') || rest.ends_with('z')) {
    rest.remove_suffix(1);
  } else {
    const std::size_t sign = rest.size() >= 6 ? rest.size() - 6 : 0;
    const std::string_view zone = rest.substr(sign);
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !all_digits(zone.substr(1, 2)) || zone[3] != ':' ||
        !all_digits(zone.substr(4)) || two_digits(zone.substr(1)) > 23 || two_digits(zone.substr(4)) > 59) {
      return fault(time_start + sign, "invalid UTC offset");
    }
    offset = std::int64_t(two_digits(zone.substr(1))) * 3600 + two_digits(zone.substr(4)) * 60;
    if (zone[0] == '-') offset = -offset;
    rest.remove_suffix(6);
  }
  const auto time = shifted(parse_time_of_day_text(rest), time_start);
  if (!time) return std::unexpected(time.error());
  // The value keeps the UTC instant: local time minus the offset. A leap second's extra second
  // stays in the fraction.
  const std::int64_t utc = std::int64_t(date->days) * 86400 + time->seconds - offset;
  const std::int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
  const std::int64_t year = ir::civil_from_days(days).year;
  if (year < min_year || year > max_year) return fault(0, "date-time is out of range");
  return ir::DateTimeOffset{ir::Date{std::int32_t(days)},
                            ir::TimeOfDay{std::uint32_t(utc - days * 86400), time->nanoseconds},
                            std::int32_t(offset)};
}

LiteralRead<ir::Guid> parse_guid_text(std::string_view text) {
  static constexpr std::size_t group_sizes[] = {8, 4, 4, 4, 12};
  ir::Guid guid;
  std::size_t byte = 0, group = 0, start = 0;
  while (true) {
    if (group == 5) return fault(start - 1, "a guid has five groups");
    const std::size_t dash = text.find('-', start);
    const std::size_t end = dash == std::string_view::npos ? text.size() : dash;
    const std::size_t expected = group_sizes[group];
    if (end - start > expected) return fault(start + expected, "group is too long");
    if (end - start < expected) return fault(end, "group is too short");
    for (std::size_t i = start; i < end; i += 2) {
      const int high = hex_value(text[i]), low = hex_value(text[i + 1]);
      if (high < 0) return fault(i, "expected a hexadecimal digit");
      if (low < 0) return fault(i + 1, "expected a hexadecimal digit");
      guid.bytes[byte++] = std::uint8_t(high * 16 + low);
    }
    ++group;
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (group < 5) return fault(text.size(), "a guid has five groups");
  return guid;
}

LiteralRead<ir::Duration> parse_duration_text(std::string_view text) {
  // Plus or minus (2^63 - 1) milliseconds, in nanoseconds.
  constexpr __int128 limit = __int128(std::numeric_limits<std::int64_t>::max()) * 1000000;
  std::size_t at = 0;
  const bool negative = text.starts_with('-');
  if (negative) at = 1;
  if (at >= text.size() || text[at] != 'P') return fault(at, "expected `P`");
  ++at;
  bool time_part = false;
  int last_rank = -1;  // D, H, M, S are ranks 0 to 3
  __int128 total = 0;
  while (at < text.size()) {
    if (text[at] == 'T') {
      if (time_part) return fault(at, "duplicate `T`");
      time_part = true;
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && (is_digit(text[at]) || text[at] == '.')) ++at;
    if (at == start || at == text.size()) return fault(at, "expected a number and a unit (D, H, M or S)");
    const char unit = text[at];
    int rank = -1;
    std::int64_t unit_seconds = 0;
    if (unit == 'D' && !time_part) rank = 0, unit_seconds = 86400;
    if (unit == 'H' && time_part) rank = 1, unit_seconds = 3600;
    if (unit == 'M' && time_part) rank = 2, unit_seconds = 60;
    if (unit == 'S' && time_part) rank = 3, unit_seconds = 1;
    if (rank < 0) return fault(at, "unexpected duration unit");
    if (rank <= last_rank) return fault(at, "duration units out of order");
    const std::string_view number = text.substr(start, at - start);
    const std::size_t point = number.find('.');
    if (point != std::string_view::npos && unit != 'S') return fault(start, "only seconds may have a fraction");
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (whole.empty() || fraction.find('.') != std::string_view::npos) return fault(start, "bad number");
    std::int64_t amount = 0;
    for (const char c : whole) {
      if (amount > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return fault(start, "bad number");
      amount = amount * 10 + (c - '0');
    }
    const auto nanos = nanoseconds_of(fraction);
    if (!nanos) return fault(start, "precision beyond nanoseconds is not supported");
    const __int128 component = __int128(amount) * unit_seconds * nanos_per_second + *nanos;
    if (component > limit || total + component > limit) return fault(start, "duration is out of range");
    total += component;
    last_rank = rank;
    ++at;
  }
  if (negative) total = -total;
  __int128 seconds = total / nanos_per_second, nanos = total % nanos_per_second;
  if (nanos < 0) {
    nanos += nanos_per_second;
    --seconds;
  }
  return ir::Duration{std::int64_t(seconds), std::uint32_t(nanos)};
}

LiteralRead<std::string> parse_binary_text(std::string_view text) {
  std::string_view data = text;
  std::size_t padding = 0;
  while (data.ends_with('=')) {
    data.remove_suffix(1);
    ++padding;
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    const bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!alphabet) return fault(i, "not a base64url character");
  }
  const std::size_t n = data.size();
  if (n % 4 == 1) return fault(n, "incomplete base64 quantum");
  auto bytes = base64url_decode(data);
  if (!bytes) return fault(n - 1, "non-zero trailing bits");
  static constexpr std::size_t expected_padding[] = {0, 0, 2, 1};
  if (padding != 0 && padding != expected_padding[n % 4]) return fault(n, "wrong padding");
  return std::move(*bytes);
}

// The canonical forms below read through the query-text readers and refuse what those allow
// beyond the canonical form.

std::optional<ir::Date> read_date_literal(std::string_view text) {
  std::string_view year = text.substr(0, text.size() >= 6 ? text.size() - 6 : 0);
  if (year.starts_with('+')) return std::nullopt;
  if (year.starts_with('-')) year.remove_prefix(1);
  if (year.size() > 4 && year[0] == '0') return std::nullopt;  // four digits, or more without a leading zero
  auto date = parse_date_text(text);
  if (!date) return std::nullopt;
  return *date;
}

std::optional<ir::TimeOfDay> read_time_of_day_literal(std::string_view text) {
  auto time = parse_time_of_day_text(text);
  if (!time || time->nanoseconds >= nanos_per_second) return std::nullopt;  // no leap seconds
  return *time;
}

std::optional<ir::DateTimeOffset> read_date_time_offset_literal(std::string_view text) {
  if (text.find_first_of("tz") != std::string_view::npos) return std::nullopt;
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos || !read_date_literal(text.substr(0, t))) return std::nullopt;
  auto value = parse_date_time_offset_text(text);
  if (!value || value->time.nanoseconds >= nanos_per_second) return std::nullopt;
  return *value;
}

std::optional<ir::Guid> read_guid_literal(std::string_view text) {
  auto guid = parse_guid_text(text);
  if (!guid) return std::nullopt;
  return *guid;
}

std::optional<ir::Duration> read_duration_literal(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
  // At least one component, a "T" only before one, and digits after every point.
  if (body == "P" || body.ends_with('T') || body.find(".S") != std::string_view::npos) return std::nullopt;
  if (text.starts_with('+')) text.remove_prefix(1);
  auto duration = parse_duration_text(text);
  if (!duration) return std::nullopt;
  return *duration;
}

std::optional<std::string> read_binary_literal(std::string_view text) {
  auto bytes = parse_binary_text(text);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace vorel::catalog
