#include "databases/column_defaults.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include <vorel/catalog/property_value.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::server {
namespace {

using platform::trim_unicode_space;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
    out.append(text, start, found - start);
    out.append(to);
    start = found + from.size();
  }
  out.append(text, start);
  return out;
}

// A floating-point number as a general reader takes it: an optional sign, digits with an
// optional point (at least one digit), an optional exponent; or inf, infinity, nan in any case.
bool reads_as_float(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  for (const std::string_view word : {"inf", "infinity", "nan"}) {
    if (platform::equals_ignoring_ascii_case(text, word)) return true;
  }
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

std::optional<double> read_float(std::string_view text) {
  if (!reads_as_float(text)) return std::nullopt;
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

std::optional<std::int64_t> read_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<ir::Value> from_json(const catalog::EdmType& type, const platform::Json& json) {
  auto value = catalog::property_value_from_json(std::nullopt, type, json);
  if (!value || value->is_null()) return std::nullopt;
  return std::move(*value);
}

std::optional<ir::Value> parse_integer_default(const catalog::EdmType& type, std::string_view text) {
  auto value = read_integer(text);
  if (!value) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    const std::string_view after = text.substr(point + 1);
    if (!std::ranges::all_of(after, [](char c) { return c == '0'; })) return std::nullopt;
    value = read_integer(text.substr(0, point));
    if (!value) return std::nullopt;
  }
  return from_json(type, platform::Json(*value));
}

// "HH:MM:SS[.f]" with an optional leading "-", as a span of that many hours, minutes and seconds.
std::optional<ir::Value> parse_clock_duration(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  const auto time = ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::time_of_day), text);
  if (!time) return std::nullopt;
  const auto* clock = time->get_if<ir::TimeOfDay>();
  if (clock == nullptr) return std::nullopt;
  ir::Duration span{.seconds = clock->seconds, .nanoseconds = clock->nanoseconds};
  if (negative && (span.seconds != 0 || span.nanoseconds != 0)) {
    span.seconds = -span.seconds;
    if (span.nanoseconds != 0) {
      span.seconds -= 1;
      span.nanoseconds = 1'000'000'000U - span.nanoseconds;
    }
  }
  return ir::Value(ir::Value::Storage(span));
}

// An offset of a sign, two hour digits and optionally two minute digits, with or without a colon.
std::optional<std::string> offset_text(std::string_view zone) {
  if (zone == "Z" || zone == "z") return std::string("Z");
  if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-') || !is_digit(zone[1]) || !is_digit(zone[2])) return std::nullopt;
  std::string_view minutes = zone.substr(3);
  if (!minutes.empty() && minutes.front() == ':') minutes.remove_prefix(1);
  if (minutes.empty()) return fmt::format("{}:00", zone.substr(0, 3));
  if (minutes.size() != 2 || !is_digit(minutes[0]) || !is_digit(minutes[1])) return std::nullopt;
  return fmt::format("{}:{}", zone.substr(0, 3), minutes);
}

std::optional<ir::Value> parse_instant(std::string_view text) {
  if (text.size() < 19 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) return std::nullopt;
  const std::string_view date = text.substr(0, 10);
  std::string_view rest = text.substr(11);
  // The time runs to the first zone character after the seconds.
  std::size_t end = 8;
  if (rest.size() < 8) return std::nullopt;
  if (end < rest.size() && rest[end] == '.') {
    ++end;
    while (end < rest.size() && is_digit(rest[end])) ++end;
  }
  const std::string_view time = rest.substr(0, end);
  const std::string_view zone = rest.substr(end);
  std::string offset = "Z";
  if (!zone.empty()) {
    auto parsed = offset_text(zone);
    if (!parsed) return std::nullopt;
    offset = std::move(*parsed);
  }
  return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::date_time_offset),
                                 fmt::format("{}T{}{}", date, time, offset));
}

std::optional<ir::Value> parse_guid(std::string_view text) {
  std::string hyphenated(text);
  if (text.size() == 32 && std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    hyphenated = fmt::format("{}-{}-{}-{}-{}", text.substr(0, 8), text.substr(8, 4), text.substr(12, 4), text.substr(16, 4),
                             text.substr(20));
  }
  return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::guid), hyphenated);
}

std::optional<ir::Value> parse_binary(std::string_view text) {
  if (!(text.starts_with("\\x") || text.starts_with("0x")) || text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 2; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(byte));
  }
  return ir::Value::binary(ir::SharedText(bytes));
}

// Digits of `value` written out in full, without an exponent ("5" for 5.0, "0.001" for 1e-3).
std::string plain_double_text(double value) {
  std::array<char, 64> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  const int exponent = std::stoi(std::string(scientific.substr(e + 1)));
  std::string sign;
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // digits = d0 d1 d2 ... with the point after d0, shifted by `exponent`.
  const int point = 1 + exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

std::string date_text(const ir::Date& date) {
  const auto value = ir::Value(ir::Value::Storage(date)).plain_text();
  return value.value_or(std::string());
}

// "%H:%M:%S" followed by nothing for a zero fraction, else 3, 6 or 9 digits as needed.
std::string time_text(const ir::TimeOfDay& time) {
  std::string text = fmt::format("{:02}:{:02}:{:02}", time.seconds / 3600, time.seconds / 60 % 60, time.seconds % 60);
  if (time.nanoseconds == 0) return text;
  if (time.nanoseconds % 1'000'000 == 0) return text + fmt::format(".{:03}", time.nanoseconds / 1'000'000);
  if (time.nanoseconds % 1'000 == 0) return text + fmt::format(".{:06}", time.nanoseconds / 1'000);
  return text + fmt::format(".{:09}", time.nanoseconds);
}

std::string guid_text(const ir::Guid& guid) {
  std::string hex;
  for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex.push_back('-');
    hex += fmt::format("{:02x}", guid.bytes[i]);
  }
  return hex;
}

std::string_view kind_name(ir::ValueKind kind) {
  switch (kind) {
    case ir::ValueKind::null: return "Null";
    case ir::ValueKind::date_time_offset: return "DateTimeOffset";
    case ir::ValueKind::duration: return "Duration";
    case ir::ValueKind::binary: return "Binary";
    case ir::ValueKind::json: return "Json";
    case ir::ValueKind::enum_: return "Enum";
    case ir::ValueKind::collection: return "Collection";
    case ir::ValueKind::row: return "Row";
    case ir::ValueKind::rows: return "Rows";
    default: return "Value";
  }
}

// The decimal with trailing fraction zeros dropped, so that 1.5 and 1.50 compare equal.
ir::Decimal reduced(ir::Decimal value) {
  while (value.scale > 0 && value.mantissa % 10 == 0) {
    value.mantissa /= 10;
    --value.scale;
  }
  if (value.mantissa == 0) value.negative = false;
  return value;
}

}  // namespace

std::optional<std::string> normalize_column_default(std::string_view input) {
  std::string text(trim_unicode_space(input));
  // A cast call: CAST(x AS type) gives x.
  if (text.size() >= 6 && text.starts_with("CAST(") && text.ends_with(")")) {
    const std::string_view inside = std::string_view(text).substr(5, text.size() - 6);
    const std::size_t as = inside.rfind(" AS ");
    if (as != std::string_view::npos) text = std::string(trim_unicode_space(inside.substr(0, as)));
  }
  // Trailing casts, the last first: 'abc'::text::character varying gives 'abc'.
  for (std::size_t cast = text.rfind("::"); cast != std::string::npos; cast = text.rfind("::")) {
    const std::string_view rest = std::string_view(text).substr(cast + 2);
    const bool type_name = std::ranges::all_of(
        rest, [](char c) { return is_ascii_letter(c) || is_digit(c) || c == ' ' || c == '"' || c == '_'; });
    if (!type_name) break;
    text = std::string(trim_unicode_space(std::string_view(text).substr(0, cast)));
  }
  if (text.empty()) return std::nullopt;
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    text = std::string(trim_unicode_space(std::string_view(text).substr(1, text.size() - 2)));
    if (text.empty()) return std::nullopt;
  }
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    return replace_all(replace_all(text.substr(1, text.size() - 2), "''", "'"), "\\\\", "\\");
  }
  if (reads_as_float(text) || platform::equals_ignoring_ascii_case(text, "true") ||
      platform::equals_ignoring_ascii_case(text, "false")) {
    return text;
  }
  return std::nullopt;
}

std::optional<ir::Value> parse_default_literal(const catalog::EdmType& type, std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  switch (type.kind) {
    case catalog::EdmKind::string:
      return ir::Value::string(text);
    case catalog::EdmKind::boolean: {
      for (const std::string_view word : {"0", "f", "false"}) {
        if (platform::equals_ignoring_ascii_case(trimmed, word)) return ir::Value::boolean(false);
      }
      for (const std::string_view word : {"1", "t", "true"}) {
        if (platform::equals_ignoring_ascii_case(trimmed, word)) return ir::Value::boolean(true);
      }
      return std::nullopt;
    }
    case catalog::EdmKind::byte:
    case catalog::EdmKind::sbyte:
    case catalog::EdmKind::int16:
    case catalog::EdmKind::int32:
    case catalog::EdmKind::int64:
      return parse_integer_default(type, trimmed);
    case catalog::EdmKind::single:
    case catalog::EdmKind::double_: {
      const auto value = read_float(trimmed);
      if (!value || !std::isfinite(*value)) return std::nullopt;
      return ir::Value::double_(*value);
    }
    case catalog::EdmKind::decimal: {
      auto value = from_json(type, platform::Json(trimmed));
      // A default that does not fit the field's precision and scale is not a value of its type.
      if (value && catalog::check_property_facets("", type, nullptr, *value)) return std::nullopt;
      return value;
    }
    case catalog::EdmKind::date:
      return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::date), trimmed);
    case catalog::EdmKind::time_of_day:
      return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::time_of_day), trimmed);
    case catalog::EdmKind::date_time_offset:
      return parse_instant(trimmed);
    case catalog::EdmKind::duration:
      if (auto value = from_json(type, platform::Json(trimmed))) return value;
      return parse_clock_duration(trimmed);
    case catalog::EdmKind::guid:
      return parse_guid(trimmed);
    case catalog::EdmKind::binary:
      return parse_binary(trimmed);
    case catalog::EdmKind::encoded:
      return from_json(type, platform::Json(text));
  }
  return std::nullopt;
}

std::string render_default_value(const ir::Value& value) {
  if (const auto* flag = value.get_if<bool>()) return *flag ? "true" : "false";
  if (value.kind() == ir::ValueKind::int64 || value.kind() == ir::ValueKind::uint128 ||
      value.kind() == ir::ValueKind::decimal) {
    return value.plain_text().value_or(std::string());
  }
  if (value.kind() == ir::ValueKind::double_) return plain_double_text(*value.get_if<double>());
  if (const auto* text = value.get_if<ir::StringValue>()) return std::string(text->text.view());
  if (const auto* date = value.get_if<ir::Date>()) return date_text(*date);
  if (const auto* time = value.get_if<ir::TimeOfDay>()) return time_text(*time);
  if (const auto* guid = value.get_if<ir::Guid>()) return guid_text(*guid);
  if (const auto* binary = value.get_if<ir::BinaryValue>()) {
    std::string hex;
    for (const char byte : binary->bytes.view()) hex += fmt::format("{:02x}", static_cast<unsigned char>(byte));
    return fmt::format("Binary({})", hex);
  }
  return fmt::format("{}({})", kind_name(value.kind()), value.plain_text().value_or(value.text()));
}

bool same_default(const ir::Value& column, const ir::Value& declared) {
  const auto* left_decimal = column.get_if<ir::Decimal>();
  const auto* right_decimal = declared.get_if<ir::Decimal>();
  if (left_decimal != nullptr && right_decimal != nullptr) return reduced(*left_decimal) == reduced(*right_decimal);
  if (column.kind() == ir::ValueKind::double_ && declared.kind() == ir::ValueKind::double_) {
    return *column.get_if<double>() == *declared.get_if<double>();
  }
  const auto* left_instant = column.get_if<ir::DateTimeOffset>();
  const auto* right_instant = declared.get_if<ir::DateTimeOffset>();
  if (left_instant != nullptr && right_instant != nullptr) {
    return left_instant->date == right_instant->date && left_instant->time == right_instant->time;
  }
  return column == declared;
}

}  // namespace vorel::server
