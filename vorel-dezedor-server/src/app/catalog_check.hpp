#pragma once
// Reading a database's live catalog for the tables its services use, and the catalog check of
// every database that the `--check` option prints.
#include <string>
#include <vector>

#include <vorel/backend/provider.hpp>

namespace vorel::server {

struct App;
struct DatabaseEntry;

/// Resolves the database's connection (a refusal is a failure with its text) and reads the
/// catalog of the tables its services use through its provider.
[[nodiscard]] backend::BackendProvider::Introspection read_database_catalog(const DatabaseEntry& database);

/// What the check found: one line per database, each mismatch on a line of its own after two
/// spaces, and whether any database failed or mismatched.
struct CatalogCheckReport {
  std::vector<std::string> lines;
  bool failed = false;
};

/// Reads and checks the catalog of every database of a built (not started) application.
[[nodiscard]] CatalogCheckReport check_database_catalogs(const App& app);

}  // namespace vorel::server
