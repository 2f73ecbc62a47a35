#include <vorel/catalog/set_settings.hpp>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/name_lookups.hpp>

namespace vorel::catalog {

std::optional<ir::Value> find_column_default(const std::vector<std::pair<SharedText, ir::Value>>& column_defaults,
                                             std::string_view property) {
  return find_by_name_40(column_defaults, property);
}

std::optional<ServerSetKind> find_server_set_kind(
    const std::vector<std::pair<SharedText, ServerSetKind>>& server_set_properties, std::string_view property) noexcept {
  return find_by_name_40(server_set_properties, property);
}

const ColumnFacts* column_facts_of(const std::vector<std::pair<SharedText, ColumnFacts>>& column_facts,
                                   std::string_view property) noexcept {
  for (const auto& [name, facts] : column_facts) {
    if (name == property) return &facts;
  }
  return nullptr;
}

std::vector<SharedText> non_insertable_properties(const EntitySet& set) {
  return merge_name_lists(set.computed_properties, set.not_on_create_properties);
}

}  // namespace vorel::catalog
