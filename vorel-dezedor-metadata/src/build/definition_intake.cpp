#include <vorel/metadata/definition_intake.hpp>

#include <algorithm>
#include <vector>

#include <vorel/metadata/definition_values.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;
using platform::JsonArray;
using platform::JsonObject;

const std::string* definition_key(const Json& definition) {
  if (!definition.is_object()) return nullptr;
  if (const Json* id = definition.find("ID")) return id->if_string();
  return text_member(definition, "id");
}

// Writes every member of `child` over `field`; a field object keeps its members in name order.
void overwrite_members(JsonObject& target, const JsonObject& child) {
  for (const auto& member : child) target.set(member.name, member.value);
  target.sort_members_by_name();
}

// Merges a definition with its resolved parent: the parent's members with the child's written
// over them, the parent's fields refined or extended by the child's by name. A merged definition
// always has `fields` and carries its key as `ID`, never `id`.
Json merge_with_parent(const Json& parent, const Json& child, const std::string& id) {
  JsonObject result = parent.is_object() ? *parent.if_object() : JsonObject{};
  JsonArray fields;
  if (const Json* parent_fields = parent.find("fields"); parent_fields != nullptr && parent_fields->is_array()) {
    fields = *parent_fields->if_array();
  }
  for (const auto& member : *child.if_object()) {
    if (member.name != "fields") result.set(member.name, member.value);
  }
  if (const Json* child_fields = child.find("fields"); child_fields != nullptr && child_fields->is_array()) {
    for (const Json& field : *child_fields->if_array()) {
      const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
      const auto same_name = std::find_if(fields.begin(), fields.end(), [&](const Json& existing) {
        const std::string* existing_name = existing.is_object() ? text_member(existing, "name") : nullptr;
        return name != nullptr && existing_name != nullptr && *existing_name == *name;
      });
      if (same_name != fields.end()) {
        overwrite_members(*same_name->if_object(), *field.if_object());
      } else {
        fields.push_back(field);
      }
    }
  }
  result.set("fields", Json(std::move(fields)));
  result.set("ID", Json(id));
  result.erase("id");
  result.sort_members_by_name();
  return Json(std::move(result));
}

class ChainResolver {
 public:
  ChainResolver(const DefinitionSet& own, std::set<std::string>& missing) : own_(own), missing_(missing) {}

  Json resolve(const std::string& id) {
    const Json& definition = own_.find(id)->second;
    if (std::find(chain_.begin(), chain_.end(), id) != chain_.end()) return definition;
    const std::string* parent = text_member(definition, "inheritsFrom");
    if (parent == nullptr || *parent == id) return definition;
    if (!own_.contains(*parent)) {
      missing_.insert(*parent);
      return definition;
    }
    chain_.push_back(id);
    Json merged = merge_with_parent(resolve(*parent), definition, id);
    chain_.pop_back();
    return merged;
  }

 private:
  const DefinitionSet& own_;
  std::set<std::string>& missing_;
  std::vector<std::string> chain_;  // the definitions being merged, outermost first
};

}  // namespace

BuiltDefinitionSet build_definition_set(std::span<const Json> definitions) {
  DefinitionSet own;
  for (const Json& definition : definitions) {
    if (const std::string* key = definition_key(definition)) own.insert_or_assign(*key, definition);
  }
  BuiltDefinitionSet built;
  ChainResolver resolver(own, built.missing_parents);
  for (const auto& [id, definition] : own) built.definitions.emplace(id, resolver.resolve(id));
  return built;
}

Json normalised_definition(const Json& definition) {
  JsonObject copy = definition.is_object() ? *definition.if_object() : JsonObject{};
  copy.erase("constructor");
  if (const Json* id = copy.find("id")) {
    Json value = *id;
    copy.erase("id");
    copy.set("ID", std::move(value));
    copy.sort_members_by_name();
  }
  return Json(std::move(copy));
}

}  // namespace vorel::metadata
