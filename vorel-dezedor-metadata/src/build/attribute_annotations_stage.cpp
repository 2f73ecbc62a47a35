#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl_json.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

#include "build/publication_stages.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::array<std::string_view, 4> source_skip_keys = {"ID", "id", "fields", "inheritsFrom"};
constexpr std::array<std::string_view, 2> field_skip_keys = {"name", "inverseName"};

const platform::JsonObject& members_of(const Json* value) {
  static const platform::JsonObject empty;
  return value != nullptr && value->is_object() ? *value->if_object() : empty;
}

// The fields of a source by name, the first of a name counting; built once per source so that
// looking up every property stays linear in the number of fields.
std::unordered_map<std::string_view, const Json*> fields_by_name(const Json& source) {
  std::unordered_map<std::string_view, const Json*> by_name;
  const Json* fields = source.find("fields");
  if (fields == nullptr || !fields->is_array()) return by_name;
  by_name.reserve(fields->if_array()->size());
  for (const Json& field : *fields->if_array()) {
    const std::string* field_name = field.is_object() ? text_member(field, "name") : nullptr;
    if (field_name != nullptr) by_name.try_emplace(*field_name, &field);
  }
  return by_name;
}

const Json* field_named(const std::unordered_map<std::string_view, const Json*>& fields, std::string_view name) {
  const auto found = fields.find(name);
  return found == fields.end() ? nullptr : found->second;
}

// Appends the annotations whose term and qualifier the target does not carry yet: one target may
// hold a term once, and what the build itself published there is what the server does.
void append_new_terms(std::vector<CsdlAnnotation>& target, std::vector<CsdlAnnotation> annotations) {
  for (CsdlAnnotation& annotation : annotations) {
    const bool present = std::any_of(target.begin(), target.end(), [&](const CsdlAnnotation& existing) {
      return existing.term == annotation.term && existing.qualifier == annotation.qualifier;
    });
    if (!present) target.push_back(std::move(annotation));
  }
}

struct Comparison {
  const ModelBuildHooks& hooks;
  const DefinitionSet& published;
  std::span<const RejectedPattern> rejected;
  std::map<std::string, Json, std::less<>> described;

  // Appends the source-level annotations to `source_annotations` and each property's to its own.
  void annotate(std::string_view id, std::vector<CsdlAnnotation>& source_annotations,
                std::vector<CsdlProperty>& properties) const {
    const auto definition = hooks.definition_attributes(published, rejected, id);
    const auto description = described.find(id);
    if (!definition || description == described.end()) return;
    auto annotations = hooks.attribute_annotations(id, AttributeLevel::source, members_of(&*definition),
                                                   members_of(&description->second), source_skip_keys);
    append_new_terms(source_annotations, std::move(annotations));
    const auto own_fields = fields_by_name(*definition);
    const auto implied_fields = fields_by_name(description->second);
    for (CsdlProperty& property : properties) {
      const Json* own = field_named(own_fields, property.name);
      const Json* implied = field_named(implied_fields, property.name);
      if (own == nullptr || implied == nullptr) continue;
      auto field_annotations = hooks.attribute_annotations(id, AttributeLevel::field, members_of(own),
                                                           members_of(implied), field_skip_keys);
      append_new_terms(property.annotations, std::move(field_annotations));
    }
  }
};

}  // namespace

void publish_definition_attributes(CsdlDocument& document, const BuildContext& context, const ModelBuildHooks& hooks) {
  if (!context.settings.attribute_annotations || !hooks.derive_client_sources || !hooks.definition_attributes ||
      !hooks.attribute_annotations) {
    return;
  }
  Comparison comparison{.hooks = hooks, .published = context.published_definitions, .rejected = context.rejected_patterns};
  for (Json& source : hooks.derive_client_sources(write_csdl_json(document))) {
    const std::string* id = text_member(source, "ID");
    if (id == nullptr) id = text_member(source, "id");
    if (id != nullptr) comparison.described.try_emplace(*id, std::move(source));
  }
  for (CsdlEntityType& type : document.schema.entity_types) comparison.annotate(type.name, type.annotations, type.properties);
  std::vector<CsdlSetFunction*> keyless;
  for (CsdlSetFunction& function : document.schema.set_functions) keyless.push_back(&function);
  std::sort(keyless.begin(), keyless.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  for (CsdlSetFunction* function : keyless) {
    std::string_view row_name = function->entity_type;
    if (const std::size_t dot = row_name.rfind('.'); dot != std::string_view::npos) row_name.remove_prefix(dot + 1);
    auto row = std::find_if(document.schema.complex_types.begin(), document.schema.complex_types.end(),
                            [&](const CsdlComplexType& t) { return t.name == row_name; });
    std::vector<CsdlProperty> none;
    comparison.annotate(function->name, function->annotations,
                        row != document.schema.complex_types.end() ? row->properties : none);
  }
}

}  // namespace vorel::metadata
