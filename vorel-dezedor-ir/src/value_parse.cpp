// Reading texts as values of a known scalar type.
#include <vorel/ir/value_text.hpp>

#include <charconv>
#include <cstdlib>
#include <limits>

#include <vorel/ir/calendar.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::ir {
namespace {

constexpr std::int64_t nanos_per_second = 1000000000;
// The magnitude of a duration is at most 2^63 - 1 milliseconds.
constexpr __int128 max_duration_nanos = __int128(9223372036854775807LL) * 1000000;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

unsigned two_digits(std::string_view text, std::size_t at) noexcept {
  return unsigned(text[at] - '0') * 10 + unsigned(text[at + 1] - '0');
}

std::optional<Date> read_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!all_digits(text.substr(0, 4)) || !all_digits(text.substr(5, 2)) || !all_digits(text.substr(8, 2))) {
    return std::nullopt;
  }
  const CivilDate civil{std::int64_t(two_digits(text, 0) * 100 + two_digits(text, 2)), two_digits(text, 5),
                        two_digits(text, 8)};
  if (civil.month < 1 || civil.month > 12 || civil.day < 1 || civil.day > days_in_month(civil.year, civil.month)) {
    return std::nullopt;
  }
  return Date{std::int32_t(days_from_civil(civil))};
}

// Reads a text of the time-of-day shape; `seconds_required` refuses the hh:mm form.
std::optional<TimeOfDay> read_time(std::string_view text, bool seconds_required) {
  if (!is_time_of_day_shape(text)) return std::nullopt;
  const unsigned hours = two_digits(text, 0), minutes = two_digits(text, 3);
  if (hours > 23 || minutes > 59) return std::nullopt;
  if (text.size() == 5) {
    if (seconds_required) return std::nullopt;
    return TimeOfDay{hours * 3600 + minutes * 60, 0};
  }
  const unsigned seconds = two_digits(text, 6);
  if (seconds > 59) return std::nullopt;
  std::uint32_t nanoseconds = 0;
  if (text.size() > 8) {
    const std::string_view fraction = text.substr(9);
    for (std::size_t i = 0; i < 9; ++i) nanoseconds = nanoseconds * 10 + (i < fraction.size() ? unsigned(fraction[i] - '0') : 0);
  }
  return TimeOfDay{hours * 3600 + minutes * 60 + seconds, nanoseconds};
}

std::optional<DateTimeOffset> read_date_time_offset(std::string_view text) {
  if (text.size() < 16 || text[10] != 'T') return std::nullopt;
  const auto date = read_date(text.substr(0, 10));
  if (!date) return std::nullopt;
  const std::size_t zone = text.find_first_of("Z+-", 11);
  const std::string_view time_text = text.substr(11, zone == std::string_view::npos ? std::string_view::npos : zone - 11);
  const auto time = read_time(time_text, zone != std::string_view::npos);
  if (!time) return std::nullopt;
  std::int32_t offset = 0;
  if (zone != std::string_view::npos) {
    const std::string_view zone_text = text.substr(zone);
    if (zone_text != "Z") {
      const std::string_view rest = zone_text.substr(1);
      const bool with_seconds = rest.size() == 8;
      if ((rest.size() != 5 && !with_seconds) || rest[2] != ':' || (with_seconds && rest[5] != ':')) return std::nullopt;
      if (!all_digits(rest.substr(0, 2)) || !all_digits(rest.substr(3, 2)) ||
          (with_seconds && !all_digits(rest.substr(6, 2)))) {
        return std::nullopt;
      }
      const unsigned minutes = two_digits(rest, 3), seconds = with_seconds ? two_digits(rest, 6) : 0;
      if (minutes > 59 || seconds > 59) return std::nullopt;
      const auto total = std::int32_t(two_digits(rest, 0) * 3600 + minutes * 60 + seconds);
      if (total >= 86400) return std::nullopt;
      offset = zone_text[0] == '-' ? -total : total;
    }
  }
  // Stored as UTC: local time minus the offset.
  const std::int64_t utc = std::int64_t(date->days) * 86400 + time->seconds - offset;
  const std::int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
  return DateTimeOffset{Date{std::int32_t(days)}, TimeOfDay{std::uint32_t(utc - days * 86400), time->nanoseconds}, offset};
}

std::optional<std::int64_t> read_signed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool within_duration(__int128 nanos) noexcept { return nanos <= max_duration_nanos && nanos >= -max_duration_nanos; }

std::optional<Duration> read_duration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text[0] != 'P' || text.size() == 1) return std::nullopt;
  text.remove_prefix(1);
  const std::size_t t = text.find('T');
  std::string_view day_part = text, time_part;
  const bool has_time = t != std::string_view::npos;
  if (has_time) {
    if (t + 1 == text.size()) return std::nullopt;
    day_part = text.substr(0, t);
    time_part = text.substr(t + 1);
  }
  __int128 total = 0;
  auto add = [&](std::int64_t amount, std::int64_t unit_seconds) {
    const __int128 component = __int128(amount) * unit_seconds * nanos_per_second;
    if (!within_duration(component)) return false;
    total += component;
    return within_duration(total);
  };
  if (!day_part.empty()) {
    if (day_part.back() != 'D') return std::nullopt;
    const auto days = read_signed(day_part.substr(0, day_part.size() - 1));
    if (!days || !add(*days, 86400)) return std::nullopt;
  }
  if (has_time) {
    for (const auto& [unit, seconds] : {std::pair{'H', 3600}, std::pair{'M', 60}}) {
      const std::size_t at = time_part.find(unit);
      if (at == std::string_view::npos) continue;
      const auto amount = read_signed(time_part.substr(0, at));
      if (!amount || !add(*amount, seconds)) return std::nullopt;
      time_part.remove_prefix(at + 1);
    }
    if (!time_part.empty()) {
      if (time_part.back() != 'S') return std::nullopt;
      std::string_view seconds_text = time_part.substr(0, time_part.size() - 1);
      std::string_view fraction;
      if (const std::size_t dot = seconds_text.find('.'); dot != std::string_view::npos) {
        fraction = seconds_text.substr(dot + 1);
        seconds_text = seconds_text.substr(0, dot);
        if (fraction.size() > 9 || (!fraction.empty() && !all_digits(fraction))) return std::nullopt;
      }
      const auto seconds = read_signed(seconds_text);
      if (!seconds || !add(*seconds, 1)) return std::nullopt;
      std::int64_t nanos = 0;
      for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
      total += nanos;
      if (!within_duration(total)) return std::nullopt;
    }
  }
  if (negative) total = -total;
  __int128 seconds = total / nanos_per_second, nanos = total % nanos_per_second;
  if (nanos < 0) {
    nanos += nanos_per_second;
    --seconds;
  }
  return Duration{std::int64_t(seconds), std::uint32_t(nanos)};
}

std::optional<Guid> read_guid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Guid guid;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    std::uint8_t value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + i + 2) return std::nullopt;
    guid.bytes[byte++] = value;
    i += 2;
  }
  return guid;
}

std::optional<double> read_double(std::string_view text) {
  if (text == "INF") return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  std::size_t pos = text.starts_with('-') ? 1 : 0;
  auto digits = [&] {
    const std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    return pos > start;
  };
  if (!digits()) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    if (!digits()) return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (!digits()) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // strtod gives infinity or zero for exponents beyond the double range.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

std::optional<UInt128> read_uint128(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  UInt128 value = 0;
  for (const char c : text) {
    const auto digit = UInt128(c - '0');
    if (value > (~UInt128(0) - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool is_time_of_day_shape(std::string_view text) noexcept {
  auto digit_at = [&](std::size_t i) { return is_digit(text[i]); };
  if (text.size() < 5 || !digit_at(0) || !digit_at(1) || text[2] != ':' || !digit_at(3) || !digit_at(4)) return false;
  if (text.size() == 5) return true;
  if (text.size() < 8 || text[5] != ':' || !digit_at(6) || !digit_at(7)) return false;
  if (text.size() == 8) return true;
  return text[8] == '.' && text.size() >= 10 && text.size() <= 18 && all_digits(text.substr(9));
}

std::optional<Value> parse_json_text(std::string_view text) {
  if (!platform::parse_json(text)) return std::nullopt;
  return Value::json(SharedText(text));
}

std::optional<Value> Value::parse_scalar(const ScalarType& type, std::string_view text) {
  switch (type.kind) {
    case ScalarKind::boolean:
      if (text == "true" || text == "false") return Value::boolean(text == "true");
      return std::nullopt;
    case ScalarKind::int64: {
      if (text.empty() || text[0] == '+') return std::nullopt;
      std::int64_t value = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
      return Value::int64(value);
    }
    case ScalarKind::uint128:
      if (const auto value = read_uint128(text)) return Value::uint128(*value);
      return std::nullopt;
    case ScalarKind::decimal: {
      const auto value = decimal_from_str(text);
      if (!value) return std::nullopt;
      if (const auto fitted = coerce_decimal(*value, type)) return Value::decimal(*fitted);
      return std::nullopt;
    }
    case ScalarKind::double_:
      if (const auto value = read_double(text)) return Value::double_(*value);
      return std::nullopt;
    case ScalarKind::string: return Value::string(text);
    case ScalarKind::date:
      if (const auto value = read_date(text)) return Value(Storage(*value));
      return std::nullopt;
    case ScalarKind::time_of_day:
      if (const auto value = read_time(text, false)) return Value(Storage(*value));
      return std::nullopt;
    case ScalarKind::date_time_offset:
      if (const auto value = read_date_time_offset(text)) return Value(Storage(*value));
      return std::nullopt;
    case ScalarKind::duration:
      if (const auto value = read_duration(text)) return Value(Storage(*value));
      return std::nullopt;
    case ScalarKind::guid:
      if (const auto value = read_guid(text)) return Value(Storage(*value));
      return std::nullopt;
    case ScalarKind::json: return parse_json_text(text);
    case ScalarKind::binary:
    case ScalarKind::enum_: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vorel::ir
