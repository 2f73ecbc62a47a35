#pragma once
// The application's record of each configured database.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/table_layout.hpp>
#include <vorel/config/database_section.hpp>

#include "serving/database_state.hpp"

namespace vorel::server {

/// The application's record of one configured database: its settings and provider, the tables
/// its services publish and their seed rows, and the live state its supervision keeps.
struct DatabaseEntry {
  std::string name;
  std::string kind;
  bool reached = false;      // brought up by the start-up pass
  bool taken_over = false;   // a reload handed it the database the running application had open
  bool required = false;    // the section's `required`, or the effective `startup.require_databases`
  bool strict_tls = false;  // the section's `tls_strict`, or the effective `startup.require_tls`
  std::string settings_text;  // the settings apart from `changes`, secrets by name only; compared on reload
  std::shared_ptr<const backend::BackendProvider> provider;
  config::DatabaseSection section;              // as configured, a relative `ca_file` joined to the configuration directory
  std::filesystem::path config_dir;     // against which the section's relative paths resolve
  std::optional<std::string> effective_schema;  // none for a provider without schemas
  bool has_schemas = false;
  std::vector<backend::TableLayout> table_layouts;
  std::shared_ptr<const backend::TableSeed> seed_rows;  // none when no service seeds the database
  std::map<backend::TableKey, std::vector<std::string>> sets_by_table;  // the entity sets that publish each table
  bool reseed = false;        // some service on the database declares the reseed action
  std::uint64_t sequence = 0;  // from a process-wide counter; kept when a running database is taken over
  std::shared_ptr<DatabaseState> state = std::make_shared<DatabaseState>();
};

}  // namespace vorel::server
