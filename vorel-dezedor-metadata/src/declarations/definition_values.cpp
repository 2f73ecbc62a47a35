#include <vorel/metadata/definition_values.hpp>

#include <charconv>
#include <limits>

#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

bool is_boolean_value(const Json* value, bool wanted) noexcept {
  if (value == nullptr) return false;
  if (const auto flag = value->as_bool(); value->is_bool()) return *flag == wanted;
  const std::string* text = value->if_string();
  return text != nullptr && platform::equals_ignoring_ascii_case(*text, wanted ? "true" : "false");
}

// The text of a JSON number, or of a text trimmed of white space, without a leading "+"; a sign
// after that "+" makes it no numeral.
std::optional<std::string_view> numeral_text(const Json& value) noexcept {
  std::string_view text;
  if (value.is_number()) {
    text = value.number_text();
  } else if (const std::string* written = value.if_string()) {
    text = trim_white_space(*written);
  } else {
    return std::nullopt;
  }
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  return text;
}

}  // namespace

const std::string* text_member(const Json& object, std::string_view name) noexcept {
  const Json* member = object.find(name);
  return member != nullptr ? member->if_string() : nullptr;
}

std::string_view trim_white_space(std::string_view text) noexcept { return platform::trim_unicode_space(text); }

bool is_true_value(const Json* value) noexcept { return is_boolean_value(value, true); }

bool is_false_value(const Json* value) noexcept { return is_boolean_value(value, false); }

std::vector<std::string> field_names(const Json& definition) {
  std::vector<std::string> names;
  const Json* fields = definition.find("fields");
  if (fields == nullptr || !fields->is_array()) return names;
  for (const Json& field : *fields->if_array()) {
    if (const std::string* name = field.is_object() ? text_member(field, "name") : nullptr) names.push_back(*name);
  }
  return names;
}

Json field_definition_of(const DefinitionSet& definitions, std::string_view id, std::string_view field) {
  const auto found = definitions.find(id);
  if (found == definitions.end()) return Json(platform::JsonObject{});
  const Json* fields = found->second.find("fields");
  if (fields == nullptr || !fields->is_array()) return Json(platform::JsonObject{});
  for (const Json& element : *fields->if_array()) {
    const std::string* name = element.is_object() ? text_member(element, "name") : nullptr;
    if (name != nullptr && *name == field) return element;
  }
  return Json(platform::JsonObject{});
}

std::optional<std::uint64_t> unsigned_attribute(const Json& value) noexcept {
  const std::optional<std::string_view> text = numeral_text(value);
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t number = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (max - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

std::optional<std::int64_t> integer_value(const Json& value) noexcept {
  const std::optional<std::string_view> text = numeral_text(value);
  if (!text) return std::nullopt;
  const std::string_view digits = text->starts_with('-') ? text->substr(1) : *text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return number;
}

}  // namespace vorel::metadata
