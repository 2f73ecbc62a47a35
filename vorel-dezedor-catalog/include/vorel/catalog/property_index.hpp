#pragma once
// The properties of one set by name, for code that looks up every property of a set: a scan per
// lookup would make that quadratic in the number of properties.
#include <span>
#include <string_view>
#include <unordered_map>

#include <vorel/catalog/entity_set.hpp>

namespace vorel::catalog {

class PropertyIndex {
 public:
  /// Indexes `properties`, the first of a name counting; they must outlive the index unchanged.
  explicit PropertyIndex(std::span<const CatalogProperty> properties);
  /// Returns the first property of that name, as `find_property_by_name` does.
  [[nodiscard]] const CatalogProperty* find(std::string_view name) const noexcept;

 private:
  std::unordered_map<std::string_view, const CatalogProperty*> by_name_;
};

}  // namespace vorel::catalog
