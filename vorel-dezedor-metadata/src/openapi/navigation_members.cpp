#include <algorithm>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

Json typed(Json type) { return object_of({{"type", std::move(type)}}); }

Json nullable_string() { return typed(Json(JsonArray{Json("string"), Json("null")})); }

Json required_of(std::vector<std::string> names) { return object_of({{"required", string_array(names)}}); }

Json bind_schema(const Json& type, const Json& navigation, const std::optional<NameSet>& owner_links) {
  if (is_true(navigation, "$Collection")) return Json(false);
  const Json* constraint = member(navigation, "$ReferentialConstraint");
  if (constraint == nullptr || !constraint->is_object()) return nullable_string();
  if (owner_links) {
    for (const platform::JsonMember& pair : *constraint->if_object()) {
      if (owner_links->contains(pair.name)) return Json(false);
    }
  }
  for (const platform::JsonMember& pair : *constraint->if_object()) {
    const Json* dependent = member(type, pair.name);
    if (dependent == nullptr || !dependent->is_object() || !is_true(*dependent, "$Nullable")) return typed(Json("string"));
  }
  return nullable_string();
}

Json removal_marker() {
  Json condition = object_of({{"type", Json("object")},
                              {"required", string_array({"reason"})},
                              {"properties", object_of({{"reason", typed(Json("string"))}})}});
  Json reasons = object_of({{"properties", object_of({{"reason", object_of({{"enum", string_array({"changed", "deleted"})}})}})}});
  return object_of({{"if", std::move(condition)}, {"then", std::move(reasons)}});
}

Json link_list_schema() {
  JsonObject patterns;
  patterns.set("^@", Json(JsonObject{}));
  Json item = object_of({{"type", Json("object")},
                         {"additionalProperties", Json(false)},
                         {"patternProperties", Json(std::move(patterns))},
                         {"properties", object_of({{"@id", typed(Json("string"))},
                                                   {"@odata.id", typed(Json("string"))},
                                                   {"@removed", removal_marker()},
                                                   {"@odata.removed", removal_marker()}})},
                         {"anyOf", Json(JsonArray{required_of({"@id"}), required_of({"@odata.id"})})}});
  return object_of({{"type", Json("array")}, {"items", std::move(item)}});
}

std::string joined(std::string_view type_name, std::string_view property, std::string_view suffix) {
  return std::string(type_name) + "." + std::string(property) + "-" + std::string(suffix);
}

Json bind_alternative(const std::string& dependent, const std::string& navigation) {
  const auto via = [&](const std::string& name) {
    JsonObject properties;
    properties.set(name, typed(Json("string")));
    return object_of({{"required", string_array({name})}, {"properties", Json(std::move(properties))}});
  };
  return object_of({{"anyOf", Json(JsonArray{required_of({dependent}), via(navigation + "@odata.bind"),
                                             via(navigation + "@bind")})}});
}

}  // namespace

NavigationMembers add_navigation_members(const TypeIndex& type_index, const NameSet& hidden_types,
                                         std::string_view type_name, const Json& type,
                                         const std::optional<NameSet>& owner_links, JsonObject& properties,
                                         const std::vector<std::string>& required) {
  NavigationMembers result;
  const JsonObject* members = type.if_object();
  if (members == nullptr) return result;
  for (const platform::JsonMember& entry : *members) {
    if (!is_element_name(entry.name)) continue;
    const Json& navigation = entry.value;
    const Json* kind = member(navigation, "$Kind");
    if (kind == nullptr || !kind->is_string() || *kind->if_string() != "NavigationProperty") continue;
    const std::string target = type_named(navigation);
    if (!type_index.contains(target) || hidden_types.contains(target)) continue;
    const std::string& name = entry.name;

    const Json bind = bind_schema(type, navigation, owner_links);
    properties.set(name + "@odata.bind", bind);
    properties.set(name + "@bind", bind);

    Json delta = Json(false);
    if (owned_navigation_target(type_index, hidden_types, navigation)) {
      delta = object_of({{"type", Json("array")}, {"items", schema_reference(joined(type_name, name, "entry"))}});
    } else if (is_true(navigation, "$Collection")) {
      delta = link_list_schema();
    }
    properties.set(name + "@delta", delta);
    properties.set(name + "@odata.delta", delta);

    const Json* constraint = member(navigation, "$ReferentialConstraint");
    if (is_true(navigation, "$Collection") || constraint == nullptr || !constraint->is_object()) continue;
    for (const platform::JsonMember& pair : *constraint->if_object()) {
      if (std::find(required.begin(), required.end(), pair.name) == required.end()) continue;
      result.alternatives.push_back(bind_alternative(pair.name, name));
      result.dropped.insert(pair.name);
    }
  }
  return result;
}

Json delta_entry_schema(const TypeIndex& type_index, std::string_view owner, std::string_view property,
                        std::string_view target) {
  std::vector<std::string> keys;
  if (const auto found = type_index.find(target); found != type_index.end()) keys = key_property_names(found->second);
  const Json identity = object_of(
      {{"anyOf", Json(JsonArray{required_of({"@id"}), required_of({"@odata.id"}), required_of(std::move(keys))})}});
  const Json changed = object_of({{"type", Json("object")},
                                  {"required", string_array({"reason"})},
                                  {"properties", object_of({{"reason", object_of({{"const", Json("changed")}})}})}});
  Json e1 = object_of({{"properties", object_of({{"@id", typed(Json("string"))}, {"@odata.id", typed(Json("string"))}})}});
  Json e2 = object_of({{"properties", object_of({{"@removed", object_of({{"not", changed}})},
                                                 {"@odata.removed", object_of({{"not", changed}})}})}});
  Json e3 = object_of({{"if", object_of({{"anyOf", Json(JsonArray{required_of({"@removed"}), required_of({"@odata.removed"})})}})},
                       {"then", identity}});
  Json e4 = object_of({{"anyOf", Json(JsonArray{schema_reference(joined(owner, property, "create")),
                                                object_of({{"allOf", Json(JsonArray{schema_reference(joined(owner, property, "delta")),
                                                                                    identity})}})})}});
  return object_of({{"allOf", Json(JsonArray{std::move(e1), std::move(e2), std::move(e3), std::move(e4)})}});
}

}  // namespace vorel::metadata::openapi
