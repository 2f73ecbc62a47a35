#include <array>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

constexpr std::array<std::string_view, 12> navigation_capabilities = {
    "ReadRestrictions",   "InsertRestrictions", "UpdateRestrictions", "DeleteRestrictions",
    "FilterRestrictions", "SortRestrictions",   "CountRestrictions",  "SearchRestrictions",
    "SelectSupport",      "ExpandRestrictions", "TopSupported",       "SkipSupported"};

// Merges the capabilities a set's navigation restrictions give one binding into a copy of the
// target set; nothing when the binding is not navigable.
std::optional<Json> target_with_restrictions(const Json& source, const std::string& binding, const Json& target) {
  Json merged = target;
  const Json* restrictions = member(source, "@Capabilities.NavigationRestrictions");
  const Json* elements = restrictions != nullptr ? member(*restrictions, "RestrictedProperties") : nullptr;
  if (elements == nullptr || !elements->is_array()) return merged;
  bool navigable = true;
  for (const Json& element : *elements->if_array()) {
    const Json* navigation = member(element, "NavigationProperty");
    const Json* path = navigation != nullptr ? member(*navigation, "$NavigationPropertyPath") : nullptr;
    if (path == nullptr || !path->is_string() || *path->if_string() != binding) continue;
    const Json* navigability = member(element, "Navigability");
    if (navigability != nullptr && navigability->is_string() && *navigability->if_string() == "None") navigable = false;
    for (const std::string_view term : navigation_capabilities) {
      if (const Json* value = member(element, term)) set_member(merged, "@Capabilities." + std::string(term), *value);
    }
  }
  if (!navigable) return std::nullopt;
  return merged;
}

}  // namespace

void add_all_paths(const TypeSelection& selection, const ReadableMembers& readable,
                   const std::vector<Overload>& overloads, const std::vector<Container>& containers, MemberMap& paths,
                   MemberMap& extra_schemas) {
  PathContext context{.type_index = &selection.type_index, .readable_members = &readable, .extra_schemas = &extra_schemas};
  for (const auto& [name, set] : readable) context.type_to_set.try_emplace(type_named(set), name);
  for (const Container& container : containers) {
    const JsonObject* members = container.object.if_object();
    if (members == nullptr) continue;
    for (const platform::JsonMember& entry : *members) {
      if (is_element_name(entry.name) && member(entry.value, "$Type") != nullptr) {
        context.container.insert_or_assign(entry.name, entry.value);
      }
    }
  }

  for (const auto& [name, set] : readable) {
    const std::string type = type_named(set);
    const auto type_entry = selection.type_index.find(type);
    if (type_entry == selection.type_index.end()) continue;
    const Json& type_object = type_entry->second;
    const bool collection = is_true(set, "$Collection");
    const std::string path = "/" + name;
    add_set_path(paths, context, path, name, set, type, collection, {});

    std::optional<KeyPath> entity;
    if (collection) {
      entity = entity_key_path(path, type_object, selection.type_index, "");
      if (entity) add_set_path(paths, context, entity->path, name, set, type, false, entity->parameters);
    } else {
      entity = KeyPath{.path = path};
    }

    if (entity) {
      const std::optional<NameSet> allowed = navigation_restriction(set);
      const Json* bindings = member(set, "$NavigationPropertyBinding");
      if (bindings != nullptr && bindings->is_object()) {
        for (const platform::JsonMember& binding : *bindings->if_object()) {
          if (allowed && !allowed->contains(binding.name)) continue;
          if (!binding.value.is_string()) continue;
          const auto target = readable.find(*binding.value.if_string());
          if (target == readable.end()) continue;
          const Json* navigation = member(type_object, binding.name);
          if (navigation == nullptr) continue;
          const bool many = is_true(*navigation, "$Collection");
          const std::string target_type = type_named(target->second);
          const auto target_entry = selection.type_index.find(target_type);
          if (target_entry == selection.type_index.end()) continue;
          const std::optional<Json> merged = target_with_restrictions(set, binding.name, target->second);
          if (!merged) continue;
          const std::string navigation_path = entity->path + "/" + binding.name;
          add_set_path(paths, context, navigation_path, target->first, *merged, target_type, many, entity->parameters);
          if (!many) continue;
          if (auto by_key = entity_key_path(navigation_path, target_entry->second, selection.type_index,
                                            binding.name + "_")) {
            std::vector<Json> keys = entity->parameters;
            keys.insert(keys.end(), by_key->parameters.begin(), by_key->parameters.end());
            add_set_path(paths, context, by_key->path, target->first, *merged, target_type, false, keys);
          }
        }
      }
    }

    for (const Overload& overload : overloads) {
      if (!is_true(overload.object, "$IsBound") || !operation_is_published(overload.object, selection.hidden_types)) {
        continue;
      }
      const Json* parameters = member(overload.object, "$Parameter");
      if (parameters == nullptr || !parameters->is_array() || parameters->if_array()->empty()) continue;
      const Json& binding = parameters->if_array()->front();
      if (!binding.is_object() || type_named(binding) != type) continue;
      const std::string qualified = overload.namespace_name + "." + overload.name;
      if (is_true(binding, "$Collection")) {
        add_operation_path(paths, path + "/" + qualified, {}, overload.name, overload.object);
      } else if (entity) {
        add_operation_path(paths, entity->path + "/" + qualified, entity->parameters, overload.name, overload.object);
      }
    }
  }

  for (const Overload& overload : overloads) {
    if (is_true(overload.object, "$IsBound") || !operation_is_published(overload.object, selection.hidden_types)) {
      continue;
    }
    add_operation_path(paths, "/" + overload.name, {}, overload.name, overload.object);
  }
  add_batch_path(paths, containers);
}

}  // namespace vorel::metadata::openapi
