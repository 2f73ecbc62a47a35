#include <vorel/definitions/resolve.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <vorel/platform/ascii_case.hpp>

namespace vorel::definitions {
namespace {

using platform::Json;
using platform::JsonObject;

const std::string* text_member(const Json& object, std::string_view name) {
  const Json* member = object.find(name);
  return member != nullptr ? member->if_string() : nullptr;
}

void set_absent(JsonObject& field, std::string_view name, Json value) {
  if (field.find(name) == nullptr) field.set(std::string(name), std::move(value));
}

bool is_file_companion(std::string_view name, const std::vector<std::string>& binary_names) {
  constexpr std::array<std::string_view, 3> suffixes = {"_filename", "_filesize", "_date_created"};
  for (const std::string& binary : binary_names) {
    for (std::string_view suffix : suffixes) {
      if (name.size() == binary.size() + suffix.size() &&
          platform::equals_ignoring_ascii_case(name, binary + std::string(suffix))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void apply_definition_pass(DataSourceDefinition& definition, const DefinitionPass& pass) {
  pass(definition.object);
  if (auto rebuilt = datasource_from_definition(definition.object)) definition = std::move(*rebuilt);
}

void complete_display_fields(Json& object) {
  Json* fields = object.find("fields");
  if (fields == nullptr || !fields->is_array()) return;
  std::vector<std::pair<std::size_t, std::string>> completions;  // field index, included field name
  const auto& items = *fields->if_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string* display = items[i].is_object() ? text_member(items[i], "displayField") : nullptr;
    if (display == nullptr) continue;
    const Json* shown = find_field_by_name(*fields, *display);
    const std::string* include = shown != nullptr ? text_member(*shown, "includeFrom") : nullptr;
    if (include == nullptr) continue;
    const std::size_t dot = include->rfind('.');
    completions.emplace_back(i, dot == std::string::npos ? *include : include->substr(dot + 1));
  }
  for (auto& [index, name] : completions) {
    JsonObject& field = *(*fields->if_array())[index].if_object();
    set_absent(field, "foreignDisplayField", Json(std::move(name)));
    set_absent(field, "useLocalDisplayFieldValue", Json(true));
    field.sort_members_by_name();
  }
}

void complete_audit_and_file_fields(Json& object) {
  Json* fields = object.find("fields");
  if (fields == nullptr || !fields->is_array()) return;
  std::vector<std::string> binary_names;
  for (const Json& field : *fields->if_array()) {
    const std::string* type = field.is_object() ? text_member(field, "type") : nullptr;
    const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
    if (type != nullptr && *type == "binary" && name != nullptr) binary_names.push_back(*name);
  }
  for (Json& item : *fields->if_array()) {
    JsonObject* field = item.if_object();
    if (field == nullptr) continue;
    const std::string* type = text_member(item, "type");
    if (type != nullptr &&
        (*type == "creator" || *type == "modifier" || *type == "creatorTimestamp" || *type == "modifierTimestamp")) {
      set_absent(*field, "hidden", Json(true));
      set_absent(*field, "canEdit", Json(false));
    }
    if (field->find("valueOperation") != nullptr || field->find("tableName") != nullptr) {
      set_absent(*field, "canEdit", Json(false));
    }
    if (const Json* in_browser = field->find("stringInBrowser"); in_browser && in_browser->as_bool() == true) {
      set_absent(*field, "canFilter", Json(false));
    }
    if (!binary_names.empty()) {
      const std::string* name = text_member(item, "name");
      if (is_file_companion(name != nullptr ? *name : std::string_view(), binary_names)) {
        set_absent(*field, "canEdit", Json(false));
        set_absent(*field, "hidden", Json(true));
      }
    }
    field->sort_members_by_name();
  }
}

}  // namespace vorel::definitions
