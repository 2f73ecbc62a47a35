#include <vorel/definitions/resolve.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <set>
#include <string_view>
#include <utility>

namespace vorel::definitions {
namespace {

using platform::Json;
using platform::JsonArray;
using platform::JsonObject;

using DefinitionsById = std::map<std::string, Json, std::less<>>;
using MissingNames = std::set<std::string>;

// Members an including field takes from the field it includes, when it lacks them.
constexpr std::array<std::string_view, 10> include_attributes = {
    "type", "title", "length", "valueMap", "hidden", "format", "multiple", "editorType", "decimalPad",
    "decimalPrecision"};
constexpr std::string_view join_expression = "customJoinExpression";
// Nested include lookups are depths 0 to 8.
constexpr int max_include_depth = 8;

const std::string* text_member(const Json& object, std::string_view name) {
  const Json* member = object.find(name);
  return member != nullptr ? member->if_string() : nullptr;
}

std::string_view data_source_part(std::string_view path) { return path.substr(0, path.find('.')); }

std::string_view field_part(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

void copy_absent(JsonObject& into, const Json& from, std::string_view name) {
  if (into.find(name) != nullptr) return;
  if (const Json* value = from.find(name)) into.set(std::string(name), *value);
}

// Resolved definitions whose chain never ran into itself: they do not depend on where the
// resolution started, so a long chain is merged once rather than once per definition on it.
using ResolvedChains = std::map<std::string, Json, std::less<>>;

Json resolve_inherits_from(const std::string& id, const DefinitionsById& definitions, std::vector<std::string>& stack,
                           MissingNames& missing, ResolvedChains& resolved, bool& cut) {
  if (const auto known = resolved.find(id); known != resolved.end()) return known->second;
  const auto found = definitions.find(id);
  if (found == definitions.end()) {
    missing.insert(id);
    return Json(JsonObject{});
  }
  const Json& definition = found->second;
  const std::string* parent_id = definition.is_object() ? text_member(definition, "inheritsFrom") : nullptr;
  if (parent_id == nullptr) return definition;
  if (std::find(stack.begin(), stack.end(), id) != stack.end()) {
    cut = true;
    return definition;
  }
  if (!definitions.contains(*parent_id)) {
    missing.insert(*parent_id);
    return definition;
  }
  stack.push_back(id);
  bool parent_cut = false;
  Json parent = resolve_inherits_from(*parent_id, definitions, stack, missing, resolved, parent_cut);
  stack.pop_back();
  if (parent_cut) cut = true;
  if (!parent.is_object()) return definition;

  JsonObject merged = std::move(*parent.if_object());
  merged.erase("id");
  merged.erase("constructor");
  const JsonObject& child = *definition.if_object();
  for (const auto& member : child) {
    if (member.name != "fields" && member.name != "operationBindings") merged.set(member.name, member.value);
  }

  const Json* parent_fields = merged.find("fields");
  const bool parent_has_fields = parent_fields != nullptr;
  JsonArray fields = parent_fields != nullptr && parent_fields->is_array() ? *parent_fields->if_array() : JsonArray{};
  const Json* child_fields = child.find("fields");
  if (child_fields != nullptr && child_fields->is_array()) {
    // Where the first field of each name sits, so that refining every field stays linear.
    std::unordered_map<std::string, std::size_t> positions;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (const std::string* field_name = fields[i].is_object() ? text_member(fields[i], "name") : nullptr) {
        positions.try_emplace(*field_name, i);
      }
    }
    for (const Json& child_field : *child_fields->if_array()) {
      const std::string* name = child_field.is_object() ? text_member(child_field, "name") : nullptr;
      const auto target = name != nullptr ? positions.find(*name) : positions.end();
      if (target == positions.end()) {
        if (name != nullptr) positions.try_emplace(*name, fields.size());
        fields.push_back(child_field);
      } else {
        for (const auto& member : *child_field.if_object()) fields[target->second].if_object()->set(member.name, member.value);
      }
    }
  }
  if (!fields.empty() || parent_has_fields || child_fields != nullptr) {
    merged.set("fields", Json(std::move(fields)));
  }

  JsonArray bindings;
  for (const Json* list : {static_cast<const Json*>(merged.find("operationBindings")), child.find("operationBindings")}) {
    if (list != nullptr && list->is_array()) bindings.insert(bindings.end(), list->if_array()->begin(), list->if_array()->end());
  }
  if (!bindings.empty()) merged.set("operationBindings", Json(std::move(bindings)));
  merged.sort_members_by_name();
  Json result(std::move(merged));
  if (!cut) resolved.emplace(id, result);
  return result;
}

std::optional<Json> find_include_target(std::string_view path, const DefinitionsById& resolved, int depth,
                                        MissingNames& missing) {
  if (depth > max_include_depth) return std::nullopt;
  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    const std::size_t dot = path.find('.', start);
    segments.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (segments.size() < 2) return std::nullopt;

  std::string current(segments.front());
  for (std::size_t i = 1; i + 1 < segments.size(); ++i) {
    const std::string_view step = segments[i];
    if (resolved.contains(step)) {
      current = std::string(step);
      continue;
    }
    const auto source = resolved.find(current);
    const Json* hop = nullptr;
    if (source != resolved.end()) {
      if (const Json* fields = source->second.find("fields")) hop = find_field_by_name(*fields, step);
    }
    const std::string* key = hop != nullptr ? text_member(*hop, "foreignKey") : nullptr;
    if (key == nullptr) return std::nullopt;
    current = std::string(data_source_part(*key));
  }

  const auto source = resolved.find(current);
  if (source == resolved.end()) {
    missing.insert(current);
    return std::nullopt;
  }
  const Json* fields = source->second.find("fields");
  const Json* field = fields != nullptr ? find_field_by_name(*fields, segments.back()) : nullptr;
  if (field == nullptr) return std::nullopt;

  Json target = *field;
  if (const std::string* nested = text_member(target, "includeFrom")) {
    const std::string nested_path = *nested;
    if (auto inner = find_include_target(nested_path, resolved, depth + 1, missing)) {
      JsonObject& members = *target.if_object();
      for (std::string_view name : include_attributes) copy_absent(members, *inner, name);
      copy_absent(members, *inner, join_expression);
    }
  }
  return target;
}

bool points_back(const Json& definition, std::string_view own_id) {
  const Json* fields = definition.find("fields");
  if (fields == nullptr || !fields->is_array()) return false;
  return std::ranges::any_of(foreign_key_targets(*fields), [&](const std::string& target) { return target == own_id; });
}

void complete_includes(Json& definition, const DefinitionsById& resolved, MissingNames& missing) {
  Json* fields = definition.find("fields");
  if (fields == nullptr || !fields->is_array()) return;
  const std::string* id = text_member(definition, "id");
  const std::string own_id = id != nullptr ? *id : std::string();
  const std::vector<std::string> targets = foreign_key_targets(*fields);

  for (Json& field : *fields->if_array()) {
    JsonObject* members = field.if_object();
    if (members == nullptr) continue;
    const std::string* include = text_member(field, "includeFrom");
    if (include == nullptr) continue;
    const std::string path = *include;
    if (members->find("name") == nullptr) members->set("name", Json(std::string(field_part(path))));

    const std::string_view source = data_source_part(path);
    const auto source_definition = resolved.find(source);
    const bool followed = members->find("includeVia") != nullptr || std::ranges::count(path, '.') >= 2 ||
                          source == own_id || std::ranges::find(targets, source) != targets.end() ||
                          (source_definition != resolved.end() && points_back(source_definition->second, own_id));
    if (!followed) continue;

    auto target = find_include_target(path, resolved, 0, missing);
    if (!target) continue;
    for (std::string_view name : include_attributes) copy_absent(*members, *target, name);
    if (target->find("includeFrom") != nullptr) copy_absent(*members, *target, join_expression);
    if (members->find("canEdit") == nullptr) members->set("canEdit", Json(false));
    members->sort_members_by_name();
  }
}

}  // namespace

std::vector<std::string> resolve_definitions(std::vector<DataSourceDefinition>& definitions) {
  DefinitionsById by_id;
  for (const DataSourceDefinition& definition : definitions) by_id.emplace(definition.id, definition.object);

  MissingNames missing;
  DefinitionsById resolved;
  ResolvedChains chains;
  for (const DataSourceDefinition& definition : definitions) {
    std::vector<std::string> stack;
    bool cut = false;
    resolved.insert_or_assign(definition.id, resolve_inherits_from(definition.id, by_id, stack, missing, chains, cut));
  }
  for (DataSourceDefinition& definition : definitions) {
    Json completed = definition.object;
    complete_includes(completed, resolved, missing);
    if (auto rebuilt = datasource_from_definition(std::move(completed))) definition = std::move(*rebuilt);
  }
  return {missing.begin(), missing.end()};
}

}  // namespace vorel::definitions
