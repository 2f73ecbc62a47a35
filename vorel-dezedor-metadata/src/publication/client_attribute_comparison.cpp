#include <vorel/metadata/client_attribute_comparison.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

#include <fmt/format.h>

#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/identifier.hpp>
#include "server_only_attributes.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using platform::JsonObject;



constexpr std::array<std::string_view, 5> condition_attributes = {"editWhen", "viewableWhen", "readOnlyWhen",
                                                                  "requiredWhen", "visibleWhen"};

bool is_publishable_attribute(std::string_view name) {
  if (!is_simple_identifier(name) || is_listed(condition_attributes, name)) return false;
  const char first = name.front();
  return !(first >= 'A' && first <= 'Z');  // the term upper-cases it; the name must come back from that
}

std::optional<AttributeKind> client_attribute_kind(std::string_view name) {
  if (!is_publishable_attribute(name)) return std::nullopt;
  if (auto kind = client_attribute_term(name)) return kind;
  return std::nullopt;
}

bool is_integer_text(std::string_view text) {
  std::int64_t signed_value = 0;
  const auto* end = text.data() + text.size();
  if (const auto [at, error] = std::from_chars(text.data(), end, signed_value); error == std::errc() && at == end) {
    return true;
  }
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t unsigned_value = 0;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), unsigned_value);
  return !text.empty() && text.front() != '-' && error == std::errc() && at == text.data() + text.size();
}

bool fits(AttributeKind kind, const Json& value) {
  switch (kind) {
    case AttributeKind::boolean: return value.is_bool();
    case AttributeKind::integer: return value.is_number() && is_integer_text(value.number_text());
    case AttributeKind::number: return value.is_number();
    case AttributeKind::collection: return value.is_array();
    case AttributeKind::text: return value.is_string();
    case AttributeKind::any: return true;
  }
  return false;
}

std::string normalized_type(const Json* value) {
  const auto* text = value == nullptr ? nullptr : value->if_string();
  if (text == nullptr) return "text";
  if (*text == "int") return "integer";
  if (*text == "string") return "text";
  return *text;
}

std::string qualified_foreign_key(std::string_view id, const std::string& text) {
  return text.find('.') == std::string::npos ? fmt::format("{}.{}", id, text) : text;
}

std::string canonical_number_text(std::string_view text) {
  std::string out(text);
  if (out.find_first_of("eE") != std::string::npos || out.find('.') == std::string::npos) return out;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

CsdlAnnotation own_term_annotation(std::string_view term, Json value) {
  return CsdlAnnotation{fmt::format("VorelData.{}", term), std::nullopt, AnnotationValue::make_json(std::move(value)), {}};
}

}  // namespace

Json normalize_attribute_value(const Json& value) {
  if (const auto* text = value.if_string()) {
    if (*text == "true") return Json(true);
    if (*text == "false") return Json(false);
    if (auto number = Json::number_from_text(*text)) return *Json::number_from_text(canonical_number_text(number->number_text()));
    return value;
  }
  if (value.is_number()) return *Json::number_from_text(canonical_number_text(value.number_text()));
  if (const auto* list = value.if_array()) {
    platform::JsonArray out;
    for (const auto& element : *list) out.push_back(normalize_attribute_value(element));
    return Json(std::move(out));
  }
  if (const auto* object = value.if_object()) {
    JsonObject out;
    for (const auto& member : *object) out.push_back(member.name, normalize_attribute_value(member.value));
    return Json(std::move(out));
  }
  return value;
}

std::optional<Json> definition_for_comparison(const DefinitionSet& definitions, std::span<const RejectedPattern> patterns,
                                              std::string_view id) {
  const auto found = definitions.find(id);
  if (found == definitions.end()) return std::nullopt;
  Json copy = found->second;
  Json* fields = copy.find("fields");
  if (fields == nullptr || !fields->is_array()) return copy;
  for (Json& field : *fields->if_array()) {
    auto* object = field.if_object();
    const auto* name = field.find("name");
    if (object == nullptr || name == nullptr || !name->is_string()) continue;
    Json* validators = object->find("validators");
    if (validators == nullptr || !validators->is_array()) continue;
    std::erase_if(*validators->if_array(), [&](const Json& validator) {
      const auto* type = validator.find("type");
      const auto* expression = validator.find("expression");
      if (type == nullptr || !type->is_string() || *type->if_string() != "regexp" || expression == nullptr ||
          !expression->is_string()) {
        return false;
      }
      return std::ranges::any_of(patterns, [&](const RejectedPattern& pattern) {
        return pattern.data_source == id && pattern.field == *name->if_string() &&
               pattern.expression == *expression->if_string();
      });
    });
    if (validators->if_array()->empty()) object->erase("validators");
  }
  return copy;
}

std::vector<CsdlAnnotation> publish_client_attributes(std::string_view id, AttributeLevel level,
                                                      const JsonObject& definition, const JsonObject& described,
                                                      std::span<const std::string_view> skip) {
  std::set<std::string> keys;
  for (const auto& member : definition) keys.insert(member.name);
  for (const auto& member : described) keys.insert(member.name);

  std::vector<CsdlAnnotation> annotations;
  std::map<std::string, Json> bag;
  const bool field_level = level == AttributeLevel::field;
  for (const auto& key : keys) {
    if (std::ranges::find(skip, std::string_view(key)) != skip.end()) continue;
    const Json* own = definition.find(key);
    const Json* implied = described.find(key);
    if (own != nullptr && implied != nullptr && *own == *implied) continue;
    if (field_level ? is_listed(server_field_attributes, key) : is_listed(server_source_attributes, key)) continue;

    bool publish = true;
    if (field_level && key == "type") {
      publish = normalized_type(own) != normalized_type(implied);
    } else if (own == nullptr) {
      publish = true;
    } else if (implied == nullptr) {
      publish = !(field_level && json_bool_attribute(key, *own));
    } else if (key == "foreignKey" && own->is_string() && implied->is_string()) {
      publish = qualified_foreign_key(id, *own->if_string()) != qualified_foreign_key(id, *implied->if_string());
    } else {
      publish = !(normalize_attribute_value(*own) == normalize_attribute_value(*implied));
    }
    if (!publish) continue;

    const Json value = own == nullptr ? Json(nullptr) : *own;
    if (!is_publishable_attribute(key)) {
      bag.insert_or_assign(key, value);
      continue;
    }
    const std::string term = capitalize_first(key);
    if (value.is_null()) {
      annotations.push_back(own_term_annotation(term, value));
      continue;
    }
    const auto kind = client_attribute_kind(key);
    if (kind && fits(*kind, value)) {
      annotations.push_back(own_term_annotation(term, value));
    } else {
      bag.insert_or_assign(key, value);
    }
  }
  if (!bag.empty()) {
    JsonObject object;
    for (auto& [name, value] : bag) object.push_back(name, std::move(value));
    annotations.push_back(own_term_annotation("Attributes", Json(std::move(object))));
  }
  return annotations;
}

}  // namespace vorel::metadata
