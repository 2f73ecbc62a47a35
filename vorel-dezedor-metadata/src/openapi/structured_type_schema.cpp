#include <algorithm>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

bool is_navigation(const Json& property) {
  const Json* kind = member(property, "$Kind");
  return kind != nullptr && kind->is_string() && *kind->if_string() == "NavigationProperty";
}

bool is_write(SchemaVariant variant) {
  return variant == SchemaVariant::create || variant == SchemaVariant::update || variant == SchemaVariant::keyed_update;
}

bool listed(const std::map<std::string, NameSet, std::less<>>& restrictions, std::string_view type,
            std::string_view property) {
  const auto found = restrictions.find(type);
  return found != restrictions.end() && found->second.contains(property);
}

bool has_default(const Json& property) {
  return member(property, "$DefaultValue") != nullptr || member(property, "@VorelData.StructuredDefault") != nullptr;
}

bool optional_by_value(const Json& property) { return is_true(property, "$Nullable") || has_default(property); }

Json owned_navigation_schema(std::string_view type_name, std::string_view property_name, const Json& property,
                             SchemaVariant variant) {
  const std::string prefix = std::string(type_name) + "." + std::string(property_name) + "-";
  Json inner = schema_reference(prefix + "create");
  if (variant != SchemaVariant::create) {
    inner = object_of({{"anyOf", Json(JsonArray{schema_reference(prefix + "create"), schema_reference(prefix + "update")})}});
  }
  if (is_true(property, "$Collection")) return object_of({{"type", Json("array")}, {"items", std::move(inner)}});
  return object_of({{"anyOf", Json(JsonArray{std::move(inner), object_of({{"type", Json("null")}})})}});
}

}  // namespace

std::vector<std::string> key_property_names(const Json& type) {
  std::vector<std::string> names;
  const Json* key = member(type, "$Key");
  if (key == nullptr || !key->is_array()) return names;
  for (const Json& element : *key->if_array()) {
    if (element.is_string()) names.push_back(*element.if_string());
  }
  return names;
}

void close_object_schema(Json& schema, bool strict) {
  set_member(schema, "additionalProperties", Json(false));
  const std::string pattern = strict ? R"(^(?![^@]+@(odata\.)?(bind|delta)$).*@)" : "@";
  JsonObject patterns;
  patterns.set(pattern, Json(JsonObject{}));
  set_member(schema, "patternProperties", Json(std::move(patterns)));
}

Json structured_type_schema(const TypeSelection& selection, std::string_view type_name, const Json& type,
                            SchemaVariant variant, const std::optional<NameSet>& owner_links) {
  const std::vector<std::string> keys = key_property_names(type);
  const auto is_key = [&](std::string_view name) { return std::find(keys.begin(), keys.end(), name) != keys.end(); };
  JsonObject properties;
  // Member names of one type are unique, so each property is appended without a lookup: a
  // lookup per member made a type of 100,000 properties take minutes.
  std::vector<std::string> required;
  if (const JsonObject* members = type.if_object()) {
    for (const platform::JsonMember& entry : *members) {
      if (!is_element_name(entry.name)) continue;
      const std::string& name = entry.name;
      const Json& property = entry.value;
      if (selection.hidden_types.contains(type_named(property))) continue;
      const bool navigation = is_navigation(property);
      if (is_write(variant)) {
        const bool key_exempt =
            variant == SchemaVariant::create || (variant == SchemaVariant::keyed_update && is_key(name));
        if (navigation && !owned_navigation_target(selection.type_index, selection.hidden_types, property)) continue;
        if (is_true(property, "@Core.Computed")) continue;
        if (variant == SchemaVariant::create && listed(selection.non_insertable, type_name, name)) continue;
        if (!key_exempt && (listed(selection.non_updatable, type_name, name) || is_true(property, "@Core.Immutable"))) {
          continue;
        }
        if (navigation) {
          properties.push_back(name, owned_navigation_schema(type_name, name, property, variant));
          continue;
        }
      }
      Json schema = edm_type_schema(property, !navigation && is_true(property, "$Collection"));
      if (variant == SchemaVariant::read || variant == SchemaVariant::update || variant == SchemaVariant::keyed_update) {
        if (JsonObject* object = schema.if_object()) object->erase("default");
      }
      properties.push_back(name, std::move(schema));
      switch (variant) {
        case SchemaVariant::read:
        case SchemaVariant::update:
          break;
        case SchemaVariant::whole_value:
          if (!optional_by_value(property)) required.push_back(name);
          break;
        case SchemaVariant::create: {
          if (is_true(property, "$Collection") && !is_true(property, "@VorelData.Required")) break;
          if (optional_by_value(property)) break;
          if (owner_links && owner_links->contains(name)) break;
          required.push_back(name);
          break;
        }
        case SchemaVariant::keyed_update:
          if (is_key(name)) required.push_back(name);
          break;
      }
    }
  }
  std::vector<Json> alternatives;
  if (is_write(variant)) {
    NavigationMembers added = add_navigation_members(selection.type_index, selection.hidden_types, type_name, type,
                                                     owner_links, properties, required);
    std::erase_if(required, [&](const std::string& name) { return added.dropped.contains(name); });
    alternatives = std::move(added.alternatives);
  }
  Json schema = object_of({{"type", Json("object")}});
  set_member(schema, "properties", Json(std::move(properties)));
  if (!required.empty()) set_member(schema, "required", string_array(required));
  if (!alternatives.empty()) set_member(schema, "allOf", Json(JsonArray(std::move(alternatives))));
  if (variant != SchemaVariant::read) close_object_schema(schema, is_write(variant));
  apply_descriptions(type, schema);
  return schema;
}

}  // namespace vorel::metadata::openapi
