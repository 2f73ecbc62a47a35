// JSON values read under the Edm type of the property or parameter they belong to.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include <fmt/format.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/key_value.hpp>
#include <vorel/catalog/odata_literal.hpp>
#include <vorel/catalog/operation_declaration.hpp>
#include <vorel/catalog/property_value.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::catalog {
namespace {

using platform::Json;

std::unexpected<Error> refuse(std::string message) { return std::unexpected(Error{ErrorCode::invalid_value, std::move(message)}); }

std::unexpected<Error> expected_type(const EdmType& type) {
  return refuse(fmt::format("expected a value of type {}", type.edm_name()));
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::optional<std::int64_t> read_integer(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  unsigned __int128 magnitude = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    magnitude = magnitude * 10 + unsigned(c - '0');
    if (magnitude > (unsigned __int128)(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
  }
  if (negative) return magnitude == (unsigned __int128)(std::numeric_limits<std::int64_t>::max()) + 1
                           ? std::numeric_limits<std::int64_t>::min()
                           : -std::int64_t(magnitude);
  if (magnitude > (unsigned __int128)(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return std::int64_t(magnitude);
}

std::pair<std::int64_t, std::int64_t> integer_range(EdmKind kind) noexcept {
  switch (kind) {
    case EdmKind::byte: return {0, 255};
    case EdmKind::sbyte: return {-128, 127};
    case EdmKind::int16: return {-32768, 32767};
    case EdmKind::int32: return {-2147483648LL, 2147483647LL};
    default: return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  }
}

[[nodiscard]] Result<ir::Value> integer_from_json(const EdmType& type, const Json& json) {
  std::string_view source;
  if (json.is_number()) {
    source = json.number_text();
  } else if (json.is_string() && type.kind == EdmKind::int64) {
    source = *json.if_string();  // 64-bit integers may travel as strings
  } else {
    return expected_type(type);
  }
  const auto value = read_integer(platform::trim_unicode_space(source));
  if (!value) return expected_type(type);
  const auto [low, high] = integer_range(type.kind);
  if (*value < low || *value > high) return refuse(fmt::format("{} is out of the range of {}", *value, type.edm_name()));
  return ir::Value::int64(*value);
}

[[nodiscard]] Result<ir::Value> double_from_json(const EdmType& type, const Json& json) {
  if (const std::string* text = json.if_string()) {
    if (*text == "NaN") return ir::Value::double_(std::numeric_limits<double>::quiet_NaN());
    if (*text == "INF") return ir::Value::double_(std::numeric_limits<double>::infinity());
    if (*text == "-INF") return ir::Value::double_(-std::numeric_limits<double>::infinity());
    return expected_type(type);
  }
  if (!json.is_number()) return expected_type(type);
  const std::string text(json.number_text());
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || value != value || value == std::numeric_limits<double>::infinity() ||
      value == -std::numeric_limits<double>::infinity()) {
    return expected_type(type);
  }
  return ir::Value::double_(value);
}

// Reads plain decimal text without rounding: more than 28 fractional digits, or more digits
// than 96 bits hold, fail.
std::optional<ir::Decimal> read_plain_decimal(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::size_t fraction_digits = dot == std::string_view::npos ? 0 : text.size() - dot - 1;
  if (fraction_digits > ir::max_decimal_scale) return std::nullopt;
  const auto value = ir::decimal_from_str(text);
  if (!value || value->scale != fraction_digits) return std::nullopt;
  return *value;
}

// Reads a number with an exponent by moving the decimal point, at most 64 places beyond the digits.
std::optional<ir::Decimal> read_exponent_decimal(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  std::string_view exponent_text = text.substr(e + 1);
  std::string_view mantissa = text.substr(0, e);
  bool exponent_negative = false;
  if (!exponent_text.empty() && (exponent_text[0] == '+' || exponent_text[0] == '-')) {
    exponent_negative = exponent_text[0] == '-';
    exponent_text.remove_prefix(1);
  }
  if (exponent_text.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  for (const char c : exponent_text) {
    if (!is_digit(c)) return std::nullopt;
    exponent = exponent * 10 + (c - '0');
    if (exponent > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
  }
  if (exponent_negative) exponent = -exponent;
  if (exponent > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  const bool negative = mantissa.starts_with('-');
  while (!mantissa.empty() && (mantissa[0] == '+' || mantissa[0] == '-')) mantissa.remove_prefix(1);
  const std::size_t dot = mantissa.find('.');
  const std::string_view integer = mantissa.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  for (const char c : integer) {
    if (!is_digit(c)) return std::nullopt;
  }
  for (const char c : fraction) {
    if (!is_digit(c)) return std::nullopt;
  }
  const std::string digits = std::string(integer) + std::string(fraction);
  const auto length = std::int64_t(digits.size());
  const std::int64_t point = std::clamp(std::int64_t(integer.size()) + exponent, std::int64_t(-64), length + 64);
  std::string plain = negative ? "-" : "";
  if (point <= 0) {
    plain += "0." + std::string(std::size_t(-point), '0') + digits;
  } else if (point < length) {
    plain += digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
  } else {
    plain += digits + std::string(std::size_t(point - length), '0');
  }
  return read_plain_decimal(plain);
}

bool is_decimal_shape(std::string_view text) noexcept {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  std::size_t i = 0;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  for (++i; i < text.size(); ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

[[nodiscard]] Result<ir::Value> decimal_from_json(std::optional<std::string_view> name, const EdmType& type, const Json& json) {
  std::string_view source;
  if (json.is_number()) {
    source = json.number_text();
  } else if (const std::string* text = json.if_string()) {
    source = *text;
  } else {
    return expected_type(type);
  }
  const std::string_view trimmed = platform::trim_unicode_space(source);
  std::string_view unsigned_text = trimmed;
  if (unsigned_text.starts_with('+')) unsigned_text.remove_prefix(1);
  if (const auto value = read_plain_decimal(unsigned_text)) return ir::Value::decimal(*value);
  if (trimmed.find_first_of("eE") != std::string_view::npos) {
    if (const auto value = read_exponent_decimal(trimmed)) return ir::Value::decimal(*value);
  }
  if (is_decimal_shape(trimmed)) {
    return refuse(fmt::format(
        "{}{} is beyond what the engine holds of Edm.Decimal: at most 29 significant digits, of which at most 28 after "
        "the decimal point",
        name ? fmt::format("`{}` is ", *name) : std::string(), trimmed));
  }
  return expected_type(type);
}

bool has_literal_delimiter(std::string_view text) noexcept {
  return text.find_first_of(" ()%'") != std::string_view::npos;
}

template <class T, class Reader>
[[nodiscard]] Result<ir::Value> literal_from_json(const EdmType& type, const Json& json, bool check_delimiters, Reader read) {
  const std::string* text = json.if_string();
  if (!text || (check_delimiters && has_literal_delimiter(*text))) return expected_type(type);
  auto value = read(*text);
  if (!value) return expected_type(type);
  return ir::Value(ir::Value::Storage(T(std::move(*value))));
}

}  // namespace

Result<ir::Value> property_value_from_json(std::optional<std::string_view> name, const EdmType& type, const Json& json) {
  if (json.is_null()) return ir::Value::null();
  switch (type.kind) {
    case EdmKind::string:
      if (const std::string* text = json.if_string()) return ir::Value::string(std::string_view(*text));
      return expected_type(type);
    case EdmKind::boolean:
      if (const auto value = json.as_bool()) return ir::Value::boolean(*value);
      return expected_type(type);
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64: return integer_from_json(type, json);
    case EdmKind::single:
    case EdmKind::double_: return double_from_json(type, json);
    case EdmKind::decimal: return decimal_from_json(name, type, json);
    case EdmKind::date: return literal_from_json<ir::Date>(type, json, true, read_date_literal);
    case EdmKind::time_of_day: return literal_from_json<ir::TimeOfDay>(type, json, true, read_time_of_day_literal);
    case EdmKind::date_time_offset:
      return literal_from_json<ir::DateTimeOffset>(type, json, true, read_date_time_offset_literal);
    case EdmKind::guid: return literal_from_json<ir::Guid>(type, json, true, read_guid_literal);
    case EdmKind::duration: return literal_from_json<ir::Duration>(type, json, false, read_duration_literal);
    case EdmKind::binary:
      return literal_from_json<ir::BinaryValue>(type, json, false, [](std::string_view text) -> std::optional<ir::BinaryValue> {
        auto bytes = read_binary_literal(text);
        if (!bytes) return std::nullopt;
        return ir::BinaryValue{ir::SharedText(std::move(*bytes))};
      });
    case EdmKind::encoded: {
      const std::string* text = json.if_string();
      if (!type.codec) return expected_type(type);
      if (!text) return refuse(fmt::format("expected a string ({})", type.codec->type_name()));
      return decode_key_value(name, *type.codec, *text);
    }
  }
  return expected_type(type);
}

}  // namespace vorel::catalog
