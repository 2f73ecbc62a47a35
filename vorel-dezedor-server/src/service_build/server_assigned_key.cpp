#include "service_build/server_assigned_key.hpp"

#include <algorithm>

#include <vorel/platform/ascii_case.hpp>

namespace vorel::server::service_build {
namespace {

bool lenient_flag(const platform::Json* value) {
  if (value == nullptr) return false;
  if (value->is_bool()) return *value->as_bool();
  const std::string* text = value->if_string();
  return text && platform::equals_ignoring_ascii_case(*text, "true");
}

}  // namespace

bool is_server_assigned_key_field(std::span<const definitions::TypedField> fields, std::string_view name) {
  const auto field = std::ranges::find(fields, name, &definitions::TypedField::name);
  return field != fields.end() && is_server_assigned_key(*field);
}

bool is_server_assigned_key(const definitions::TypedField& field) {
  if (field.type == "sequence") return true;
  if (field.type != "long" && field.type != "integer") return false;
  if (!lenient_flag(field.object.find("primaryKey"))) return false;
  const platform::Json* can_save = field.object.find("canSave");
  return can_save && can_save->is_bool() && !*can_save->as_bool();
}

}  // namespace vorel::server::service_build
