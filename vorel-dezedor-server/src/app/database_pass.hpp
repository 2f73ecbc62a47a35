#pragma once
// The two passes over the `databases` section. The first, before any service is built, matches
// each database with its backend and lets the backend judge the settings and the configured
// services' use of them. The second, once the services are built, judges what they really store
// there and makes the application's record of each database.
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/type_profile.hpp>
#include <vorel/config/config.hpp>

#include "app/app.hpp"
#include "app/seed_rows.hpp"

namespace vorel::backend {
class BackendRegistry;
}  // namespace vorel::backend

namespace vorel::server {

/// One database after the first pass.
struct PreparedDatabase {
  std::string name;
  std::shared_ptr<const backend::BackendProvider> provider;
  config::DatabaseSection section;  // a relative `ca_file` joined to the configuration directory
  backend::SchemaSupport schema_support;
  std::optional<std::string> catalog_namespace;
  backend::TypeProfile type_profile;
};

using PreparedDatabases = std::map<std::string, PreparedDatabase>;

/// Matches every database with its backend, has the backend judge the connection and TLS
/// settings, settles the catalog namespace and takes the type profile; then asks each backend
/// to judge the set-up against the services that name its database.
[[nodiscard]] std::expected<PreparedDatabases, std::string> prepare_databases(const config::Config& config,
                                                                              const backend::BackendRegistry& registry);

/// What the second pass is given beside the configuration and the built services.
struct SecondPassInputs {
  const PreparedDatabases* prepared = nullptr;
  const SeedRows* seeds = nullptr;
  bool require_databases = false;  // effective `startup.require_databases`
  bool require_tls = false;        // effective `startup.require_tls`
};

/// Makes one record per database that a built service stores sets in, in name order: set-up
/// check again, shared tables, read-only check, model check, seed rows and the sets of each
/// table. A database that only a job names gets no record; one that nothing uses is refused.
/// A refused service stores nothing, so while one is refused no database is refused as unused.
[[nodiscard]] std::expected<std::vector<DatabaseEntry>, std::string> build_database_entries(
    const config::Config& config, std::span<const ServiceEntry> services, const SecondPassInputs& inputs);

/// Returns the next number of the process-wide database record counter, from 1.
[[nodiscard]] std::uint64_t next_database_sequence();

}  // namespace vorel::server
