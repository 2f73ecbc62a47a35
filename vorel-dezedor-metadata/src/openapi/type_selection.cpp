#include <algorithm>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

// Entity sets and singletons: members that are not imports, which have no `$Type`.
template <class Visit>
void for_each_container_member(const std::vector<Container>& containers, Visit visit) {
  for (const Container& container : containers) {
    const JsonObject* members = container.object.if_object();
    if (members == nullptr) continue;
    for (const platform::JsonMember& entry : *members) {
      if (!is_element_name(entry.name) || member(entry.value, "$Type") == nullptr) continue;
      visit(entry.name, entry.value);
    }
  }
}

const JsonArray* parameters_of(const Json& overload) {
  const Json* parameters = member(overload, "$Parameter");
  return parameters != nullptr ? parameters->if_array() : nullptr;
}

std::map<std::string, NameSet, std::less<>> restricted_properties_by_type(const std::vector<Container>& containers,
                                                                          std::string_view term,
                                                                          std::string_view list) {
  std::map<std::string, NameSet, std::less<>> result;
  const std::string annotation = "@Capabilities." + std::string(term);
  for_each_container_member(containers, [&](std::string_view, const Json& set) {
    NameSet paths;
    if (const Json* record = member(set, annotation)) {
      const Json* entries = member(*record, list);
      if (entries != nullptr && entries->is_array()) {
        for (const Json& entry : *entries->if_array()) {
          const Json* path = member(entry, "$PropertyPath");
          if (path != nullptr && path->is_string()) paths.insert(*path->if_string());
        }
      }
    }
    // The first member of a type decides for it, even with an empty list.
    result.try_emplace(type_named(set), std::move(paths));
  });
  return result;
}

}  // namespace

bool operation_is_published(const Json& overload, const NameSet& hidden_types) {
  if (const Json* result = member(overload, "$ReturnType"); result != nullptr && hidden_types.contains(type_named(*result))) {
    return false;
  }
  if (const JsonArray* parameters = parameters_of(overload)) {
    for (const Json& parameter : *parameters) {
      if (hidden_types.contains(type_named(parameter))) return false;
    }
  }
  return true;
}

NameSet reachable_types(std::vector<std::string> roots, const TypeIndex& type_index) {
  NameSet reached(roots.begin(), roots.end());
  std::vector<std::string> work(reached.begin(), reached.end());
  while (!work.empty()) {
    const std::string name = std::move(work.back());
    work.pop_back();
    const auto found = type_index.find(name);
    if (found == type_index.end() || !found->second.is_object()) continue;
    for (const platform::JsonMember& entry : *found->second.if_object()) {
      if (!entry.value.is_object()) continue;
      std::string target = type_named(entry.value);
      if (type_index.contains(target) && reached.insert(target).second) work.push_back(std::move(target));
    }
  }
  return reached;
}

std::pair<TypeSelection, ReadableMembers> select_types(TypeIndex type_index, const std::vector<Container>& containers,
                                                       const std::vector<Overload>& overloads) {
  TypeSelection selection;
  ReadableMembers readable;
  for_each_container_member(containers, [&](std::string_view name, const Json& set) {
    const Json* restrictions = member(set, "@Capabilities.ReadRestrictions");
    if (restrictions != nullptr && is_false(*restrictions, "Readable")) {
      selection.hidden_types.insert(type_named(set));
    } else {
      readable.insert_or_assign(std::string(name), set);
    }
  });
  for (const auto& [name, set] : readable) selection.hidden_types.erase(type_named(set));
  for (const std::string& hidden : selection.hidden_types) type_index.erase(hidden);

  std::vector<std::string> read_roots;
  std::vector<std::string> payload_roots;
  for (const auto& [name, set] : readable) read_roots.push_back(type_named(set));
  for (const Overload& overload : overloads) {
    if (!operation_is_published(overload.object, selection.hidden_types)) continue;
    const Json* result = member(overload.object, "$ReturnType");
    const std::string result_type = result != nullptr ? type_named(*result) : std::string();
    read_roots.push_back(result_type);
    if (!is_true(overload.object, "$IsComposable")) payload_roots.push_back(result_type);
    if (const JsonArray* parameters = parameters_of(overload.object)) {
      const bool bound = is_true(overload.object, "$IsBound");
      for (std::size_t i = 0; i < parameters->size(); ++i) {
        std::string type = type_named((*parameters)[i]);
        if (!(bound && i == 0)) payload_roots.push_back(type);
        read_roots.push_back(std::move(type));
      }
    }
  }
  selection.read_types = reachable_types(std::move(read_roots), type_index);
  selection.payload_types = reachable_types(std::move(payload_roots), type_index);
  selection.non_insertable = restricted_properties_by_type(containers, "InsertRestrictions", "NonInsertableProperties");
  selection.non_updatable = restricted_properties_by_type(containers, "UpdateRestrictions", "NonUpdatableProperties");
  std::erase_if(type_index, [&](const auto& entry) { return !selection.read_types.contains(entry.first); });
  selection.type_index = std::move(type_index);
  return {std::move(selection), std::move(readable)};
}

std::optional<std::string> owned_navigation_target(const TypeIndex& type_index, const NameSet& hidden_types,
                                                   const Json& property) {
  const Json* kind = member(property, "$Kind");
  if (kind == nullptr || !kind->is_string() || *kind->if_string() != "NavigationProperty") return std::nullopt;
  if (!is_true(property, "@VorelData.Owned")) return std::nullopt;
  std::string target = type_named(property);
  if (!type_index.contains(target) || hidden_types.contains(target)) return std::nullopt;
  return target;
}

Json header_security_scheme(std::string_view header, std::string_view description) {
  return object_of({{"description", Json("Development only: " + std::string(description))},
                    {"in", Json("header")},
                    {"name", Json(header)},
                    {"type", Json("apiKey")}});
}

}  // namespace vorel::metadata::openapi
