#include "app/catalog_check.hpp"

#include <fmt/format.h>

#include <vorel/config/database_connection.hpp>

#include "app/app.hpp"
#include "databases/field_columns.hpp"

namespace vorel::server {

backend::BackendProvider::Introspection read_database_catalog(const DatabaseEntry& database) {
  using Introspection = backend::BackendProvider::Introspection;
  auto resolved = config::resolve_database_connection(database.name, database.section, database.config_dir);
  if (!resolved) return Introspection{.kind = Introspection::Kind::failed, .catalog = {}, .message = std::move(resolved.error())};
  return database.provider->introspect(database.name, database.section, catalog_scope(database.table_layouts));
}

CatalogCheckReport check_database_catalogs(const App& app) {
  using Kind = backend::BackendProvider::Introspection::Kind;
  CatalogCheckReport report;
  for (const DatabaseEntry& database : app.databases) {
    const auto read = read_database_catalog(database);
    switch (read.kind) {
      case Kind::failed:
        report.lines.push_back(fmt::format("databases.{}: cannot be read: {}", database.name, read.message));
        report.failed = true;
        break;
      case Kind::reads_no_catalog:
        report.lines.push_back(fmt::format("databases.{}: cannot check (the provider reads no catalog)", database.name));
        break;
      case Kind::catalog: {
        const auto mismatches =
            check_field_columns(database.table_layouts, read.catalog, *database.provider, database.sets_by_table);
        if (mismatches.empty()) {
          report.lines.push_back(fmt::format("databases.{}: ok", database.name));
          break;
        }
        report.failed = true;
        report.lines.push_back(fmt::format("databases.{}: {} mismatch(es)", database.name, mismatches.size()));
        for (const std::string& mismatch : mismatches) report.lines.push_back("  " + mismatch);
        break;
      }
    }
  }
  return report;
}

}  // namespace vorel::server
