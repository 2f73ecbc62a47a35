// The title and client attributes of a definition as annotations of its entity type.
#include "declarations/entity_steps.hpp"

#include <algorithm>
#include <array>

#include <vorel/metadata/allowed_values.hpp>
#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/field_validators.hpp>
#include "server_only_attributes.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::array<std::string_view, 21> handled_elsewhere = {
    "ID",         "id",         "etag",       "title",        "fields",     "typeName",      "sortable",
    "updatable",  "deletable",  "countable",  "skippable",    "etagFields", "insertable",    "filterable",
    "expandable", "searchable", "keysetOrder", "inheritsFrom", "versionField", "selectSupport", "countThreshold"};


}  // namespace

std::vector<CsdlAnnotation> entity_type_annotations(const Json& definition, const ServiceSettings& settings) {
  std::vector<CsdlAnnotation> annotations;
  const MessageCatalog* messages = settings.messages ? &*settings.messages : nullptr;
  if (const Json* title = definition.find("title")) {
    LocalizedText localized = localized_attribute(*title, messages);
    if (localized.text) {
      annotations.push_back(CsdlAnnotation{.term = "Core.Description",
                                           .qualifier = std::nullopt,
                                           .value = AnnotationValue::make_string(std::move(*localized.text)),
                                           .annotations = {}});
    }
    if (!title->is_string()) annotations.push_back(own_term_name("TitleRef", AnnotationValue::make_json(*title)));
  }

  const platform::JsonObject* members = definition.if_object();
  if (members == nullptr) return annotations;
  std::vector<const platform::JsonMember*> ordered;
  for (const auto& member : *members) ordered.push_back(&member);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  platform::JsonObject collected;
  for (const platform::JsonMember* member : ordered) {
    if (is_listed(handled_elsewhere, member->name) || is_listed(server_source_attributes, member->name)) continue;
    if (!settings.publish_all_client_attributes && member->name != "titleField" && member->name != "pluralTitle") continue;
    const auto kind = client_attribute_term(AttributeLevel::source, member->name);
    if (auto value = kind ? fitting_term_value(*kind, member->value) : std::nullopt) {
      annotations.push_back(own_term_of_attribute(capitalize_first(member->name), *value));
    } else {
      collected.push_back(member->name, member->value);
    }
  }
  if (!collected.empty()) annotations.push_back(own_term_of_attribute("Attributes", Json(std::move(collected))));
  return annotations;
}

}  // namespace vorel::metadata
