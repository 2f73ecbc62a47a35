// Per-type readers of scalar values given as text, and their failure texts.
#include <vorel/sql/decode.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::sql {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

std::optional<std::int64_t> parse_int64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!all_digits(text)) return std::nullopt;
  // Accumulate negatively so the minimum fits.
  std::int64_t value = 0;
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    int digit = c - '0';
    if (value < (min + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == min) return std::nullopt;
  return -value;
}

// Reads a run of 1..max digits; advances `s`.
std::optional<std::int64_t> take_digits(std::string_view& s, std::size_t min_len, std::size_t max_len) {
  std::size_t n = 0;
  while (n < s.size() && n < max_len && is_digit(s[n])) ++n;
  if (n < min_len) return std::nullopt;
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
  s.remove_prefix(n);
  return v;
}

bool take_char(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

constexpr std::int64_t max_year = 262143;

// "%Y-%m-%d": a year of four digits, or a signed one of any width; advances `s`.
std::optional<ir::Date> take_date(std::string_view& s) {
  bool signed_year = !s.empty() && (s.front() == '+' || s.front() == '-');
  bool negative = !s.empty() && s.front() == '-';
  if (signed_year) s.remove_prefix(1);
  std::size_t width = 0;
  while (width < s.size() && is_digit(s[width])) ++width;
  if (width == 0 || width > 9 || (!signed_year && width != 4)) return std::nullopt;
  auto year = take_digits(s, width, width);
  if (!year) return std::nullopt;
  std::int64_t y = negative ? -*year : *year;
  if (y > max_year || y < -max_year) return std::nullopt;
  if (!take_char(s, '-')) return std::nullopt;
  auto month = take_digits(s, 1, 2);
  if (!month || !take_char(s, '-')) return std::nullopt;
  auto day = take_digits(s, 1, 2);
  if (!day || *month < 1 || *month > 12 || *day < 1 ||
      *day > static_cast<std::int64_t>(ir::days_in_month(y, static_cast<unsigned>(*month))))
    return std::nullopt;
  auto days = ir::days_from_civil({y, static_cast<unsigned>(*month), static_cast<unsigned>(*day)});
  return ir::Date{static_cast<std::int32_t>(days)};
}

// "%H:%M:%S%.f"; advances `s`.
std::optional<ir::TimeOfDay> take_time(std::string_view& s) {
  auto h = take_digits(s, 1, 2);
  if (!h || !take_char(s, ':')) return std::nullopt;
  auto m = take_digits(s, 1, 2);
  if (!m || !take_char(s, ':')) return std::nullopt;
  auto sec = take_digits(s, 1, 2);
  if (!sec || *h > 23 || *m > 59 || *sec > 59) return std::nullopt;
  std::uint32_t nanos = 0;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    std::size_t n = 0;
    while (n < s.size() && is_digit(s[n])) ++n;
    if (n == 0) return std::nullopt;
    for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < n ? static_cast<std::uint32_t>(s[i] - '0') : 0);
    s.remove_prefix(n);
  }
  return ir::TimeOfDay{static_cast<std::uint32_t>(*h * 3600 + *m * 60 + *sec), nanos};
}

// "%:z": "+HH:MM" or "-HH:MM"; advances `s`.
std::optional<std::int32_t> take_offset(std::string_view& s) {
  if (s.empty() || (s.front() != '+' && s.front() != '-')) return std::nullopt;
  bool negative = s.front() == '-';
  s.remove_prefix(1);
  auto h = take_digits(s, 2, 2);
  if (!h || !take_char(s, ':')) return std::nullopt;
  auto m = take_digits(s, 2, 2);
  if (!m || *h > 23 || *m > 59) return std::nullopt;
  auto seconds = static_cast<std::int32_t>(*h * 3600 + *m * 60);
  return negative ? -seconds : seconds;
}

struct LocalDateTime {
  ir::Date date;
  ir::TimeOfDay time;
};

std::optional<LocalDateTime> take_date_time(std::string_view& s) {
  auto date = take_date(s);
  if (!date || !take_char(s, ' ')) return std::nullopt;
  auto time = take_time(s);
  if (!time) return std::nullopt;
  return LocalDateTime{*date, *time};
}

// A year of five or more digits gets the "+" that the year reader wants.
std::string_view with_year_sign(std::string_view text, std::string& buffer) {
  auto dash = text.find('-');
  if (dash == std::string_view::npos || dash < 5 || !all_digits(text.substr(0, dash))) return text;
  buffer.reserve(text.size() + 1);
  buffer = "+";
  buffer.append(text);
  return buffer;
}

std::optional<ir::Value> parse_date(std::string_view text) {
  std::string buffer;
  std::string_view s = with_year_sign(text, buffer);
  std::string_view rest = s;
  if (auto date = take_date(rest); date && rest.empty()) return ir::Value(ir::Value::Storage(*date));
  rest = s;
  if (auto dt = take_date_time(rest); dt && rest.empty() && dt->time == ir::TimeOfDay{})
    return ir::Value(ir::Value::Storage(dt->date));
  return std::nullopt;
}

ir::DateTimeOffset to_instant(const LocalDateTime& local, std::int32_t offset) {
  std::int64_t total = std::int64_t(local.date.days) * 86400 + local.time.seconds - offset;
  std::int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  auto seconds = static_cast<std::uint32_t>(total - days * 86400);
  return ir::DateTimeOffset{ir::Date{static_cast<std::int32_t>(days)}, ir::TimeOfDay{seconds, local.time.nanoseconds},
                            offset};
}

std::optional<ir::DateTimeOffset> read_with_offset(std::string_view s) {
  auto dt = take_date_time(s);
  if (!dt) return std::nullopt;
  auto offset = take_offset(s);
  if (!offset || !s.empty()) return std::nullopt;
  return to_instant(*dt, *offset);
}

std::optional<ir::Value> parse_date_time_offset(std::string_view text) {
  std::string buffer;
  std::string_view s = with_year_sign(text, buffer);
  std::string_view rest = s;
  if (auto dt = take_date_time(rest); dt && rest.empty()) return ir::Value(ir::Value::Storage(to_instant(*dt, 0)));
  std::optional<ir::DateTimeOffset> instant;
  if (s.size() >= 4 && (s[s.size() - 3] == '+' || s[s.size() - 3] == '-')) {
    // An offset in whole hours: extend it to "+HH:00", on the stack when it fits.
    if (s.size() <= 61) {
      char stack[64];
      s.copy(stack, s.size());
      stack[s.size()] = ':';
      stack[s.size() + 1] = '0';
      stack[s.size() + 2] = '0';
      instant = read_with_offset(std::string_view(stack, s.size() + 3));
    } else {
      std::string extended(s);
      extended += ":00";
      instant = read_with_offset(extended);
    }
  } else {
    instant = read_with_offset(s);
  }
  if (!instant) return std::nullopt;
  return ir::Value(ir::Value::Storage(*instant));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<ir::Guid> parse_guid(std::string_view s) {
  if (s.size() == 45) {
    std::string prefix(s.substr(0, 9));
    for (char& c : prefix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (prefix != "urn:uuid:") return std::nullopt;
    s.remove_prefix(9);
  } else if (s.size() == 38) {
    if (s.front() != '{' || s.back() != '}') return std::nullopt;
    s = s.substr(1, 36);
  }
  bool hyphenated = s.size() == 36;
  if (!hyphenated && s.size() != 32) return std::nullopt;
  ir::Guid guid;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = hex_digit(s[i]);
    int lo = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    guid.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (byte != 16) return std::nullopt;
  return guid;
}

std::optional<ir::TimeOfDay> parse_time(std::string_view s) {
  auto t = take_time(s);
  if (!t || !s.empty()) return std::nullopt;
  return t;
}

// The strict decimal reader: fails where the decimal type cannot hold the text exactly.
std::optional<ir::Decimal> strict_decimal(std::string_view text) {
  ir::Decimal d;
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  auto point = text.find('.');
  std::string_view integer = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (!all_digits(integer) || (point != std::string_view::npos && !all_digits(fraction))) return std::nullopt;
  if (fraction.size() > ir::max_decimal_scale) return std::nullopt;
  for (std::string_view part : {integer, fraction})
    for (char c : part) {
      d.mantissa = d.mantissa * 10 + static_cast<unsigned>(c - '0');
      if (d.mantissa >= ir::decimal_mantissa_limit) return std::nullopt;
    }
  d.scale = static_cast<std::uint8_t>(fraction.size());
  if (d.mantissa == 0) d.negative = false;
  return d;
}

bool is_plain_number(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  auto point = text.find('.');
  if (point == std::string_view::npos) return all_digits(text);
  return all_digits(text.substr(0, point)) && all_digits(text.substr(point + 1));
}

}  // namespace

std::optional<ir::UInt128> parse_uint128_text(std::string_view text) {
  auto point = text.find('.');
  std::string_view integer = text.substr(0, point);
  if (point != std::string_view::npos) {
    std::string_view zeros = text.substr(point + 1);
    if (zeros.empty() || zeros.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
  }
  if (!all_digits(integer)) return std::nullopt;
  constexpr ir::UInt128 max = ~ir::UInt128(0);
  ir::UInt128 value = 0;
  for (char c : integer) {
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<ir::Decimal> parse_decimal_text(std::string_view text) {
  if (auto d = strict_decimal(text)) return d;
  auto point = text.find('.');
  if (point == std::string_view::npos) return std::nullopt;
  std::string_view trimmed = text;
  while (trimmed.size() > point + 1 && trimmed.back() == '0') trimmed.remove_suffix(1);
  if (trimmed.size() == point + 1) return strict_decimal(text.substr(0, point));
  if (trimmed.size() - point - 1 > ir::max_decimal_scale) return std::nullopt;
  return strict_decimal(trimmed);
}

std::optional<double> parse_double_text(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "inf" || text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-inf" || text == "-Infinity") return -std::numeric_limits<double>::infinity();
  // Only the plain decimal form: sign, digits, fraction, exponent.
  std::string_view s = text;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  std::size_t i = 0, mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);  // out of range reads as infinity or zero
}

std::optional<std::string> decode_hex_bytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

std::optional<ir::Value> parse_text_scalar(const ir::ScalarType& type, std::string_view text) {
  using K = ir::ScalarKind;
  using V = ir::Value;
  switch (type.kind) {
    case K::boolean:
      if (text == "t" || text == "true") return V::boolean(true);
      if (text == "f" || text == "false") return V::boolean(false);
      return std::nullopt;
    case K::int64:
      if (auto v = parse_int64(text)) return V::int64(*v);
      return std::nullopt;
    case K::uint128:
      if (auto v = parse_uint128_text(text)) return V::uint128(*v);
      return std::nullopt;
    case K::decimal:
      if (auto v = parse_decimal_text(text)) return V::decimal(*v);
      return std::nullopt;
    case K::double_:
      if (auto v = parse_double_text(text)) return V::double_(*v);
      return std::nullopt;
    case K::string: return V::string(text);
    case K::date: return parse_date(text);
    case K::time_of_day:
      if (auto t = parse_time(text)) return V(V::Storage(*t));
      return std::nullopt;
    case K::date_time_offset: return parse_date_time_offset(text);
    case K::duration: {
      auto n = parse_int64(text);
      if (!n) return std::nullopt;
      std::int64_t seconds = *n / 1'000'000'000;
      std::int64_t nanos = *n % 1'000'000'000;
      if (nanos < 0) {
        seconds -= 1;
        nanos += 1'000'000'000;
      }
      return V(V::Storage(ir::Duration{seconds, static_cast<std::uint32_t>(nanos)}));
    }
    case K::guid:
      if (auto g = parse_guid(text)) return V(V::Storage(*g));
      return std::nullopt;
    case K::binary: {
      if (!text.starts_with("\\x")) return std::nullopt;
      auto bytes = decode_hex_bytes(text.substr(2));
      if (!bytes) return std::nullopt;
      return V::binary(ir::SharedText(std::move(*bytes)));
    }
    case K::json: return V::json(ir::SharedText(text));
    case K::enum_:
      if (auto v = parse_int64(text)) return V::enumeration(type.enum_name, *v);
      return std::nullopt;
  }
  return std::nullopt;
}

std::string format_value_error(std::string_view value, std::string_view message, std::string_view remedy) {
  // Cut after 60 Unicode scalar values: count the bytes that start a character.
  constexpr std::size_t sample_chars = 60;
  std::size_t chars = 0, cut = value.size();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    if (chars == sample_chars) {
      cut = i;
      break;
    }
    ++chars;
  }
  bool truncated = cut < value.size();
  return fmt::format("value {}{} {}; {}", value.substr(0, cut), truncated ? "..." : "", message, remedy);
}

std::string text_value_error(ir::ScalarKind kind, std::string_view text) {
  using K = ir::ScalarKind;
  constexpr std::string_view column_type = "declare the property with the column's type";
  switch (kind) {
    case K::boolean: return format_value_error(text, "is not a boolean", column_type);
    case K::int64:
      return format_value_error(text, "is not a whole number within 64 bits",
                                "widen the property to Edm.Decimal (Precision 20 or more, Scale 0)");
    case K::uint128:
      return format_value_error(text, "is not a whole number from 0 to 2^128-1",
                                "widen the property to Edm.Decimal or narrow the data");
    case K::decimal:
      if (is_plain_number(text))
        return format_value_error(
            text, "has more than 28 significant digits, or a nonzero digit past the 28th place",
            "a decimal property holds at most Precision 28: narrow the column, or cast the expression to a smaller "
            "Scale in a view");
      return format_value_error(text, "is not a decimal number", column_type);
    case K::double_: return format_value_error(text, "is not a double", column_type);
    case K::string:
    case K::json: return format_value_error(text, "is not readable text", "declare the property Edm.Binary");
    case K::date:
      return format_value_error(text, "is not a calendar date",
                                "declare the property Edm.String, or correct the data (infinity is not a date)");
    case K::time_of_day:
      return format_value_error(text, "is not a time of day from 00:00:00 to 23:59:59.999999999",
                                "declare the property Edm.Duration for a span past a day, or correct the data");
    case K::date_time_offset:
      return format_value_error(text, "is not an instant",
                                "declare the property Edm.String, or correct the data (infinity is not an instant)");
    case K::duration:
      return format_value_error(text, "is not a whole number of nanoseconds within 64 bits",
                                "declare the property Edm.Decimal with Scale 0");
    case K::guid: return format_value_error(text, "is not a GUID", "declare the property Edm.String");
    case K::binary: return format_value_error(text, "is not binary", column_type);
    case K::enum_: return format_value_error(text, "is not an integer within 64 bits", column_type);
  }
  return format_value_error(text, "is not readable", column_type);
}

std::expected<ir::Value, std::string> decode_text_scalar(const ir::ScalarType& type, std::string_view text) {
  if (auto value = parse_text_scalar(type, text)) return std::move(*value);
  if (type.kind == ir::ScalarKind::date) {
    std::string buffer;
    std::string_view s = with_year_sign(text, buffer);
    if (auto dt = take_date_time(s); dt && s.empty())
      return std::unexpected(format_value_error(text, "has a time of day, which an Edm.Date does not hold",
                                                "declare the property Edm.DateTimeOffset"));
  }
  return std::unexpected(text_value_error(type.kind, text));
}

}  // namespace vorel::sql
