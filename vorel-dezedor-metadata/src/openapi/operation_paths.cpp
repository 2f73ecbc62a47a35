#include <algorithm>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

constexpr std::string_view alias_description =
    "OData parameter alias: use an OData URL literal (single-quote strings, double embedded single quotes).";

std::string parameter_name(const Json& parameter) {
  const Json* name = member(parameter, "$Name");
  return name != nullptr && name->is_string() ? *name->if_string() : std::string();
}

bool is_optional(const Json& parameter) { return member(parameter, "@Core.OptionalParameter") != nullptr; }

Json alias_parameter(const Json& parameter) {
  Json alias = object_of({{"name", Json("@" + parameter_name(parameter))},
                          {"in", Json("query")},
                          {"required", Json(!is_optional(parameter))},
                          {"description", Json(alias_description)}});
  Json schema = edm_type_schema(parameter, false);
  if (!is_true(parameter, "$Collection") && type_named(parameter).starts_with("Edm.")) {
    set_member(alias, "schema", std::move(schema));
  } else {
    set_member(alias, "content", object_of({{"application/json", object_of({{"schema", std::move(schema)}})}}));
  }
  return alias;
}

Json request_body(const std::vector<const Json*>& parameters) {
  std::vector<std::pair<std::string, Json>> pairs;
  std::vector<std::string> required;
  for (const Json* parameter : parameters) {
    pairs.emplace_back(parameter_name(*parameter), edm_type_schema(*parameter, false));
    if (!is_optional(*parameter)) required.push_back(parameter_name(*parameter));
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  JsonObject properties;
  for (auto& [name, schema] : pairs) properties.set(name, std::move(schema));
  Json schema = object_of({{"type", Json("object")}});
  set_member(schema, "properties", Json(std::move(properties)));
  if (!required.empty()) set_member(schema, "required", string_array(required));
  close_object_schema(schema, false);
  return object_of({{"required", Json(true)},
                    {"content", object_of({{"application/json", object_of({{"schema", std::move(schema)}})}})}});
}

Json responses_of(std::string summary, const Json& overload) {
  const Json* result = member(overload, "$ReturnType");
  if (result == nullptr) {
    return object_of({{"summary", Json(std::move(summary))},
                      {"responses", object_of({{"204", object_of({{"description", Json("Success")}})},
                                               {"default", object_of({{"$ref", Json("#/components/responses/error")}})}})}});
  }
  if (!result->is_object()) broken_invariant("the CSDL JSON writer writes $ReturnType as an object");
  Json copy = *result;
  copy.if_object()->erase("$Collection");
  Json schema = edm_type_schema(copy, false);
  const bool collection = is_true(*result, "$Collection");
  if (!collection && type_named(*result).starts_with("Edm.")) {
    JsonObject properties;
    properties.set("value", std::move(schema));
    schema = object_of({{"type", Json("object")}, {"required", string_array({"value"})}});
    set_member(schema, "properties", Json(std::move(properties)));
  }
  return operation_object(std::move(summary), success_response(std::move(schema), collection));
}

}  // namespace

void add_operation_path(MemberMap& paths, const std::string& base_path, const std::vector<Json>& keys,
                        std::string_view name, const Json& overload) {
  const Json* kind = member(overload, "$Kind");
  const bool function = kind != nullptr && kind->is_string() && *kind->if_string() == "Function";
  std::vector<const Json*> parameters;
  if (const Json* list = member(overload, "$Parameter"); list != nullptr && list->is_array()) {
    const JsonArray& all = *list->if_array();
    for (std::size_t i = is_true(overload, "$IsBound") ? 1 : 0; i < all.size(); ++i) parameters.push_back(&all[i]);
  }

  std::string path = base_path;
  JsonArray parameter_list(keys.begin(), keys.end());
  if (function) {
    path += '(';
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (i > 0) path += ',';
      const std::string parameter = parameter_name(*parameters[i]);
      path += parameter + "=@" + parameter;
      parameter_list.push_back(alias_parameter(*parameters[i]));
    }
    path += ')';
  }

  Json operation = responses_of("Invoke " + std::string(name), overload);
  if (!function && !parameters.empty()) set_member(operation, "requestBody", request_body(parameters));
  if (!parameter_list.empty()) set_member(operation, "parameters", Json(std::move(parameter_list)));
  apply_descriptions(overload, operation);

  const std::string method = function ? "get" : "post";
  Json* item = &paths.try_emplace(path, Json(JsonObject{})).first->second;
  Json* existing = item->find(method);
  if (existing == nullptr) {
    set_member(*item, method, std::move(operation));
    return;
  }
  Json* overloads = existing->find("x-odata-overloads");
  if (overloads == nullptr) {
    set_member(*existing, "x-odata-overloads", Json(JsonArray{}));
    overloads = existing->find("x-odata-overloads");
  }
  overloads->if_array()->push_back(std::move(operation));
}

void add_batch_path(MemberMap& paths, const std::vector<Container>& containers) {
  for (const Container& container : containers) {
    if (!container.object.is_object()) continue;
    if (is_false(container.object, "@Capabilities.BatchSupported")) return;
    const Json* support = member(container.object, "@Capabilities.BatchSupport");
    if (support != nullptr && support->is_object() && is_false(*support, "Supported")) return;
  }
  const Json text = object_of({{"type", Json("string")}});
  const Json request_item = object_of(
      {{"type", Json("object")},
       {"required", string_array({"id", "method", "url"})},
       {"properties", object_of({{"id", text},
                                 {"method", text},
                                 {"url", text},
                                 {"headers", object_of({{"type", Json("object")}, {"additionalProperties", text}})},
                                 {"body", Json(JsonObject{})},
                                 {"atomicityGroup", text},
                                 {"dependsOn", object_of({{"type", Json("array")}, {"items", text}})}})}});
  const Json request_schema =
      object_of({{"type", Json("object")},
                 {"required", string_array({"requests"})},
                 {"properties", object_of({{"requests", object_of({{"type", Json("array")}, {"items", request_item}})}})}});
  const Json response_item = object_of({{"type", Json("object")},
                                        {"required", string_array({"id", "status"})},
                                        {"properties", object_of({{"id", text},
                                                                  {"status", object_of({{"type", Json("integer")}})},
                                                                  {"headers", object_of({{"type", Json("object")}})},
                                                                  {"body", Json(JsonObject{})}})}});
  const Json response_schema = object_of(
      {{"type", Json("object")},
       {"required", string_array({"responses"})},
       {"properties", object_of({{"responses", object_of({{"type", Json("array")}, {"items", response_item}})}})}});
  const auto json_content = [](const Json& schema) {
    return object_of({{"application/json", object_of({{"schema", schema}})}});
  };
  const Json operation = object_of(
      {{"summary", Json("Execute a batch")},
       {"requestBody", object_of({{"required", Json(true)}, {"content", json_content(request_schema)}})},
       {"responses", object_of({{"200", object_of({{"description", Json("Batch responses")},
                                                   {"content", json_content(response_schema)}})},
                                {"default", object_of({{"$ref", Json("#/components/responses/error")}})}})}});
  paths.insert_or_assign("/$batch", object_of({{"post", operation}}));
}

}  // namespace vorel::metadata::openapi
