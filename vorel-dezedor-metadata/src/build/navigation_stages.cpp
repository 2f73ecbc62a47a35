#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/lower_first.hpp>

#include "build/link_tables.hpp"
#include "build/schema_stages.hpp"

namespace vorel::metadata {
namespace {

using NameSet = std::set<std::string, std::less<>>;

CsdlEntityType* find_entity_type(SchemaParts& parts, std::string_view name) {
  const auto found = std::find_if(parts.entity_types.begin(), parts.entity_types.end(),
                                  [&](const CsdlEntityType& type) { return type.name == name; });
  return found == parts.entity_types.end() ? nullptr : &*found;
}

CsdlEntitySet* find_entity_set(SchemaParts& parts, std::string_view name) {
  const auto found = std::find_if(parts.entity_sets.begin(), parts.entity_sets.end(),
                                  [&](const CsdlEntitySet& set) { return set.name == name; });
  return found == parts.entity_sets.end() ? nullptr : &*found;
}

NameSet member_names(const CsdlEntityType& type) {
  NameSet names;
  for (const CsdlProperty& property : type.properties) names.insert(property.name);
  for (const CsdlNavigationProperty& navigation : type.navigation_properties) names.insert(navigation.name);
  return names;
}

CsdlNavigationProperty collection_navigation(std::string name, std::string type, std::string partner) {
  return {.name = std::move(name), .type = std::move(type), .collection = true, .nullable = false,
          .partner = std::move(partner)};
}

}  // namespace

void add_inverse_navigations(BuildContext& context, SchemaParts& parts) {
  std::map<std::string, NameSet, std::less<>> members;
  for (const CsdlEntityType& type : parts.entity_types) members.try_emplace(type.name, member_names(type));
  std::map<std::pair<std::string, std::string>, int> pair_counts;
  for (const ForeignKeyNavigation& record : context.foreign_key_navigations) {
    if (record.paired) ++pair_counts[{record.source, record.target}];
  }
  for (const ForeignKeyNavigation& record : context.foreign_key_navigations) {
    if (!record.paired) continue;
    const auto target_members = members.find(record.target);
    if (target_members == members.end() || !members.contains(record.source)) continue;
    NameSet& taken = target_members->second;
    const std::string base = record.inverse_name ? *record.inverse_name
                             : record.source != record.target ? fmt::format("{}s", lower_first(record.source))
                                                              : std::string("children");
    const std::string with_field = fmt::format("{}_{}", base, record.field);
    std::string name = !record.inverse_name && pair_counts[{record.source, record.target}] >= 2 ? with_field : base;
    if (taken.contains(name)) name = with_field;
    while (taken.contains(name)) name.push_back('_');
    taken.insert(name);
    if (record.owned) set_facts_entry(context, record.target).owned_navigations.emplace_back(name);
    if (record.cascade_delete && record.source == record.target) {
      set_facts_entry(context, record.source).self_cascade_fields.emplace_back(record.field);
    }
    find_entity_type(parts, record.target)
        ->navigation_properties.push_back(collection_navigation(
            name, fmt::format("{}.{}", context.settings.namespace_name, record.source), record.navigation));
    CsdlEntityType& source_type = *find_entity_type(parts, record.source);
    const auto forward = std::find_if(source_type.navigation_properties.begin(), source_type.navigation_properties.end(),
                                      [&](const CsdlNavigationProperty& n) { return n.name == record.navigation; });
    if (forward != source_type.navigation_properties.end()) forward->partner = name;
    if (CsdlEntitySet* set = find_entity_set(parts, record.target)) {
      set->navigation_property_bindings.push_back({.path = name, .target = record.source});
    }
  }
}

std::vector<LinkNavigation> add_link_navigations(const BuildContext& context, SchemaParts& parts,
                                                 const std::vector<Link>& links) {
  std::vector<LinkNavigation> navigations;
  for (const Link& link : links) {
    std::string names[2];
    for (int i = 0; i < 2; ++i) {
      const LinkEnd& end = link.ends[i];
      const LinkEnd& other = link.ends[1 - i];
      const std::string base = end.link_name ? *end.link_name : fmt::format("{}s", lower_first(other.target));
      NameSet taken;
      if (const CsdlEntityType* type = find_entity_type(parts, end.target)) taken = member_names(*type);
      for (const LinkNavigation& made : navigations) {
        if (made.source == end.target) taken.insert(made.name);
      }
      if (i == 1 && link.ends[0].target == end.target) taken.insert(names[0]);
      std::string name = base;
      if (taken.contains(name)) {
        name = fmt::format("{}_{}", base, end.field);
        while (taken.contains(name)) name.push_back('_');
      }
      names[i] = std::move(name);
    }
    for (int i = 0; i < 2; ++i) {
      const LinkEnd& end = link.ends[i];
      const LinkEnd& other = link.ends[1 - i];
      navigations.push_back({.source = end.target,
                             .name = names[i],
                             .target = other.target,
                             .link_table = link.name,
                             .source_key = end.target_field,
                             .source_column = end.field,
                             .target_column = other.field,
                             .target_key = other.target_field});
    }
    for (int i = 0; i < 2; ++i) {
      const LinkEnd& end = link.ends[i];
      const LinkEnd& other = link.ends[1 - i];
      if (CsdlEntityType* type = find_entity_type(parts, end.target)) {
        type->navigation_properties.push_back(collection_navigation(
            names[i], fmt::format("{}.{}", context.settings.namespace_name, other.target), names[1 - i]));
      }
      if (CsdlEntitySet* set = find_entity_set(parts, end.target)) {
        set->navigation_property_bindings.push_back({.path = names[i], .target = other.target});
      }
    }
  }
  return navigations;
}

}  // namespace vorel::metadata
