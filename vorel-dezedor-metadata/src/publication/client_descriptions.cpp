#include <vorel/metadata/client_descriptions.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include <fmt/format.h>

#include <vorel/metadata/client_attributes.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;
using platform::JsonObject;

using AliasMap = std::map<std::string, std::string, std::less<>>;
using TypeProperty = std::pair<std::string, std::string>;

constexpr std::string_view own_namespace = "Vorel.Data.V1";
constexpr std::string_view core_namespace = "Org.OData.Core.V1";
constexpr std::string_view capabilities_namespace = "Org.OData.Capabilities.V1";

const std::string* text_of(const Json* value) { return value == nullptr ? nullptr : value->if_string(); }

std::string_view after_last_dot(std::string_view text) {
  const auto dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

/// A term written with an alias or a namespace, as (namespace, term name).
std::pair<std::string, std::string> resolve_term(const AliasMap& aliases, std::string_view term) {
  const auto dot = term.rfind('.');
  if (dot == std::string_view::npos) return {std::string(), std::string(term)};
  const std::string_view prefix = term.substr(0, dot);
  const auto alias = aliases.find(prefix);
  return {alias == aliases.end() ? std::string(prefix) : alias->second, std::string(term.substr(dot + 1))};
}

/// The object's own annotations: members "@Term" without a second "@", resolved through the aliases.
std::vector<std::pair<std::pair<std::string, std::string>, const Json*>> own_annotations(const AliasMap& aliases,
                                                                                         const Json& object) {
  std::vector<std::pair<std::pair<std::string, std::string>, const Json*>> out;
  const auto* members = object.if_object();
  if (members == nullptr) return out;
  for (const auto& member : *members) {
    const std::string_view name = member.name;
    if (!name.starts_with('@') || name.substr(1).find('@') != std::string_view::npos) continue;
    out.emplace_back(resolve_term(aliases, name.substr(1)), &member.value);
  }
  return out;
}

std::string location_suffix(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

AliasMap reference_aliases(const Json& root) {
  AliasMap aliases;
  const Json* references = root.find("$Reference");
  if (references == nullptr || !references->is_object()) return aliases;
  for (const auto& reference : *references->if_object()) {
    if (!reference.value.is_object()) continue;
    const Json* includes = reference.value.find("$Include");
    if (includes == nullptr || !includes->is_array()) continue;
    for (const auto& include : *includes->if_array()) {
      if (!include.is_object()) continue;
      const auto* namespace_name = text_of(include.find("$Namespace"));
      const auto* alias = text_of(include.find("$Alias"));
      if (namespace_name != nullptr && alias != nullptr) aliases.insert_or_assign(*alias, *namespace_name);
    }
  }
  return aliases;
}

/// (child entity type, dependent property) pairs of the collection navigations annotated with the
/// own term (Owned or CascadeDelete).
std::set<TypeProperty> owned_navigation_pairs(const Json& schema, std::string_view term) {
  std::set<TypeProperty> pairs;
  const std::string suffix = fmt::format("@VorelData.{}", term);
  for (const auto& type : *schema.if_object()) {
    const auto* kind = text_of(type.value.find("$Kind"));
    if (kind == nullptr || *kind != "EntityType") continue;
    for (const auto& member : *type.value.if_object()) {
      const Json& navigation = member.value;
      if (!navigation.is_object()) continue;
      const bool marked = std::ranges::any_of(*navigation.if_object(), [&](const platform::JsonMember& annotation) {
        return std::string_view(annotation.name).ends_with(suffix) && annotation.value == Json(true);
      });
      const auto* nav_kind = text_of(navigation.find("$Kind"));
      const auto* partner = text_of(navigation.find("$Partner"));
      const auto* target_type = text_of(navigation.find("$Type"));
      if (!marked || nav_kind == nullptr || *nav_kind != "NavigationProperty" ||
          navigation.find("$Collection") == nullptr || !(*navigation.find("$Collection") == Json(true)) ||
          partner == nullptr || target_type == nullptr) {
        continue;
      }
      const std::string_view child = after_last_dot(*target_type);
      const Json* child_type = schema.find(child);
      const Json* back = child_type == nullptr ? nullptr : child_type->find(*partner);
      const Json* constraint = back == nullptr ? nullptr : back->find("$ReferentialConstraint");
      if (constraint == nullptr || !constraint->is_object()) continue;
      for (const auto& dependent : *constraint->if_object()) pairs.emplace(std::string(child), dependent.name);
    }
  }
  return pairs;
}

std::vector<std::string> restricted_property_paths(const AliasMap& aliases, const Json& set, std::string_view term,
                                                   std::string_view member) {
  std::vector<std::string> paths;
  for (const auto& [name, value] : own_annotations(aliases, set)) {
    if (name.first != capabilities_namespace || name.second != term || !value->is_object()) continue;
    const Json* list = value->find(member);
    if (list == nullptr || !list->is_array()) continue;
    for (const auto& element : *list->if_array()) {
      if (const auto* path = element.is_object() ? text_of(element.find("$PropertyPath")) : nullptr) paths.push_back(*path);
    }
  }
  return paths;
}

/// Adds what the object's annotations say about the data source or field: a Core description as
/// its title, own-vocabulary terms as the attributes they stand for. The own terms are merged
/// last, so they override the title, and a null value removes the attribute.
void attributes_from_annotations(const AliasMap& aliases, const Json& object, JsonObject& description) {
  std::vector<std::pair<std::string, Json>> own_attributes;
  for (const auto& [name, value] : own_annotations(aliases, object)) {
    if (name.first == core_namespace && name.second == "Description" && value->is_string()) {
      description.set("title", *value);
    } else if (name.first == own_namespace) {
      std::ranges::move(attributes_of_own_term(name.second, *value), std::back_inserter(own_attributes));
    }
  }
  for (auto& [name, value] : own_attributes) {
    if (value.is_null()) {
      description.erase(name);
    } else {
      description.set(name, std::move(value));
    }
  }
}

struct FieldFacts {
  const std::vector<std::string>* keys = nullptr;
  const std::vector<std::string>* non_filterable = nullptr;
  const std::vector<std::string>* non_sortable = nullptr;
  const std::string* foreign_key = nullptr;
  bool owned = false;
  bool cascade = false;
};

Json describe_client_field(const AliasMap& aliases, std::string_view name, const Json& value, const FieldFacts& facts) {
  JsonObject field;
  field.set("name", Json(name));
  const auto* edm_type = text_of(value.find("$Type"));
  field.set("type", Json(default_field_type(edm_type == nullptr ? "Edm.String" : std::string_view(*edm_type), false)));
  const auto listed = [&](const std::vector<std::string>* names) {
    return names != nullptr && std::ranges::find(*names, name) != names->end();
  };
  if (listed(facts.keys)) field.set("primaryKey", Json(true));
  if (listed(facts.non_filterable)) field.set("canFilter", Json(false));
  if (listed(facts.non_sortable)) field.set("canSort", Json(false));
  if (facts.foreign_key != nullptr) field.set("foreignKey", Json(*facts.foreign_key));
  if (facts.owned) field.set("owned", Json(true));
  if (facts.cascade) field.set("cascadeDelete", Json(true));
  if (const Json* max_length = value.find("$MaxLength"); max_length != nullptr && max_length->is_number()) {
    field.set("length", *max_length);
  }
  attributes_from_annotations(aliases, value, field);
  return Json(std::move(field));
}

/// Members that are fields: objects whose names start with neither `$` nor `@` and whose `$Kind`
/// is not a text.
bool is_field_member(const platform::JsonMember& member) {
  if (member.name.starts_with('$') || member.name.starts_with('@') || !member.value.is_object()) return false;
  return text_of(member.value.find("$Kind")) == nullptr;
}

Json describe_entity_set(const AliasMap& aliases, const Json& container, const std::string& set_name, const Json& set,
                         const Json& type, std::string_view type_name, const std::set<TypeProperty>& owned,
                         const std::set<TypeProperty>& cascade) {
  JsonObject description;
  description.set("ID", Json(set_name));
  std::vector<std::string> keys;
  if (const Json* key = type.find("$Key"); key != nullptr && key->is_array()) {
    for (const auto& element : *key->if_array()) {
      if (const auto* text = element.if_string()) keys.push_back(*text);
    }
  }
  const auto non_filterable = restricted_property_paths(aliases, set, "FilterRestrictions", "NonFilterableProperties");
  const auto non_sortable = restricted_property_paths(aliases, set, "SortRestrictions", "NonSortableProperties");
  const Json* bindings = set.find("$NavigationPropertyBinding");

  std::map<std::string, std::string> foreign_keys;
  for (const auto& member : *type.if_object()) {
    const auto* kind = member.value.is_object() ? text_of(member.value.find("$Kind")) : nullptr;
    if (kind == nullptr || *kind != "NavigationProperty") continue;
    std::optional<std::string> target;
    if (const auto* bound = bindings == nullptr ? nullptr : text_of(bindings->find(member.name))) {
      target = *bound;
    } else if (const auto* navigation_type = text_of(member.value.find("$Type"))) {
      for (const auto& candidate : *container.if_object()) {
        const auto* candidate_type = candidate.value.is_object() ? text_of(candidate.value.find("$Type")) : nullptr;
        if (candidate_type != nullptr && *candidate_type == *navigation_type) {
          target = candidate.name;
          break;
        }
      }
    }
    const Json* constraint = member.value.find("$ReferentialConstraint");
    if (!target || constraint == nullptr || !constraint->is_object()) continue;
    for (const auto& pair : *constraint->if_object()) {
      if (const auto* principal = pair.value.if_string()) {
        foreign_keys.insert_or_assign(pair.name, fmt::format("{}.{}", *target, *principal));
      }
    }
  }

  platform::JsonArray fields;
  for (const auto& member : *type.if_object()) {
    if (!is_field_member(member)) continue;
    const auto foreign_key = foreign_keys.find(member.name);
    const TypeProperty pair{std::string(type_name), member.name};
    fields.push_back(describe_client_field(
        aliases, member.name, member.value,
        FieldFacts{&keys, &non_filterable, &non_sortable,
                   foreign_key == foreign_keys.end() ? nullptr : &foreign_key->second, owned.contains(pair),
                   cascade.contains(pair)}));
  }
  attributes_from_annotations(aliases, type, description);
  description.set("fields", Json(std::move(fields)));
  return Json(std::move(description));
}

Json describe_function_import(const AliasMap& aliases, const std::string& name, const Json& overload,
                              const Json& return_type) {
  JsonObject description;
  description.set("ID", Json(name));
  attributes_from_annotations(aliases, overload, description);
  platform::JsonArray fields;
  for (const auto& member : *return_type.if_object()) {
    if (!member.value.is_object() || member.name.starts_with('$') || member.name.starts_with('@')) continue;
    fields.push_back(describe_client_field(aliases, member.name, member.value, FieldFacts{}));
  }
  description.set("fields", Json(std::move(fields)));
  return Json(std::move(description));
}

}  // namespace

std::expected<std::vector<Json>, std::string> describe_client_sources(std::string_view csdl_json) {
  auto parsed = platform::parse_json(csdl_json);
  if (!parsed) return std::unexpected(parsed.error().message + location_suffix(csdl_json, parsed.error().offset));
  const Json& root = *parsed;

  AliasMap aliases = reference_aliases(root);
  const auto* container_name = text_of(root.find("$EntityContainer"));
  if (container_name == nullptr) return std::unexpected(std::string("no $EntityContainer"));
  const auto dot = container_name->rfind('.');
  if (dot == std::string::npos) return std::unexpected(std::string("container name is not qualified"));
  const std::string namespace_name = container_name->substr(0, dot);
  const std::string simple_name = container_name->substr(dot + 1);
  const Json* schema = root.find(namespace_name);
  if (schema == nullptr) return std::unexpected(fmt::format("schema {} missing", namespace_name));
  if (!schema->is_object()) return std::unexpected(std::string("container missing"));
  if (const auto* alias = text_of(schema->find("$Alias"))) aliases.insert_or_assign(*alias, namespace_name);
  const Json* container = schema->find(simple_name);
  if (container == nullptr) return std::unexpected(std::string("container missing"));
  if (!container->is_object()) return std::vector<Json>{};

  const auto owned = owned_navigation_pairs(*schema, "Owned");
  const auto cascade = owned_navigation_pairs(*schema, "CascadeDelete");
  std::vector<Json> descriptions;
  for (const auto& member : *container->if_object()) {
    if (member.name.starts_with('$') || member.name.starts_with('@') || !member.value.is_object() ||
        member.value.find("$Function") != nullptr) {
      continue;
    }
    const auto* type_name = text_of(member.value.find("$Type"));
    if (type_name == nullptr) continue;
    const std::string_view simple = after_last_dot(*type_name);
    const Json* type = schema->find(simple);
    if (type == nullptr || !type->is_object()) continue;
    descriptions.push_back(describe_entity_set(aliases, *container, member.name, member.value, *type, simple, owned, cascade));
  }
  for (const auto& member : *container->if_object()) {
    const auto* function = member.value.is_object() ? text_of(member.value.find("$Function")) : nullptr;
    if (function == nullptr) continue;
    const Json* overloads = schema->find(after_last_dot(*function));
    if (overloads == nullptr || !overloads->is_array() || overloads->if_array()->empty()) continue;
    const Json& overload = overloads->if_array()->front();
    const Json* return_type = overload.is_object() ? overload.find("$ReturnType") : nullptr;
    if (return_type == nullptr || !return_type->is_object()) continue;
    const auto* result_type = text_of(return_type->find("$Type"));
    if (result_type == nullptr) continue;
    const Json* row_type = schema->find(after_last_dot(*result_type));
    if (row_type == nullptr || !row_type->is_object()) continue;
    descriptions.push_back(describe_function_import(aliases, member.name, overload, *row_type));
  }
  return descriptions;
}

std::map<std::string, Json, std::less<>> description_id_pairs(std::vector<Json> descriptions) {
  std::map<std::string, Json, std::less<>> out;
  for (auto& description : descriptions) {
    if (!description.is_object()) continue;
    const Json* id = description.find("ID");
    if (id == nullptr) id = description.find("id");
    const auto* text = text_of(id);
    if (text == nullptr) continue;
    std::string key = *text;
    out.insert_or_assign(std::move(key), std::move(description));
  }
  return out;
}

}  // namespace vorel::metadata
