#include "app/database_bring_up.hpp"

#include <fmt/format.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <vorel/backend/backend.hpp>
#include <vorel/config/database_connection.hpp>
#include <vorel/platform/cancel_scope.hpp>
#include <vorel/platform/log.hpp>

#include "app/app.hpp"
#include "app/catalog_check.hpp"
#include "app/service_builds.hpp"
#include "databases/availability.hpp"
#include "databases/field_collations.hpp"
#include "databases/field_columns.hpp"
#include "databases/service_database.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server";

std::unexpected<BringUpFailure> failure(std::string message) {
  return std::unexpected(BringUpFailure{std::move(message)});
}

std::shared_ptr<const SeedRecord> seed_record(const backend::TableSeed& seeds, const backend::SeedCounts& counts) {
  auto record = std::make_shared<SeedRecord>();
  for (const auto& [key, rows] : seeds) {
    const auto found = counts.find(key);
    record->counts.emplace(key, found == counts.end() ? 0 : found->second);
  }
  return record;
}

// Once the database holds its seed rows the application keeps no second copy of them.
void release_seed_rows(DatabaseEntry& database, backend::OpenedDatabase& opened) {
  if (!database.seed_rows) return;
  auto record = seed_record(*database.seed_rows, opened.seed_counts());
  {
    std::lock_guard lock(database.state->mutex);
    database.state->seed_record = std::move(record);
  }
  database.seed_rows.reset();
#if defined(__GLIBC__)
  // Seed files can be large; hand the pages their parsed rows took back to the system.
  malloc_trim(0);
#endif
}

std::expected<std::shared_ptr<backend::OpenedDatabase>, BringUpFailure> open_database(DatabaseEntry& database) {
  std::shared_ptr<backend::OpenedDatabase> opened;
  {
    std::lock_guard lock(database.state->mutex);
    opened = database.state->opened;
  }
  if (!opened) {
    auto resolved = config::resolve_database_connection(database.name, database.section, database.config_dir);
    if (!resolved) return failure(std::move(resolved.error()));
    auto made = database.provider->open(backend::OpenRequest{.database = database.name,
                                                             .section = &database.section,
                                                             .tables = database.table_layouts,
                                                             .seeds = database.seed_rows.get(),
                                                             .reseed = database.reseed,
                                                             .config_dir = database.config_dir});
    if (!made) return failure(std::move(made.error()));
    opened = std::move(*made);
    std::lock_guard lock(database.state->mutex);
    database.state->opened = opened;
    database.state->opened_with = std::move(*resolved);
  }
  release_seed_rows(database, *opened);
  return opened;
}

std::expected<std::shared_ptr<const KeptCatalog>, BringUpFailure> keep_catalog(DatabaseEntry& database) {
  auto opened = open_database(database);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto kept = std::make_shared<KeptCatalog>();
  kept->opened = std::move(*opened);
  auto read = read_database_catalog(database);
  switch (read.kind) {
    case backend::BackendProvider::Introspection::Kind::failed:
      return failure(read.message);
    case backend::BackendProvider::Introspection::Kind::reads_no_catalog:
      break;
    case backend::BackendProvider::Introspection::Kind::catalog: {
      const std::vector<std::string> mismatches =
          check_field_columns(database.table_layouts, read.catalog, *database.provider, database.sets_by_table);
      if (!mismatches.empty()) return failure(fmt::format("check: {}", fmt::join(mismatches, "; ")));
      kept->catalog = std::move(read.catalog);
      break;
    }
  }
  std::shared_ptr<const KeptCatalog> shared = std::move(kept);
  std::lock_guard lock(database.state->mutex);
  database.state->catalog = shared;
  return shared;
}

std::vector<backend::SetBinding> set_bindings(const ServiceDatabaseSets& database) {
  std::vector<backend::SetBinding> sets;
  const std::string& name = database.database->database_name;
  for (const StoredSet& set : database.sets) {
    sets.push_back({.set = ir::SourceRef{ir::SharedText(set.entity_set), ir::SharedText(name)},
                    .table = set.schema ? fmt::format("{}.{}", *set.schema, set.table) : set.table,
                    .row_tag = set.row_tag});
  }
  return sets;
}

// Text fields that get no collation compare by code point, which an index under the database's
// collation does not serve; what the catalog gives joins the service's collations, and a service
// whose collations changed is built again with them.
std::expected<void, BringUpFailure> learn_field_collations(App& app, ServiceEntry& service, const DatabaseEntry& database,
                                                           const KeptCatalog& kept,
                                                           const std::vector<std::string>& stored_sets) {
  if (!service.storage) return {};
  const FieldCollations found = resolve_field_collations(*service.storage, database.name, stored_sets,
                                                         kept.catalog ? &*kept.catalog : nullptr);
  if (!found.uncovered.empty()) {
    platform::log_event(log_target, platform::LogLevel::warn,
                        "text fields with no collation the configuration or the database catalog gives: they compare by "
                        "code point with an explicit COLLATE, which an ordinary index does not serve; declare "
                        "`collation:` on the field or the database",
                        {{"service", service.name},
                         {"database", database.name},
                         {"fields", fmt::format("{}", fmt::join(found.uncovered, ", "))}});
  }
  if (found.learned.empty() || !app.configuration.config) return {};
  if (auto rebuilt = rebuild_after_learned_collations(*app.configuration.config, app, service, found.learned); !rebuilt) {
    return failure(std::move(rebuilt.error()));
  }
  return {};
}

std::string start_failure_message(const DatabaseEntry& database, const std::string& message) {
  const std::string prefix = "databases." + database.name;
  if (message.starts_with(prefix)) return message;
  return fmt::format("databases.{}: {}", database.name, message);
}

}  // namespace

std::expected<void, BringUpFailure> bring_database_up(App& app, DatabaseEntry& database) {
  std::shared_ptr<const KeptCatalog> kept;
  {
    std::lock_guard lock(database.state->mutex);
    kept = database.state->catalog;
  }
  if (!kept) {
    auto read = keep_catalog(database);
    if (!read) return std::unexpected(std::move(read.error()));
    kept = std::move(*read);
  }
  for (ServiceEntry& service : app.services) {
    std::vector<std::string> stored_sets;
    for (const ServiceDatabaseSets& sets : service.database_sets) {
      if (sets.database != database.state || !sets.gate) continue;
      auto bound = kept->opened->bind(set_bindings(sets));
      if (!bound) return failure(fmt::format("service {}: {}", service.name, bound.error()));
      sets.gate->install(std::move(*bound));
      for (const StoredSet& set : sets.sets) stored_sets.push_back(set.entity_set);
    }
    if (stored_sets.empty()) continue;
    if (auto learned = learn_field_collations(app, service, database, *kept, stored_sets); !learned) {
      return std::unexpected(std::move(learned.error()));
    }
  }
  return {};
}

bool database_fully_up(const App& app, const DatabaseEntry& database) {
  {
    std::lock_guard lock(database.state->mutex);
    if (!database.state->catalog) return false;
  }
  for (const ServiceEntry& service : app.services) {
    for (const ServiceDatabaseSets& sets : service.database_sets) {
      if (sets.database == database.state && sets.gate && !sets.gate->binding()) return false;
    }
  }
  return true;
}

void database_supervision_step(App& app, DatabaseEntry& database, const platform::CancelScope& scope) {
  if (scope.is_cancelled()) return;
  DatabaseState& state = *database.state;
  if (database_fully_up(app, database)) {
    std::shared_ptr<const KeptCatalog> kept;
    {
      std::lock_guard lock(state.mutex);
      kept = state.catalog;
    }
    if (!kept) {
      record_database_failure(state, fmt::format("database `{}` is not available", database.name));
      return;
    }
    if (auto refused = kept->opened->ping()) {
      record_database_failure(state, *refused);
    } else {
      mark_database_available(state);
    }
    return;
  }
  if (auto brought = bring_database_up(app, database); !brought) {
    record_database_failure(state, brought.error().message);
  } else {
    mark_database_available(state);
  }
}

std::expected<void, std::string> run_startup_pass(App& app) {
  for (DatabaseEntry& database : app.databases) {
    auto brought = bring_database_up(app, database);
    if (brought) {
      database.reached = true;
      mark_database_available(*database.state);
      continue;
    }
    if (database.required && !database.taken_over) {
      return std::unexpected(start_failure_message(database, brought.error().message));
    }
    record_database_failure(*database.state, brought.error().message);
  }
  return {};
}

}  // namespace vorel::server
