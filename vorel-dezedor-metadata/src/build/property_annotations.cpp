#include <algorithm>
#include <span>

#include <vorel/catalog/property_value.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/access_policy.hpp>
#include <vorel/metadata/csdl.hpp>

#include "build/publication_stages.hpp"

namespace vorel::metadata {
namespace {

using catalog::EntitySet;
using Value = AnnotationValue;

bool contains_name(std::span<const ir::SharedText> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const ir::SharedText& n) { return n == name; });
}

std::string_view set_on(catalog::ServerSetKind kind) {
  switch (kind) {
    case catalog::ServerSetKind::modifier:
    case catalog::ServerSetKind::modifier_timestamp:
    case catalog::ServerSetKind::version_counter:
      return "update";
    default:
      return "create";
  }
}

void publish_default(CsdlProperty& property, const EntitySet& set) {
  property.default_value.reset();
  const auto found = std::find_if(set.column_defaults.begin(), set.column_defaults.end(),
                                  [&](const auto& entry) { return entry.first == property.name; });
  if (found == set.column_defaults.end()) return;
  const catalog::CatalogProperty* described = catalog::find_property_by_name(set.properties, property.name);
  const catalog::Codec* codec = described != nullptr && described->type.codec ? &*described->type.codec : nullptr;
  property.default_value = catalog::catalog_value_to_json(found->second, nullptr, codec);
}

Value property_paths(std::span<const ir::SharedText> names) {
  std::vector<Value> paths;
  for (const ir::SharedText& name : names) paths.push_back(Value::make_property_path(std::string(name.view())));
  return Value::make_collection(std::move(paths));
}

void publish_write_restrictions(CsdlEntitySet& set, const EntitySet& entity_set, const catalog::SetAccessPolicy* policy) {
  std::vector<ir::SharedText> non_insertable = entity_set.computed_properties;
  for (const ir::SharedText& name : entity_set.not_on_create_properties) {
    if (!contains_name(non_insertable, name.view())) non_insertable.push_back(name);
  }
  struct Restriction {
    catalog::AccessOperation access;
    catalog::WriteKind kind;
    std::string_view term;
    std::string_view flag;
    std::string_view list_name;
    std::vector<ir::SharedText> list;
  };
  const Restriction restrictions[] = {
      {catalog::AccessOperation::insert, catalog::WriteKind::insert, "Capabilities.InsertRestrictions", "Insertable", "NonInsertableProperties",
       non_insertable},
      {catalog::AccessOperation::update, catalog::WriteKind::update, "Capabilities.UpdateRestrictions", "Updatable", "NonUpdatableProperties",
       entity_set.computed_properties},
      {catalog::AccessOperation::delete_, catalog::WriteKind::remove, "Capabilities.DeleteRestrictions", "Deletable", "", {}},
  };
  for (const Restriction& restriction : restrictions) {
    const bool allowed =
        !refuses_everyone(policy, restriction.access) && entity_set.write_table(restriction.kind).has_value();
    if (allowed && restriction.list.empty()) continue;
    std::vector<CsdlPropertyValue> values;
    if (!allowed) values.push_back({std::string(restriction.flag), Value::make_bool(false)});
    if (!restriction.list.empty()) values.push_back({std::string(restriction.list_name), property_paths(restriction.list)});
    set.annotations.push_back({.term = std::string(restriction.term), .value = Value::make_record(std::move(values))});
  }
}

}  // namespace

void publish_property_annotations(CsdlDocument& document, const catalog::ServiceCatalog& catalog) {
  for (CsdlEntityType& type : document.schema.entity_types) {
    const EntitySet* set = catalog::find_entity_set_by_name(catalog.sets(), type.name);
    if (set == nullptr) continue;
    for (CsdlProperty& property : type.properties) {
      publish_default(property, *set);
      if (contains_name(set->computed_properties, property.name)) {
        property.annotations.insert(property.annotations.begin(), {.term = "Core.Computed"});
      }
      if (contains_name(set->immutable_properties, property.name)) {
        property.annotations.insert(property.annotations.begin(), {.term = "Core.Immutable"});
      }
      const auto server_set = std::find_if(set->server_set_properties.begin(), set->server_set_properties.end(),
                                           [&](const auto& entry) { return entry.first == property.name; });
      if (server_set != set->server_set_properties.end()) {
        property.annotations.push_back(
            {.term = "VorelData.SetOn", .value = Value::make_string(std::string(set_on(server_set->second)))});
      }
    }
    std::vector<std::string> cascading;
    for (const catalog::CatalogHierarchy& hierarchy : set->hierarchies) {
      if (!contains_name(set->cascade_delete_fields, hierarchy.parent_key.view())) continue;
      const auto parent = std::find_if(type.navigation_properties.begin(), type.navigation_properties.end(),
                                       [&](const CsdlNavigationProperty& n) { return n.name == hierarchy.navigation; });
      if (parent != type.navigation_properties.end() && parent->partner) cascading.push_back(*parent->partner);
    }
    for (CsdlNavigationProperty& navigation : type.navigation_properties) {
      if (contains_name(set->owned_navigations, navigation.name)) {
        navigation.annotations.push_back({.term = "VorelData.Owned", .value = Value::make_bool(true)});
      }
      if (std::find(cascading.begin(), cascading.end(), navigation.name) != cascading.end()) {
        navigation.annotations.push_back({.term = "VorelData.CascadeDelete", .value = Value::make_bool(true)});
      }
    }
    if (!document.schema.entity_container) continue;
    auto& sets = document.schema.entity_container->entity_sets;
    const auto container_set =
        std::find_if(sets.begin(), sets.end(), [&](const CsdlEntitySet& s) { return s.name == type.name; });
    if (container_set != sets.end()) {
      publish_write_restrictions(*container_set, *set, restricting_policy(catalog, container_set->name));
    }
  }
}

void publish_hierarchies(CsdlDocument& document, const catalog::ServiceCatalog& catalog) {
  bool published = false;
  for (CsdlEntityType& type : document.schema.entity_types) {
    const EntitySet* set = catalog::find_entity_set_by_name(catalog.sets(), type.name);
    if (set == nullptr) continue;
    for (const catalog::CatalogHierarchy& hierarchy : set->hierarchies) {
      type.annotations.push_back(
          {.term = "Aggregation.RecursiveHierarchy",
           .qualifier = std::string(hierarchy.name.view()),
           .value = Value::make_record(
               {{"NodeProperty", Value::make_property_path(std::string(hierarchy.key.view()))},
                {"ParentNavigationProperty",
                 Value::make_navigation_property_path(std::string(hierarchy.navigation.view()))}})});
      published = true;
    }
  }
  const bool referenced = std::any_of(document.references.begin(), document.references.end(), [](const CsdlReference& r) {
    return std::any_of(r.includes.begin(), r.includes.end(),
                       [](const CsdlInclude& i) { return i.namespace_name == "Org.OData.Aggregation.V1"; });
  });
  if (published && !referenced) {
    CsdlReference aggregation{
        .json_uri = "https://oasis-tcs.github.io/odata-vocabularies/vocabularies/Org.OData.Aggregation.V1.json",
        .xml_uri = "https://oasis-tcs.github.io/odata-vocabularies/vocabularies/Org.OData.Aggregation.V1.xml",
        .includes = {{.namespace_name = "Org.OData.Aggregation.V1", .alias = "Aggregation"}}};
    const auto position = document.references.begin() + std::min<std::size_t>(3, document.references.size());
    document.references.insert(position, std::move(aggregation));
  }
}

void publish_optimistic_concurrency(CsdlDocument& document, const catalog::ServiceCatalog& catalog) {
  if (!document.schema.entity_container) return;
  for (CsdlEntitySet& set : document.schema.entity_container->entity_sets) {
    const EntitySet* entity_set = catalog::find_entity_set_by_name(catalog.sets(), set.name);
    if (entity_set == nullptr || !entity_set->concurrency_checked()) continue;
    std::vector<Value> paths;
    if (entity_set->etag.kind == catalog::EtagMode::Kind::columns) {
      for (const ir::SharedText& column : entity_set->etag.columns) {
        paths.push_back(Value::make_property_path(std::string(column.view())));
      }
    }
    set.annotations.push_back({.term = "Core.OptimisticConcurrency", .value = Value::make_collection(std::move(paths))});
  }
}

}  // namespace vorel::metadata
