#pragma once
#include <optional>
#include <string_view>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/validate.hpp>

namespace vorel::odata {

/// Answers plan validation from a service catalog: a set is known by name and database.
class CatalogSchemaSource final : public ir::SchemaSource {
 public:
  explicit CatalogSchemaSource(const catalog::ServiceCatalog& catalog) : catalog_(catalog) {}
  [[nodiscard]] std::optional<ir::SetColumns> entity_set(const ir::SourceRef& set) override;

 private:
  const catalog::ServiceCatalog& catalog_;
};

}  // namespace vorel::odata
