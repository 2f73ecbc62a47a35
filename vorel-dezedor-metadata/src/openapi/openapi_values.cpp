#include <cstdio>
#include <cstdlib>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {

void broken_invariant(std::string_view message) {
  std::fprintf(stderr, "broken invariant: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

const Json* member(const Json& value, std::string_view name) { return value.is_object() ? value.find(name) : nullptr; }

bool is_true(const Json& value, std::string_view name) {
  const Json* found = member(value, name);
  return found != nullptr && found->as_bool() == std::optional<bool>(true);
}

bool is_false(const Json& value, std::string_view name) {
  const Json* found = member(value, name);
  return found != nullptr && found->as_bool() == std::optional<bool>(false);
}

std::string type_named(const Json& value) {
  const Json* type = member(value, "$Type");
  return type != nullptr && type->is_string() ? *type->if_string() : std::string();
}

Json schema_reference(std::string_view name) {
  JsonObject object;
  object.set("$ref", Json(std::string("#/components/schemas/") + std::string(name)));
  return Json(std::move(object));
}

Json string_array(const std::vector<std::string>& names) {
  JsonArray array;
  array.reserve(names.size());
  for (const std::string& name : names) array.emplace_back(name);
  return Json(std::move(array));
}

bool is_element_name(std::string_view name) { return !name.starts_with('$') && !name.starts_with('@'); }

void set_member(Json& object, std::string name, Json value) {
  if (JsonObject* members = object.if_object()) members->set(std::move(name), std::move(value));
}

Json object_from(MemberMap members) {
  JsonObject object;
  object.reserve(members.size());
  for (auto& [name, value] : members) object.push_back(name, std::move(value));
  return Json(std::move(object));
}

Json object_of(std::initializer_list<std::pair<std::string_view, Json>> members) {
  JsonObject object;
  for (const auto& [name, value] : members) object.set(std::string(name), value);
  return Json(std::move(object));
}

}  // namespace vorel::metadata::openapi
