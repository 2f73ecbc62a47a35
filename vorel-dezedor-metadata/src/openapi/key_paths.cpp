#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

std::string key_template(std::string_view type, const std::string& parameter, const TypeIndex& type_index) {
  if (type == "Edm.String") return "'{" + parameter + "}'";
  if (type == "Edm.Binary") return "binary'{" + parameter + "}'";
  if (type == "Edm.Duration") return "duration'{" + parameter + "}'";
  if (const auto found = type_index.find(type); found != type_index.end()) {
    const Json* underlying = member(found->second, "$UnderlyingType");
    if (underlying != nullptr && underlying->is_string() && *underlying->if_string() == "Edm.String") {
      return "'{" + parameter + "}'";
    }
  }
  return "{" + parameter + "}";
}

}  // namespace

std::optional<KeyPath> entity_key_path(std::string_view base, const Json& type, const TypeIndex& type_index,
                                       std::string_view prefix) {
  const Json* key = member(type, "$Key");
  if (key == nullptr || !key->is_array() || key->if_array()->empty()) return std::nullopt;
  const JsonArray& names = *key->if_array();
  KeyPath result;
  std::string segments;
  for (const Json& element : names) {
    if (!element.is_string()) return std::nullopt;
    const std::string& name = *element.if_string();
    const Json* declaration = member(type, name);
    if (declaration == nullptr || !declaration->is_object()) return std::nullopt;
    const std::string parameter = std::string(prefix) + name;
    const Json* declared_type = member(*declaration, "$Type");
    const std::string type_name =
        declared_type != nullptr && declared_type->is_string() ? *declared_type->if_string() : "Edm.String";
    const std::string segment = key_template(type_name, parameter, type_index);
    if (!segments.empty()) segments += ',';
    segments += names.size() == 1 ? segment : name + "=" + segment;
    Json without_null = *declaration;
    without_null.if_object()->erase("$Nullable");
    result.parameters.push_back(object_of({{"name", Json(parameter)},
                                           {"in", Json("path")},
                                           {"required", Json(true)},
                                           {"schema", edm_type_schema(without_null, false)}}));
  }
  result.path = std::string(base) + "(" + segments + ")";
  return result;
}

std::optional<NameSet> navigation_restriction(const Json& set) {
  const Json* restrictions = member(set, "@Capabilities.NavigationRestrictions");
  const Json* properties = restrictions != nullptr ? member(*restrictions, "RestrictedProperties") : nullptr;
  if (properties == nullptr || !properties->is_array()) return std::nullopt;
  NameSet allowed;
  for (const Json& element : *properties->if_array()) {
    if (!element.is_object()) continue;
    const Json* navigability = member(element, "Navigability");
    if (navigability != nullptr && navigability->is_string() && *navigability->if_string() == "None") continue;
    const Json* navigation = member(element, "NavigationProperty");
    const Json* path = navigation != nullptr ? member(*navigation, "$NavigationPropertyPath") : nullptr;
    if (path != nullptr && path->is_string()) allowed.insert(*path->if_string());
  }
  return allowed;
}

}  // namespace vorel::metadata::openapi
