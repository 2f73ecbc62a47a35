#include <array>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

constexpr std::string_view error_response = "#/components/responses/error";

struct QueryOption {
  std::string_view option;
  std::string_view term;
  std::string_view flag;  // empty: the term itself is the boolean
  std::string_view type;
  bool entity_form;
};

constexpr std::array<QueryOption, 8> query_options = {{
    {"$select", "SelectSupport", "Supported", "string", true},
    {"$expand", "ExpandRestrictions", "Expandable", "string", true},
    {"$filter", "FilterRestrictions", "Filterable", "string", false},
    {"$orderby", "SortRestrictions", "Sortable", "string", false},
    {"$search", "SearchRestrictions", "Searchable", "string", false},
    {"$count", "CountRestrictions", "Countable", "boolean", false},
    {"$top", "TopSupported", "", "integer", false},
    {"$skip", "SkipSupported", "", "integer", false},
}};

struct WriteOperation {
  std::string_view method;
  std::string_view term;
  std::string_view flag;
  std::string_view status;
  std::string_view body;  // empty: no request body
  bool collection;
};

constexpr std::array<WriteOperation, 3> write_operations = {{
    {"post", "InsertRestrictions", "Insertable", "201", "create", true},
    {"patch", "UpdateRestrictions", "Updatable", "204", "update", false},
    {"delete", "DeleteRestrictions", "Deletable", "204", "", false},
}};

std::string capability_name(std::string_view term) { return "@Capabilities." + std::string(term); }

Json error_reference() { return object_of({{"$ref", Json(error_response)}}); }

Json etag_response_headers() {
  return object_of({{"ETag", object_of({{"description", Json("The entity's ETag, for If-Match")},
                                        {"schema", object_of({{"type", Json("string")}})}})}});
}

Json query_parameter(std::string_view name, std::string_view type) {
  Json schema = object_of({{"type", Json(type)}});
  if (type == "integer") set_member(schema, "minimum", *Json::number_from_text("0"));
  return object_of({{"name", Json(name)}, {"in", Json("query")}, {"schema", std::move(schema)}});
}

bool readable(const Json& set, bool collection) {
  if (!capability_flag(set, "ReadRestrictions", "Readable")) return false;
  if (collection) return true;
  const Json* restrictions = member(set, "@Capabilities.ReadRestrictions");
  const Json* by_key = restrictions != nullptr ? member(*restrictions, "ReadByKeyRestrictions") : nullptr;
  return by_key == nullptr || !by_key->is_object() || !is_false(*by_key, "Readable");
}

Json read_operation(const std::string& path, const Json& set, std::string_view type_name, bool collection, bool etags) {
  Json operation = operation_object("Retrieve " + path, success_response(schema_reference(type_name), collection));
  JsonArray parameters;
  if (is_true(set, "@Capabilities.ComputeSupported")) parameters.push_back(query_parameter("$compute", "string"));
  for (const QueryOption& option : query_options) {
    if (!collection && !option.entity_form) continue;
    const Json* annotation = member(set, capability_name(option.term));
    const bool taken = option.flag.empty() ? !(annotation != nullptr && annotation->as_bool() == std::optional<bool>(false))
                                           : capability_flag(set, option.term, option.flag);
    if (!taken) continue;
    Json parameter = query_parameter(option.option, option.type);
    if (!option.flag.empty() && annotation != nullptr) set_member(parameter, "x-odata-restrictions", *annotation);
    parameters.push_back(std::move(parameter));
  }
  set_member(operation, "parameters", Json(std::move(parameters)));
  if (!collection && etags) {
    Json* ok = operation.find("responses")->find("200");
    set_member(*ok, "headers", etag_response_headers());
  }
  apply_descriptions(set, operation);
  return operation;
}

Json write_operation(const WriteOperation& write, const std::string& path, const Json& set, std::string_view type_name,
                     bool etags) {
  JsonObject responses;
  responses.set("default", error_reference());
  if (write.status == "201") {
    Json created = success_response(schema_reference(type_name), false);
    if (etags) set_member(created, "headers", etag_response_headers());
    responses.set("201", std::move(created));
  } else {
    responses.set(std::string(write.status), object_of({{"description", Json("Success")}}));
  }
  Json operation = object_of({{"summary", Json(std::string(write.method) + " " + path)}});
  if (!write.body.empty()) {
    const std::string body_schema = std::string(type_name) + "-" + std::string(write.body);
    set_member(operation, "requestBody",
               object_of({{"required", Json(true)},
                          {"content", object_of({{"application/json",
                                                  object_of({{"schema", schema_reference(body_schema)}})}})}}));
  }
  if (!write.collection && etags) {
    set_member(operation, "parameters",
               Json(JsonArray{object_of({{"name", Json("If-Match")},
                                         {"in", Json("header")},
                                         {"required", Json(true)},
                                         {"schema", object_of({{"type", Json("string")}})},
                                         {"description", Json("The entity's ETag, or * for any version")}})}));
    responses.set("412", object_of({{"$ref", Json(error_response)},
                                    {"description", Json("The entity has changed since its ETag was read")}}));
    responses.set("428", object_of({{"$ref", Json(error_response)}, {"description", Json("If-Match is missing")}}));
  }
  set_member(operation, "responses", Json(std::move(responses)));
  apply_descriptions(set, operation);
  if (const Json* annotation = member(set, capability_name(write.term))) {
    set_member(operation, "x-odata-restrictions", *annotation);
  }
  return operation;
}

// "/People({ID})/Orders" gives "People..ID...Orders".
std::string query_body_name(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string name(path);
  for (char& c : name) {
    if (c == '(' || c == ')' || c == '/' || c == '{' || c == '}') c = '.';
  }
  return name;
}

}  // namespace

bool capability_flag(const Json& set, std::string_view term, std::string_view name) {
  const Json* annotation = member(set, capability_name(term));
  if (annotation == nullptr) return true;
  const Json* flag = member(*annotation, name);
  if (flag == nullptr) return true;
  return flag->as_bool().value_or(true);
}

Json success_response(Json schema, bool collection) {
  if (collection) {
    schema = object_of(
        {{"type", Json("object")},
         {"properties", object_of({{"value", object_of({{"type", Json("array")}, {"items", std::move(schema)}})},
                                   {"@odata.count", object_of({{"type", Json(JsonArray{Json("integer"), Json("string")})}})},
                                   {"@odata.nextLink", object_of({{"type", Json("string")}})}})}});
  }
  return object_of({{"description", Json("Success")},
                    {"content", object_of({{"application/json", object_of({{"schema", std::move(schema)}})}})}});
}

Json operation_object(std::string summary, Json response) {
  return object_of({{"summary", Json(std::move(summary))},
                    {"responses", object_of({{"200", std::move(response)}, {"default", error_reference()}})}});
}

void add_set_path(MemberMap& paths, PathContext& context, const std::string& path, std::string_view set_name,
                  const Json& set, std::string_view type_name, bool collection, const std::vector<Json>& keys) {
  Json item = Json(JsonObject{});
  if (!keys.empty()) set_member(item, "parameters", Json(JsonArray(keys.begin(), keys.end())));
  const bool etags = member(set, "@Core.OptimisticConcurrency") != nullptr;
  if (readable(set, collection)) {
    set_member(item, "get", read_operation(path, set, type_name, collection, etags));
    Json query = operation_object("Query " + path, success_response(schema_reference(type_name), collection));
    set_member(query, "description",
               Json("The query options of a GET, sent as the body: as URL text or form fields, or as a JSON object."));
    set_member(query, "requestBody", collection ? set_query_request_body(context, set_name, set, query_body_name(path))
                                                : generic_query_request_body());
    apply_descriptions(set, query);
    Json query_item = object_of({{"post", std::move(query)}});
    if (!keys.empty()) set_member(query_item, "parameters", Json(JsonArray(keys.begin(), keys.end())));
    paths.insert_or_assign(path + "/$query", std::move(query_item));
  }
  for (const WriteOperation& write : write_operations) {
    if (write.collection != collection || !capability_flag(set, write.term, write.flag)) continue;
    set_member(item, std::string(write.method), write_operation(write, path, set, type_name, etags));
  }
  if (item.if_object()->size() > (keys.empty() ? 0U : 1U)) paths.insert_or_assign(path, std::move(item));
}

}  // namespace vorel::metadata::openapi
