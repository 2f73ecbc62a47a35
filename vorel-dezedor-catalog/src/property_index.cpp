#include <vorel/catalog/property_index.hpp>

namespace vorel::catalog {

PropertyIndex::PropertyIndex(std::span<const CatalogProperty> properties) {
  by_name_.reserve(properties.size());
  for (const CatalogProperty& property : properties) by_name_.try_emplace(property.name.view(), &property);
}

const CatalogProperty* PropertyIndex::find(std::string_view name) const noexcept {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

}  // namespace vorel::catalog
