#include <vorel/metadata/client_attribute_comparison.hpp>

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include <vorel/metadata/client_attributes.hpp>
#include "server_only_attributes.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using platform::JsonObject;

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

}  // namespace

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
      return !keeps_validator(patterns, id, *name->if_string(), validator);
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
      publish = !(comparable_attribute_value(*own) == comparable_attribute_value(*implied));
    }
    if (!publish) continue;

    const Json value = own == nullptr ? Json(nullptr) : *own;
    if (!has_term_form(key)) {
      bag.insert_or_assign(key, value);
      continue;
    }
    const std::string term = capitalize_first(key);
    if (value.is_null()) {
      annotations.push_back(own_term_of_attribute(term, value));
      continue;
    }
    const auto kind = client_attribute_term(level, key);
    if (kind && fits_attribute_kind(*kind, value)) {
      annotations.push_back(own_term_of_attribute(term, value));
    } else {
      bag.insert_or_assign(key, value);
    }
  }
  if (!bag.empty()) {
    JsonObject object;
    for (auto& [name, value] : bag) object.push_back(name, std::move(value));
    annotations.push_back(own_term_of_attribute("Attributes", Json(std::move(object))));
  }
  return annotations;
}

}  // namespace vorel::metadata
