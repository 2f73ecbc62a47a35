#include "tables/table_layouts.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include <fmt/format.h>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/property_index.hpp>

namespace vorel::server::tables {
namespace {

struct Facet {
  std::string label;
  std::string value;
  friend bool operator==(const Facet&, const Facet&) = default;
};

struct FirstDescriber {
  std::string service;
  std::string set;
  std::vector<Facet> facets;
  backend::TableLayout layout;
};

template <class Value>
const Value* facet_of(const std::map<SetProperty, Value>* map, std::string_view set, std::string_view property) {
  if (!map) return nullptr;
  const auto found = map->find(SetProperty(set, property));
  return found == map->end() ? nullptr : &found->second;
}

std::string property_facet_value(const DescribedProperty& property, const catalog::EntitySet& set,
                                 const catalog::PropertyIndex& published, const ColumnFacetMaps* facets) {
  const std::string_view name = set.name.view();
  const catalog::CatalogProperty* found = published.find(property.name);
  std::string text = fmt::format("column `{}`, {}", *property.column,
                                 found ? fmt::format("Some({})", found->type.diagnostic_text()) : std::string("None"));
  if (const auto* length = facet_of(facets ? &facets->max_lengths : nullptr, name, property.name)) {
    text += fmt::format(" (max length {})", *length);
  }
  if (const auto* precision = facet_of(facets ? &facets->precisions : nullptr, name, property.name)) {
    text += fmt::format(" (precision {})", *precision);
  }
  if (const auto* collation = facet_of(facets ? &facets->collations : nullptr, name, property.name)) {
    text += fmt::format(" (collation {})", *collation);
  }
  text += property.nullable ? ", nullable" : ", not null";
  if (property.storage) text += fmt::format(", stored as {}", *property.storage);
  return text;
}

std::vector<Facet> describe(const SharedServiceView& service, const catalog::EntitySet& set,
                            const catalog::PropertyIndex& published, const TableDescription& table) {
  std::vector<Facet> facets;
  for (const DescribedProperty& property : table.properties) {
    if (!property.column) continue;
    facets.push_back({fmt::format("property `{}`", property.name),
                      property_facet_value(property, set, published, service.facets)});
  }
  std::string key;
  for (const std::string& name : table.key) key += (key.empty() ? "" : ", ") + name;
  facets.push_back({"key", "[" + key + "]"});
  if (service.server_assigned_keys) {
    if (const auto found = service.server_assigned_keys->find(std::string(set.name.view())); found != service.server_assigned_keys->end()) {
      facets.push_back({"server-assigned key", found->second});
    }
  }
  return facets;
}

backend::TableLayout layout_of(const SharedServiceView& service, const catalog::EntitySet& set,
                               const catalog::PropertyIndex& published, const TableDescription& table,
                               bool has_schemas) {
  backend::TableLayout layout{.name = table.table,
                              .foreign_keys = table.foreign_keys,
                              .indexes = table.indexes,
                              .schema = has_schemas ? table.schema : std::nullopt};
  for (const DescribedProperty& property : table.properties) {
    if (property.column) {
      layout.columns.push_back(column_layout(property, set, published.find(property.name), service.facets));
    }
  }
  std::unordered_map<std::string_view, const DescribedProperty*> described;
  for (const DescribedProperty& property : table.properties) described.try_emplace(property.name, &property);
  for (const std::string& key : table.key) {
    const auto found = described.find(key);
    layout.primary_key.push_back(found != described.end() && found->second->column ? *found->second->column : key);
  }
  return layout;
}

const Facet* first_with_label(const std::vector<Facet>& facets, std::string_view label) {
  const auto found = std::ranges::find(facets, label, &Facet::label);
  return found == facets.end() ? nullptr : &*found;
}

std::string difference(const FirstDescriber& first, std::string_view second_service,
                       const std::vector<Facet>& second) {
  for (const Facet& facet : first.facets) {
    const Facet* other = first_with_label(second, facet.label);
    if (!other) {
      return fmt::format("{}: services.{} has {}, services.{} has none", facet.label, first.service, facet.value,
                         second_service);
    }
    if (other->value != facet.value) {
      return fmt::format("{}: services.{} has {}, services.{} has {}", facet.label, first.service, facet.value,
                         second_service, other->value);
    }
  }
  for (const Facet& facet : second) {
    if (!first_with_label(first.facets, facet.label)) {
      return fmt::format("{}: services.{} has none, services.{} has {}", facet.label, first.service, second_service,
                         facet.value);
    }
  }
  return "the columns are in a different order";
}

const TableDescription* description_of(const SharedServiceView& service, std::string_view set) {
  for (const TableDescription* table : service.tables) {
    if (table->entity_set == set) return table;
  }
  return nullptr;
}

}  // namespace

backend::ColumnLayout build_column_layout(const DescribedProperty& property, const catalog::EntitySet& set,
                                          const ColumnFacetMaps* facets, const TableDescription&) {
  return column_layout(property, set, catalog::find_property_by_name(set.properties, property.name), facets);
}

backend::ColumnLayout column_layout(const DescribedProperty& property, const catalog::EntitySet& set,
                                    const catalog::CatalogProperty* found, const ColumnFacetMaps* facets) {
  const std::string_view name = set.name.view();
  backend::ColumnLayout column{.property = property.name,
                               .name = property.column.value_or(property.name),
                               .nullable = property.nullable,
                               .storage = property.storage,
                               .default_value = property.default_value,
                               .generated = property.generated};
  if (found) column.type = found->type;
  if (facets) {
    if (const auto* length = facet_of(&facets->max_lengths, name, property.name)) column.max_length = *length;
    if (const auto* precision = facet_of(&facets->precisions, name, property.name)) column.precision = *precision;
    if (const auto* collation = facet_of(&facets->collations, name, property.name)) column.collation = *collation;
  }
  return column;
}

std::expected<std::vector<backend::TableLayout>, std::string> collect_table_layouts(
    std::string_view database, bool has_schemas, std::span<const SharedServiceView> services) {
  std::map<backend::TableKey, FirstDescriber> tables;
  for (const SharedServiceView& service : services) {
    if (!service.sets) continue;
    for (const catalog::EntitySet& set : *service.sets) {
      if (set.union_members || set.database.view() != database) continue;
      const TableDescription* table = description_of(service, set.name.view());
      if (!table) continue;
      const catalog::PropertyIndex published(set.properties);
      std::vector<Facet> facets = describe(service, set, published, *table);
      backend::TableKey key{.schema = has_schemas ? table->schema : std::nullopt, .name = table->table};
      const auto found = tables.find(key);
      if (found == tables.end()) {
        tables.emplace(std::move(key), FirstDescriber{.service = service.name,
                                                      .set = std::string(set.name.view()),
                                                      .facets = std::move(facets),
                                                      .layout = layout_of(service, set, published, *table,
                                                                          has_schemas)});
        continue;
      }
      const FirstDescriber& first = found->second;
      if (first.facets == facets) continue;
      const std::string sets = first.set == set.name.view()
                                   ? fmt::format("(entity set `{}`) differently", first.set)
                                   : fmt::format("differently (as entity sets `{}` and `{}`)", first.set, set.name.view());
      return std::unexpected(fmt::format("services.{} and services.{} describe table `{}` {}: {}", first.service,
                                         service.name, table->table, sets, difference(first, service.name, facets)));
    }
  }
  std::vector<backend::TableLayout> layouts;
  layouts.reserve(tables.size());
  for (auto& [key, first] : tables) layouts.push_back(std::move(first.layout));
  return layouts;
}

}  // namespace vorel::server::tables
