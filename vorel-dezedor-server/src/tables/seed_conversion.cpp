#include "tables/seed_conversion.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/error.hpp>
#include <vorel/catalog/property_value.hpp>

namespace vorel::server::tables {
namespace {

std::unexpected<SeedError> content_refusal(std::string message) {
  return std::unexpected(SeedError{SeedErrorKind::content, std::move(message)});
}

std::unexpected<SeedError> setting_refusal(std::string message) {
  return std::unexpected(SeedError{SeedErrorKind::setting, std::move(message)});
}

const catalog::EntitySet* find_set(const std::vector<catalog::EntitySet>& sets, std::string_view name) {
  const auto found = std::ranges::find_if(sets, [&](const catalog::EntitySet& set) { return set.name.view() == name; });
  return found == sets.end() ? nullptr : &*found;
}

const TableDescription* find_description(std::span<const TableDescription* const> tables, std::string_view set) {
  const auto found = std::ranges::find_if(tables, [&](const TableDescription* table) { return table->entity_set == set; });
  return found == tables.end() ? nullptr : *found;
}

// Members are judged in name order, so the first stray member named is the same whatever order
// the file wrote them in.
std::expected<void, SeedError> check_members(std::string_view set, std::size_t index, const platform::JsonObject& row,
                                               const TableDescription& table) {
  std::vector<std::string_view> names;
  names.reserve(row.size());
  for (const platform::JsonMember& member : row) names.push_back(member.name);
  std::ranges::sort(names);
  for (std::string_view name : names) {
    if (std::ranges::find(table.properties, name, &DescribedProperty::name) == table.properties.end()) {
      return content_refusal(fmt::format("{}[{}]: `{}` is not a property of `{}`", set, index, name, set));
    }
  }
  return {};
}

std::expected<backend::SeedRow, SeedError> convert_row(const catalog::EntitySet& set, std::size_t index,
                                                         const platform::JsonObject& row,
                                                         const backend::TableLayout& layout) {
  backend::SeedRow values;
  values.reserve(layout.columns.size());
  for (const backend::ColumnLayout& column : layout.columns) {
    const platform::Json* member = row.find(column.property);
    if (!member || member->is_null()) {
      values.emplace_back();
      continue;
    }
    const catalog::CatalogProperty* property = catalog::find_property_by_name(set.properties, column.property);
    if (!property) {
      return content_refusal(fmt::format("{}[{}]: `{}` cannot be seeded", set.name.view(), index, column.property));
    }
    auto value = catalog::property_value_from_json(column.property, property->type, *member);
    if (!value) {
      return content_refusal(
          fmt::format("{}[{}].{}: {}", set.name.view(), index, column.property, value.error().message));
    }
    values.push_back(std::move(*value));
  }
  return values;
}

}  // namespace

std::expected<void, SeedError> convert_service_seed(std::string_view service,
                                                      const std::vector<catalog::EntitySet>& sets,
                                                      std::span<const TableDescription* const> tables,
                                                      std::span<const backend::TableLayout> layouts, bool has_schemas,
                                                      const SeedFile& input, backend::TableSeed& seed,
                                                      SeededTables& seeded) {
  for (const auto& [set_name, rows] : input) {
    const catalog::EntitySet* set = find_set(sets, set_name);
    if (!set) {
      return setting_refusal(fmt::format("services.{}.seed: `{}` is not an entity set of the service", service, set_name));
    }
    const TableDescription* table = find_description(tables, set_name);
    if (!table) return setting_refusal(fmt::format("services.{}.seed: `{}` is not stored in a table", service, set_name));
    backend::TableKey key{.schema = has_schemas ? table->schema : std::nullopt, .name = table->table};
    if (const auto taken = seeded.find(key); taken != seeded.end()) {
      return setting_refusal(fmt::format("services.{}.seed and services.{}.seed both seed table `{}`; a table is "
                                         "seeded by one service",
                                         taken->second, service, table->table));
    }
    seeded.emplace(key, std::string(service));
    const backend::TableLayout* layout = backend::find_table_layout(layouts, key.schema, key.name);
    if (!layout) return content_refusal(fmt::format("no table for `{}`", set_name));
    std::vector<backend::SeedRow> converted;
    converted.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
      if (auto members = check_members(set_name, index, rows[index], *table); !members) return members;
      auto row = convert_row(*set, index, rows[index], *layout);
      if (!row) return std::unexpected(std::move(row.error()));
      converted.push_back(std::move(*row));
    }
    seed[key] = std::move(converted);
  }
  return {};
}

}  // namespace vorel::server::tables
