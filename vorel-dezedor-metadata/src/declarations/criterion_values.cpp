// Definition values as typed values of a property and as `$filter` literals.
#include <vorel/metadata/binding_criteria.hpp>

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <vorel/ir/decimal.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/odata_query/print.hpp>
#include <vorel/platform/ascii_case.hpp>

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using platform::Json;

// One optional sign, then digits only: "+-5" is no integer.
std::optional<ir::Value> signed_integer(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = text.substr(negative || text.starts_with('+') ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::int64), negative ? text : digits);
}

std::optional<ir::Value> unsigned_integer(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::uint128), text);
}

// Shortest round-trip digits, written positionally ("1e+21" becomes "1000000000000000000000").
std::string positional_double(double value) {
  std::string text = fmt::format("{}", value);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  const int exponent = std::stoi(text.substr(e + 1));
  std::string mantissa = text.substr(0, e);
  const bool negative = mantissa.starts_with('-');
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  int point = 0;  // digits before the decimal point
  for (const char c : mantissa) {
    if (c == '.') {
      point = static_cast<int>(digits.size());
    } else {
      digits.push_back(c);
    }
  }
  if (mantissa.find('.') == std::string::npos) point = static_cast<int>(digits.size());
  point += exponent;
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::optional<ir::Value> json_to_property_value(const Json& json, const catalog::EdmType& type) {
  if (json.is_null()) return ir::Value::null();
  std::string_view text;
  std::string_view written;  // a text value as written, for String properties
  if (const std::string* string = json.if_string()) {
    if (string->starts_with('$')) return std::nullopt;
    written = *string;
    text = trim_white_space(*string);
  } else if (json.is_number()) {
    text = written = json.number_text();
  } else if (json.is_bool()) {
    text = written = *json.as_bool() ? "true" : "false";
  } else {
    return std::nullopt;
  }
  switch (type.kind) {
    case EdmKind::string: return ir::Value::string(written);
    case EdmKind::boolean: {
      const std::string lower = platform::ascii_lower(text);
      if (lower == "true" || lower == "false") return ir::Value::boolean(lower == "true");
      return std::nullopt;
    }
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64: return signed_integer(text);
    case EdmKind::single:
    case EdmKind::double_: return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::double_), text);
    case EdmKind::decimal: {
      const auto decimal = ir::decimal_from_str(text);
      if (!decimal) return std::nullopt;
      return ir::Value::decimal(*decimal);
    }
    case EdmKind::date: return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::date), text);
    case EdmKind::time_of_day:
      // Hours, minutes and seconds, or hours and minutes; no fraction.
      if (text.size() != 8 && text.size() != 5) return std::nullopt;
      return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::time_of_day), text);
    case EdmKind::date_time_offset: {
      // RFC 3339 with its offset, or date and time to the second taken as UTC. RFC 3339 also
      // allows "t" and "z" in lower case, which the literal parser does not read.
      std::string timestamp(text);
      if (timestamp.size() > 10 && timestamp[10] == 't') timestamp[10] = 'T';
      if (timestamp.size() > 19 && timestamp.back() == 'z') timestamp.back() = 'Z';
      if (timestamp.find_first_of("Z+-", 11) == std::string::npos && timestamp.size() != 19) return std::nullopt;
      return ir::Value::parse_scalar(ir::ScalarType::of(ir::ScalarKind::date_time_offset), timestamp);
    }
    case EdmKind::duration:
    case EdmKind::guid:
    case EdmKind::binary: return std::nullopt;
    case EdmKind::encoded:
      if (type.codec && type.codec->stored() == catalog::StoredType::uint128) return unsigned_integer(text);
      return signed_integer(text);
  }
  return std::nullopt;
}

std::string value_literal(const ir::Value& value) {
  std::string out;
  switch (value.kind()) {
    case ir::ValueKind::double_: {
      const double number = *value.get_if<double>();
      if (!std::isfinite(number)) break;
      out = positional_double(number);
      if (out.find_first_of(".eE") == std::string::npos) out += ".0";
      return out;
    }
    case ir::ValueKind::decimal: return ir::decimal_text(*value.get_if<ir::Decimal>());
    case ir::ValueKind::uint128: {
      ir::UInt128 number = value.get_if<ir::UInt128Value>()->value;
      do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(number % 10)));
        number /= 10;
      } while (number != 0);
      return out;
    }
    default: break;
  }
  // The values a definition converts to all have a literal form.
  [[maybe_unused]] const auto printed = odata_query::print_literal(value, out);
  return out;
}

std::optional<std::string> session_reference_name(std::span<const std::string> context_names, std::string_view text) {
  if (text.starts_with('$')) text.remove_prefix(1);
  constexpr std::string_view prefix = "session.";
  if (text.size() < prefix.size() || !text.starts_with(prefix)) return std::nullopt;
  const std::string_view name = text.substr(prefix.size());
  if (name.find('.') != std::string_view::npos) return std::nullopt;
  for (const std::string& entry : context_names) {
    if (entry == name) return entry;
  }
  return std::nullopt;
}

}  // namespace vorel::metadata
