#include <vorel/definitions/yaml_definition.hpp>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vorel/config/yaml_reader.hpp>
#include <vorel/definitions/number_text.hpp>

namespace vorel::definitions {
namespace {

using platform::Json;
using config::yaml::ReadResult;
using config::yaml::Value;

constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A core-schema float written with a point or an exponent, or one of the infinity and NaN words.
bool is_float_text(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF") return true;
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return true;
  const std::size_t exponent = body.find_first_of("eE");
  const std::string_view mantissa = body.substr(0, exponent);
  if (exponent != std::string_view::npos) {
    std::string_view power = body.substr(exponent + 1);
    if (!power.empty() && (power.front() == '+' || power.front() == '-')) power.remove_prefix(1);
    if (!is_digits(power)) return false;
  }
  const std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos) return exponent != std::string_view::npos && is_digits(mantissa);
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = mantissa.substr(point + 1);
  if (whole.empty()) return is_digits(fraction);
  return is_digits(whole) && (fraction.empty() || is_digits(fraction));
}

std::string integer_text(const config::yaml::IntegerText& integer) {
  unsigned __int128 magnitude = integer.magnitude;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return integer.negative && digits != "0" ? "-" + digits : digits;
}

std::optional<Json> number_of(const std::string& text) {
  if (auto integer = config::yaml::parse_integer_scalar(text)) return *Json::number_from_text(integer_text(*integer));
  if (!is_float_text(text)) return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  if (text.find_first_of("iInN") != std::string::npos || !std::isfinite(value)) return Json();
  return *Json::number_from_text(definitions::double_number_text(value));
}

bool is_null_text(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> bool_word(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

ReadResult<Json> scalar_value(const Value& value) {
  const config::yaml::Node& node = value.node();
  const std::string& text = node.text;
  if (!node.tag.empty()) {
    if (!node.tag.starts_with(core_tag_prefix)) return std::unexpected(value.type_error("any valid JSON value"));
    const std::string_view kind = std::string_view(node.tag).substr(core_tag_prefix.size());
    if (kind == "null") {
      if (is_null_text(text)) return Json();
      return std::unexpected(value.invalid_value("null"));
    }
    if (kind == "bool") {
      if (auto word = bool_word(text)) return Json(*word);
      return std::unexpected(value.invalid_value("a boolean"));
    }
    if (kind == "int") {
      if (auto integer = config::yaml::parse_integer_scalar(text)) return *Json::number_from_text(integer_text(*integer));
      return std::unexpected(value.invalid_value("an integer"));
    }
    if (kind == "float") {
      if (auto number = number_of(text)) return *number;
      return std::unexpected(value.invalid_value("a float"));
    }
    return Json(text);
  }
  if (!node.plain) return Json(text);
  if (is_null_text(text)) return Json();
  if (auto word = bool_word(text)) return Json(*word);
  if (auto number = number_of(text)) return *number;
  return Json(text);
}

ReadResult<Json> convert(const Value& value) {
  const config::yaml::Node& node = value.node();
  switch (node.kind) {
    case config::yaml::NodeKind::empty:
      return Json();
    case config::yaml::NodeKind::scalar:
      return scalar_value(value);
    case config::yaml::NodeKind::sequence: {
      if (!node.tag.empty() && !node.tag.starts_with(core_tag_prefix)) {
        return std::unexpected(value.type_error("any valid JSON value"));
      }
      auto guard = value.enter();
      if (!guard) return std::unexpected(std::move(guard.error()));
      platform::JsonArray items;
      for (const Value& item : value.items()) {
        auto converted = convert(item);
        if (!converted) return converted;
        items.push_back(std::move(*converted));
      }
      return Json(std::move(items));
    }
    case config::yaml::NodeKind::mapping: {
      if (!node.tag.empty() && !node.tag.starts_with(core_tag_prefix)) {
        return std::unexpected(value.type_error("any valid JSON value"));
      }
      auto guard = value.enter();
      if (!guard) return std::unexpected(std::move(guard.error()));
      // Sorted as they are read: a search of the growing object per key would be quadratic.
      std::map<std::string, Json> members;
      for (std::size_t i = 0; i + 1 < node.items.size(); i += 2) {
        const Value key(value.context(), node.items[i], value.path());
        if (!key.is_scalar() && !key.is_empty()) return std::unexpected(key.type_error("a string key"));
        const std::string name = key.node().text;
        auto converted = convert(value.child(node.items[i + 1], name));
        if (!converted) return converted;
        members.insert_or_assign(name, std::move(*converted));
      }
      std::vector<platform::JsonMember> list;
      list.reserve(members.size());
      for (auto& [name, member] : members) list.push_back({name, std::move(member)});
      return Json(platform::JsonObject(std::move(list)));
    }
  }
  return Json();
}

}  // namespace

std::expected<Json, std::string> read_yaml_value(std::string_view text) {
  auto document = config::yaml::parse_document(text);
  if (!document) return std::unexpected(std::move(document.error()));
  if (document->absent()) return std::unexpected(std::string("EOF while parsing a value"));
  config::yaml::ReadContext context(*document);
  auto value = convert(Value(context, document->root(), ""));
  if (!value) return std::unexpected(std::move(value.error().message));
  return std::move(*value);
}

std::expected<definitions::DataSourceDefinition, definitions::DefinitionError> read_yaml_definition(std::string_view text) {
  auto value = read_yaml_value(text);
  if (!value) return std::unexpected(definitions::DefinitionError{definitions::DefinitionError::Kind::yaml, std::move(value.error())});
  if (platform::Json* inner = value->find("dataSource")) {
    platform::Json definition = std::move(*inner);
    return definitions::datasource_from_definition(std::move(definition));
  }
  return definitions::datasource_from_definition(std::move(*value));
}

}  // namespace vorel::definitions
