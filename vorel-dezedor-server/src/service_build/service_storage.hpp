#pragma once
// What a built service stores in the configured databases: the column facets its fields declare
// and one table description per stored set, which the database pass compares across services,
// checks and orders seed rows by.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include <vorel/backend/type_profile.hpp>
#include <vorel/metadata/model_build.hpp>

#include "tables/table_description.hpp"

namespace vorel::backend {
class BackendProvider;
}  // namespace vorel::backend

namespace vorel::server::service_build {

struct PreparedService;

/// One configured database as the storage resolution reads it.
struct StorageDatabase {
  std::string name;
  std::shared_ptr<const backend::BackendProvider> provider;
  std::optional<std::string> schema;     // the schema setting, else the backend's default; none without schemas
  std::optional<std::string> collation;  // the section's `collation`
  backend::TypeProfile profile;
};

/// Returns the names of the DataSources stored in a database whose backend keeps a native row
/// version; `databases` are the configured ones by name.
[[nodiscard]] std::set<std::string> native_row_version_sources(
    const std::map<std::string, std::string>& datasource_databases, std::span<const StorageDatabase> databases);

/// Returns the service's column facets and a table description for each set of `model` stored in
/// one of `databases` (in name order). Refuses with the facet checks' texts ("DataSource `X`,
/// field `f`: ..."), a schema message, or "entity set `<name>` has no definition".
[[nodiscard]] std::expected<tables::ServiceStorage, std::string> resolve_service_storage(
    const PreparedService& prepared, const metadata::ServiceModel& model, std::span<const StorageDatabase> databases);

}  // namespace vorel::server::service_build
