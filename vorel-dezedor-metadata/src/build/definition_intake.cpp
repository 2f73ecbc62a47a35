#include <vorel/metadata/definition_intake.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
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
    // Where the first field of each name sits, so that refining every field stays linear.
    std::unordered_map<std::string, std::size_t> positions;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (const std::string* name = fields[i].is_object() ? text_member(fields[i], "name") : nullptr) {
        positions.try_emplace(*name, i);
      }
    }
    for (const Json& field : *child_fields->if_array()) {
      const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
      const auto same_name = name != nullptr ? positions.find(*name) : positions.end();
      if (same_name != positions.end()) {
        overwrite_members(*fields[same_name->second].if_object(), *field.if_object());
      } else {
        if (name != nullptr) positions.try_emplace(*name, fields.size());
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
    bool cut = false;
    return resolve(id, cut);
  }

 private:
  // `cut` is set when the chain ran into itself below `id`: such a result depends on where the
  // resolution started and is not kept. Any other is kept, so a long chain is merged once.
  Json resolve(const std::string& id, bool& cut) {
    if (const auto known = resolved_.find(id); known != resolved_.end()) return known->second;
    const Json& definition = own_.find(id)->second;
    if (std::find(chain_.begin(), chain_.end(), id) != chain_.end()) {
      cut = true;
      return definition;
    }
    const std::string* parent = text_member(definition, "inheritsFrom");
    if (parent == nullptr || *parent == id) return definition;
    if (!own_.contains(*parent)) {
      missing_.insert(*parent);
      return definition;
    }
    chain_.push_back(id);
    bool parent_cut = false;
    Json merged = merge_with_parent(resolve(*parent, parent_cut), definition, id);
    chain_.pop_back();
    if (parent_cut) {
      cut = true;
    } else {
      resolved_.emplace(id, merged);
    }
    return merged;
  }

  const DefinitionSet& own_;
  std::set<std::string>& missing_;
  std::vector<std::string> chain_;  // the definitions being merged, outermost first
  std::map<std::string, Json, std::less<>> resolved_;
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
