#include <vorel/definitions/resolve.hpp>

namespace vorel::definitions {

const platform::Json* find_field_by_name(const platform::Json& fields, std::string_view name) {
  const platform::JsonArray* items = fields.if_array();
  if (items == nullptr) return nullptr;
  for (const platform::Json& field : *items) {
    const platform::Json* field_name = field.find("name");
    if (field_name != nullptr && field_name->is_string() && *field_name->if_string() == name) return &field;
  }
  return nullptr;
}

std::vector<std::string> foreign_key_targets(const platform::Json& fields) {
  std::vector<std::string> targets;
  const platform::JsonArray* items = fields.if_array();
  if (items == nullptr) return targets;
  for (const platform::Json& field : *items) {
    const platform::Json* key = field.find("foreignKey");
    if (key == nullptr || !key->is_string()) continue;
    const std::string& text = *key->if_string();
    targets.push_back(text.substr(0, text.find('.')));
  }
  return targets;
}

}  // namespace vorel::definitions
