#include <vorel/metadata/openapi.hpp>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata {
namespace {

using namespace openapi;

Json error_schema() {
  const Json text = object_of({{"type", Json("string")}});
  const Json detail = object_of({{"type", Json("object")},
                                 {"required", string_array({"code", "message"})},
                                 {"properties", object_of({{"code", text}, {"message", text}, {"target", text}})}});
  const Json body = object_of(
      {{"type", Json("object")},
       {"required", string_array({"code", "message"})},
       {"properties", object_of({{"code", text},
                                 {"message", text},
                                 {"target", text},
                                 {"details", object_of({{"type", Json("array")}, {"items", detail}})},
                                 {"innererror", object_of({{"type", Json("object")}})}})}});
  return object_of({{"type", Json("object")},
                    {"required", string_array({"error"})},
                    {"properties", object_of({{"error", body}})}});
}

Json error_response() {
  return object_of({{"description", Json("OData error")},
                    {"content", object_of({{"application/json", object_of({{"schema", schema_reference("error")}})}})}});
}

Json requirement(std::initializer_list<std::string_view> schemes) {
  JsonObject object;
  for (const std::string_view scheme : schemes) object.set(std::string(scheme), Json(JsonArray{}));
  return Json(std::move(object));
}

}  // namespace

platform::Json build_openapi(const platform::Json& csdl, std::string_view service_url, const OpenApiAuth& auth) {
  TypeIndex type_index;
  std::vector<Container> containers;
  std::vector<Overload> overloads;
  if (const JsonObject* document = csdl.if_object()) {
    for (const platform::JsonMember& schema : *document) {
      if (schema.name.starts_with('$') || !schema.value.is_object()) continue;
      for (const platform::JsonMember& element : *schema.value.if_object()) {
        if (!is_element_name(element.name)) continue;
        if (const JsonArray* array = element.value.if_array()) {
          for (const Json& overload : *array) overloads.push_back({schema.name, element.name, overload});
          continue;
        }
        const Json* kind = member(element.value, "$Kind");
        if (kind == nullptr || !kind->is_string()) continue;
        const std::string& kind_text = *kind->if_string();
        if (kind_text == "EntityType" || kind_text == "ComplexType" || kind_text == "TypeDefinition") {
          type_index.insert_or_assign(schema.name + "." + element.name, element.value);
        } else if (kind_text == "EntityContainer") {
          containers.push_back({schema.name, element.value});
        }
      }
    }
  }

  auto [selection, readable] = select_types(std::move(type_index), containers, overloads);
  MemberMap schemas;
  publish_type_schemas(selection, schemas);
  MemberMap paths;
  MemberMap extra_schemas;
  add_all_paths(selection, readable, overloads, containers, paths, extra_schemas);
  for (auto& [name, schema] : extra_schemas) schemas.insert_or_assign(name, std::move(schema));
  schemas.insert_or_assign("error", error_schema());

  JsonObject components;
  components.set("schemas", object_from(std::move(schemas)));
  components.set("responses", object_of({{"error", error_response()}}));
  Json document = object_of({{"openapi", Json("3.1.0")},
                             {"info", object_of({{"title", Json("OData service")}, {"version", Json("4.01")}})},
                             {"servers", Json(JsonArray{object_of({{"url", Json(service_url)}})})}});
  set_member(document, "paths", object_from(std::move(paths)));
  switch (auth.kind) {
    case OpenApiAuth::Kind::none:
      break;
    case OpenApiAuth::Kind::bearer:
      components.set("securitySchemes",
                     object_of({{"bearer", object_of({{"type", Json("http")},
                                                      {"scheme", Json("bearer")},
                                                      {"bearerFormat", Json("JWT")}})}}));
      set_member(document, "security", Json(JsonArray{requirement({"bearer"}), requirement({})}));
      break;
    case OpenApiAuth::Kind::headers:
      components.set("securitySchemes",
                     object_of({{"user", header_security_scheme(auth.user_header, "the caller's user ID")},
                                {"roles", header_security_scheme(auth.roles_header, "the caller's roles, comma-separated")}}));
      set_member(document, "security", Json(JsonArray{requirement({"roles", "user"}), requirement({"user"}),
                                                      requirement({"roles"}), requirement({})}));
      break;
  }
  set_member(document, "components", Json(std::move(components)));
  for (const Container& container : containers) apply_descriptions(container.object, document);
  if (JsonObject* members = document.if_object()) {
    if (const Json* description = members->find("description")) {
      Json moved = *description;
      members->erase("description");
      set_member(*members->find("info"), "description", std::move(moved));
    }
  }
  platform::sort_members_by_name_recursive(document);
  return document;
}

std::string openapi_from_csdl_json(std::string_view csdl_json, std::string_view service_url, const OpenApiAuth& auth) {
  auto parsed = platform::parse_json(csdl_json, {.duplicate_members = platform::JsonDuplicateMembers::keep_last});
  if (!parsed) broken_invariant("metadata_json is the CSDL JSON this service wrote");
  platform::sort_members_by_name_recursive(*parsed);
  return platform::to_json_text(build_openapi(*parsed, service_url, auth));
}

}  // namespace vorel::metadata
