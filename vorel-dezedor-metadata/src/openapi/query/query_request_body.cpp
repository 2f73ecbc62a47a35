#include "openapi/query/query_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

using namespace query;

constexpr std::string_view name_pattern = R"([\p{L}_][\p{L}\p{N}_]*)";
constexpr std::string_view json_integer_bound = "9007199254740991";

std::string path_pattern() { return std::string(name_pattern) + "(/" + std::string(name_pattern) + ")*"; }

Json option_properties(const Json& set, bool all) {
  JsonObject properties;
  for (const QueryOptionType& row : query_option_types) {
    if (!all && !query_option_supported(set, row.option)) continue;
    Json schema = object_of({{"type", Json(row.json_type)}});
    if (row.option == "$top" || row.option == "$skip") {
      set_member(schema, "minimum", *Json::number_from_text("0"));
      set_member(schema, "maximum", *Json::number_from_text(json_integer_bound));
    }
    properties.set(std::string(row.option), std::move(schema));
  }
  return Json(std::move(properties));
}

Json order_by_schema(Json field) {
  JsonObject item_properties;
  item_properties.set("field", std::move(field));
  item_properties.set("descending", object_of({{"type", Json("boolean")}}));
  Json item = object_of({{"type", Json("object")}, {"required", string_array({"field"})}, {"additionalProperties", Json(false)}});
  set_member(item, "properties", Json(std::move(item_properties)));
  return object_of({{"type", Json("array")},
                    {"minItems", *Json::number_from_text("1")},
                    {"items", std::move(item)},
                    {"description", Json("Exactly `$orderby`.")}});
}

Json select_schema(Json items) {
  return object_of({{"type", Json("array")},
                    {"minItems", *Json::number_from_text("1")},
                    {"items", std::move(items)},
                    {"description", Json("Exactly `$select`.")}});
}

Json request_body(Json text, Json form, Json json) {
  return object_of({{"required", Json(true)},
                    {"content", object_of({{"text/plain", object_of({{"schema", std::move(text)}})},
                                           {"application/x-www-form-urlencoded", object_of({{"schema", std::move(form)}})},
                                           {"application/json", object_of({{"schema", std::move(json)}})}})}});
}

Json closed_object(Json properties) {
  Json schema = object_of({{"type", Json("object")}, {"additionalProperties", Json(false)}});
  set_member(schema, "properties", std::move(properties));
  return schema;
}

}  // namespace

Json generic_query_request_body() {
  Json properties = option_properties(Json(JsonObject{}), true);
  set_member(properties, "criteria",
             object_of({{"type", Json("object")},
                        {"required", string_array({"op"})},
                        {"properties", object_of({{"op", object_of({{"type", Json("string")}})}})},
                        {"description", Json("A filter tree: a node has an `op` and the members that operator takes.")}}));
  set_member(properties, "orderBy",
             order_by_schema(object_of({{"type", Json("string")}, {"pattern", Json("^" + path_pattern() + "$")}})));
  set_member(properties, "select",
             select_schema(object_of({{"type", Json("string")}, {"pattern", Json(R"(^(\*|)" + path_pattern() + ")$")}})));
  auto [form, text] = query_text_and_form_schemas(Json(JsonObject{}));
  return request_body(std::move(text), std::move(form), closed_object(std::move(properties)));
}

Json set_query_request_body(PathContext& context, std::string_view set_name, const Json& set, std::string_view path_key) {
  const std::string type = set_entity_type(context, set_name);
  const std::string suffix = set_schema_suffix(context, set_name);
  Json properties = option_properties(set, false);
  if (query_option_supported(set, "$filter")) {
    set_member(properties, "criteria", schema_reference(ensure_criteria_schema(context, set_name, false)));
  }
  if (query_option_supported(set, "$orderby")) {
    std::vector<std::string> sortable = sortable_properties(context, set_name);
    for (const NavigationTarget& target : navigation_targets(context, set_name)) {
      if (target.collection) continue;
      for (const std::string& name : sortable_properties(context, target.target_set)) {
        sortable.push_back(target.name + "/" + name);
      }
    }
    if (!sortable.empty()) {
      const std::string name = type + ".Field" + suffix + ".Sortable";
      context.extra_schemas->insert_or_assign(name, object_of({{"type", Json("string")}, {"enum", string_array(sortable)}}));
      set_member(properties, "orderBy", order_by_schema(schema_reference(name)));
    }
  }
  if (query_option_supported(set, "$select")) {
    std::vector<std::string> selectable = selectable_names(context, set_name);
    selectable.emplace_back("*");
    const std::string name = type + ".Field" + suffix + ".Selectable";
    context.extra_schemas->insert_or_assign(name, object_of({{"type", Json("string")}, {"enum", string_array(selectable)}}));
    set_member(properties, "select", select_schema(schema_reference(name)));
  }
  Json body = closed_object(std::move(properties));
  platform::sort_members_by_name_recursive(body);
  auto [form, text] = query_text_and_form_schemas(set);

  std::string name = type + ".Query" + suffix;
  if (const auto existing = context.extra_schemas->find(name); existing != context.extra_schemas->end()) {
    Json sorted = existing->second;
    platform::sort_members_by_name_recursive(sorted);
    if (sorted != body) name += "." + std::string(path_key);
  }
  context.extra_schemas->insert_or_assign(name, std::move(body));

  std::string without;
  for (const QueryOptionType& row : query_option_types) {
    if (query_option_supported(set, row.option)) continue;
    without += (without.empty() ? ".Without." : ".") + std::string(row.option.substr(1));
  }
  context.extra_schemas->insert_or_assign("QueryForm" + without, std::move(form));
  context.extra_schemas->insert_or_assign("QueryText" + without, std::move(text));
  return request_body(schema_reference("QueryText" + without), schema_reference("QueryForm" + without),
                      schema_reference(name));
}

}  // namespace vorel::metadata::openapi
