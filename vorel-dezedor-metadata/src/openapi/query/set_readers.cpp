#include <algorithm>

#include <vorel/odata_query/token.hpp>
#include <vorel/odata_query/tokenize.hpp>

#include "openapi/query/query_steps.hpp"

namespace vorel::metadata::openapi::query {
namespace {

constexpr std::array<std::string_view, 16> structural_primitives = {
    "Edm.Binary", "Edm.Boolean", "Edm.Byte",  "Edm.Date",  "Edm.DateTimeOffset", "Edm.Decimal",
    "Edm.Double", "Edm.Duration", "Edm.Guid", "Edm.Int16", "Edm.Int32",          "Edm.Int64",
    "Edm.SByte",  "Edm.Single",  "Edm.String", "Edm.TimeOfDay"};

const Json* set_object(const PathContext& context, std::string_view set_name) {
  const auto found = context.container.find(set_name);
  return found == context.container.end() ? nullptr : &found->second;
}

const JsonObject* entity_type_members(const PathContext& context, std::string_view set_name) {
  const auto found = context.type_index->find(set_entity_type(context, set_name));
  return found == context.type_index->end() ? nullptr : found->second.if_object();
}

std::string declared_type(const Json& property) {
  const Json* type = member(property, "$Type");
  return type != nullptr && type->is_string() ? *type->if_string() : std::string("Edm.String");
}

}  // namespace

bool query_option_supported(const Json& set, std::string_view option) {
  if (option == "$filter") return capability_flag(set, "FilterRestrictions", "Filterable");
  if (option == "$select") return capability_flag(set, "SelectSupport", "Supported");
  if (option == "$expand") return capability_flag(set, "ExpandRestrictions", "Expandable");
  if (option == "$orderby") return capability_flag(set, "SortRestrictions", "Sortable");
  if (option == "$search") return capability_flag(set, "SearchRestrictions", "Searchable");
  if (option == "$count") return capability_flag(set, "CountRestrictions", "Countable");
  if (option == "$top") return !is_false(set, "@Capabilities.TopSupported");
  if (option == "$skip") return !is_false(set, "@Capabilities.SkipSupported");
  if (option == "$compute") return is_true(set, "@Capabilities.ComputeSupported");
  return true;
}

bool is_plain_identifier(std::string_view name) {
  const std::vector<odata_query::Token> tokens = odata_query::tokenize(name);
  return tokens.size() == 1 && tokens[0].kind == odata_query::TokenKind::name && tokens[0].start == 0 &&
         tokens[0].end == name.size();
}

bool is_type_definition(const TypeIndex& types, std::string_view type) {
  const auto found = types.find(type);
  if (found == types.end()) return false;
  const Json* kind = member(found->second, "$Kind");
  return kind != nullptr && kind->is_string() && *kind->if_string() == "TypeDefinition";
}

std::string set_entity_type(const PathContext& context, std::string_view set_name) {
  const Json* set = set_object(context, set_name);
  return set == nullptr ? std::string() : type_named(*set);
}

std::string set_schema_suffix(const PathContext& context, std::string_view set_name) {
  const auto owner = context.type_to_set.find(set_entity_type(context, set_name));
  if (owner != context.type_to_set.end() && owner->second == set_name) return std::string();
  return "." + std::string(set_name);
}

std::vector<StructuralProperty> structural_properties(const PathContext& context, std::string_view set_name) {
  std::vector<StructuralProperty> properties;
  const JsonObject* members = entity_type_members(context, set_name);
  if (members == nullptr) return properties;
  for (const platform::JsonMember& entry : *members) {
    if (!is_element_name(entry.name)) continue;
    if (entry.value.is_object()) {
      const Json* kind = entry.value.find("$Kind");
      if (kind != nullptr && kind->is_string() && *kind->if_string() == "NavigationProperty") continue;
      if (is_true(entry.value, "$Collection")) continue;
    }
    if (!is_plain_identifier(entry.name)) continue;
    std::string type = declared_type(entry.value);
    const bool primitive =
        std::find(structural_primitives.begin(), structural_primitives.end(), type) != structural_primitives.end();
    if (!primitive && !is_type_definition(*context.type_index, type)) continue;
    properties.push_back({entry.name, std::move(type)});
  }
  return properties;
}

std::vector<std::string> sortable_properties(const PathContext& context, std::string_view set_name) {
  const Json* set = set_object(context, set_name);
  const NameSet excluded = set == nullptr ? NameSet{} : capability_path_set(*set, "SortRestrictions", "NonSortableProperties");
  std::vector<std::string> names;
  for (StructuralProperty& property : structural_properties(context, set_name)) {
    if (property.type == "Edm.Binary" || excluded.contains(property.name)) continue;
    names.push_back(std::move(property.name));
  }
  return names;
}

std::vector<std::string> selectable_names(const PathContext& context, std::string_view set_name) {
  std::vector<std::string> names;
  const JsonObject* members = entity_type_members(context, set_name);
  if (members == nullptr) return names;
  for (const platform::JsonMember& entry : *members) {
    if (is_element_name(entry.name) && is_plain_identifier(entry.name)) names.push_back(entry.name);
  }
  return names;
}

std::vector<NavigationTarget> navigation_targets(const PathContext& context, std::string_view set_name) {
  std::vector<NavigationTarget> targets;
  const Json* set = set_object(context, set_name);
  const JsonObject* members = entity_type_members(context, set_name);
  if (set == nullptr || members == nullptr) return targets;
  const std::optional<NameSet> allowed = navigation_restriction(*set);
  const Json* bindings = member(*set, "$NavigationPropertyBinding");
  for (const platform::JsonMember& entry : *members) {
    const Json* kind = member(entry.value, "$Kind");
    if (kind == nullptr || !kind->is_string() || *kind->if_string() != "NavigationProperty") continue;
    if (!is_plain_identifier(entry.name) || (allowed && !allowed->contains(entry.name))) continue;
    const Json* target = bindings != nullptr ? member(*bindings, entry.name) : nullptr;
    if (target == nullptr || !target->is_string() || !context.container.contains(*target->if_string())) continue;
    targets.push_back({entry.name, *target->if_string(), is_true(entry.value, "$Collection")});
  }
  return targets;
}

NameSet capability_path_set(const Json& set, std::string_view record, std::string_view member_name) {
  NameSet paths;
  const Json* annotation = member(set, "@Capabilities." + std::string(record));
  const Json* list = annotation != nullptr ? member(*annotation, member_name) : nullptr;
  if (list == nullptr || !list->is_array()) return paths;
  for (const Json& element : *list->if_array()) {
    const Json* path = member(element, "$PropertyPath");
    if (path != nullptr && path->is_string()) paths.insert(*path->if_string());
  }
  return paths;
}

}  // namespace vorel::metadata::openapi::query
