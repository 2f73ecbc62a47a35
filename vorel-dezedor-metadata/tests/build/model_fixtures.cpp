#include "build/model_fixtures.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_lookups.hpp>

namespace vorel::metadata::testing {

using platform::Json;

Json definition(std::string_view text) {
  auto parsed = platform::parse_json(text);
  if (!parsed) {
    ADD_FAILURE() << "bad fixture JSON: " << parsed.error().message << " in " << text;
    return Json(platform::JsonObject{});
  }
  platform::sort_members_by_name_recursive(*parsed);
  return *parsed;
}

std::vector<Json> definitions(std::string_view text) {
  Json array = definition(text);
  return array.is_array() ? *array.if_array() : std::vector<Json>{};
}

EntityTypeResult simple_entity_type(std::string_view id, const Json& published, BuildContext& context) {
  CsdlEntityType type{.name = std::string(id)};
  type.key = key_field_names(published);
  const Json* fields = published.find("fields");
  if (fields != nullptr && fields->is_array()) {
    for (const Json& field : *fields->if_array()) {
      const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
      if (name == nullptr) continue;
      const std::string* edm = find_field_type(context.field_types, id, *name);
      const bool key = std::find(type.key.begin(), type.key.end(), *name) != type.key.end();
      type.properties.push_back({.name = *name, .type = edm != nullptr ? *edm : "Edm.String", .nullable = !key});
      const std::string* foreign_key = text_member(field, "foreignKey");
      if (foreign_key == nullptr || !context.keyed_sources.contains(std::string(id))) continue;
      const std::size_t dot = foreign_key->find('.');
      const std::string target = foreign_key->substr(0, dot);
      const std::string target_field = foreign_key->substr(dot + 1);
      if (!context.keyed_sources.contains(target)) continue;
      const std::string navigation = name->ends_with("Id") ? name->substr(0, name->size() - 2) : *name + "_ref";
      type.navigation_properties.push_back(
          {.name = navigation,
           .type = fmt::format("{}.{}", context.settings.namespace_name, target),
           .referential_constraints = {{.property = *name, .referenced_property = target_field}},
           .key_pairs = {{.field = *name, .target_field = target_field}}});
      context.foreign_key_navigations.push_back({.source = std::string(id),
                                                 .field = *name,
                                                 .navigation = navigation,
                                                 .target = target,
                                                 .paired = true,
                                                 .owned = is_true_value(field.find("owned")),
                                                 .cascade_delete = is_true_value(field.find("cascadeDelete"))});
    }
  }
  if (!context.keyed_sources.contains(std::string(id))) {
    push_model_diagnostic_copy(context.diagnostics, id, std::nullopt, ModelDiagnosticKind::no_key,
                               "no primaryKey field");
    return BuiltKeylessSource{.row_type = {.properties = std::move(type.properties)},
                              .keyless_source = {.name = std::string(id)}};
  }
  CsdlEntitySet set{.name = std::string(id),
                    .entity_type = fmt::format("{}.{}", context.settings.namespace_name, id)};
  for (const CsdlNavigationProperty& navigation : type.navigation_properties) {
    set.navigation_property_bindings.push_back(
        {.path = navigation.name, .target = navigation.type.substr(navigation.type.rfind('.') + 1)});
  }
  return BuiltEntityType{.entity_type = std::move(type), .entity_set = std::move(set)};
}

ModelBuildHooks simple_hooks() {
  ModelBuildHooks hooks;
  hooks.build_entity_type = simple_entity_type;
  return hooks;
}

}  // namespace vorel::metadata::testing
