#include "app/database_open.hpp"

#include <fmt/format.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <vorel/backend/backend.hpp>
#include <vorel/config/config_checks.hpp>
#include <vorel/config/database_connection.hpp>
#include <vorel/exec/service_backends.hpp>
#include <vorel/platform/log.hpp>

#include "service_build/running_service.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server";

std::shared_ptr<const SeedRecord> seed_record(const backend::TableSeed& seeds, const backend::SeedCounts& counts) {
  auto record = std::make_shared<SeedRecord>();
  for (const auto& [key, rows] : seeds) {
    const auto found = counts.find(key);
    record->counts.emplace(key, found == counts.end() ? 0 : found->second);
  }
  return record;
}

std::expected<std::shared_ptr<backend::OpenedDatabase>, std::string> open_one(DatabaseEntry& database) {
  auto resolved = config::resolve_database_connection(database.name, database.section, database.config_dir);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto opened = database.provider->open(backend::OpenRequest{.database = database.name,
                                                             .section = &database.section,
                                                             .tables = database.table_layouts,
                                                             .seeds = database.seed_rows.get(),
                                                             .reseed = database.reseed,
                                                             .config_dir = database.config_dir});
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::lock_guard lock(database.state->mutex);
  database.state->opened = *opened;
  database.state->opened_with = std::move(*resolved);
  return std::move(*opened);
}

}  // namespace

std::expected<void, std::string> open_databases(App& app) {
  bool released = false;
  for (DatabaseEntry& database : app.databases) {
    std::shared_ptr<backend::OpenedDatabase> opened;
    {
      std::lock_guard lock(database.state->mutex);
      opened = database.state->opened;
    }
    if (!opened) {
      auto made = open_one(database);
      if (!made) {
        database.state->failed_attempts_.fetch_add(1, std::memory_order_acq_rel);
        if (database.required) return std::unexpected(fmt::format("databases.{}: {}", database.name, made.error()));
        platform::log_event(log_target, platform::LogLevel::warn, "database not reached",
                            {{"database", database.name}, {"error", made.error()}});
        continue;
      }
      opened = std::move(*made);
    }
    database.reached = true;
    database.state->up_flag.store(true, std::memory_order_release);
    if (database.seed_rows) {
      auto record = seed_record(*database.seed_rows, opened->seed_counts());
      std::lock_guard lock(database.state->mutex);
      database.state->seed_record = std::move(record);
    }
    // The database holds its rows now; the application keeps no second copy of them.
    released = released || database.seed_rows != nullptr;
    database.seed_rows.reset();
  }
#if defined(__GLIBC__)
  // Seed files can be large; hand the pages their parsed rows took back to the system.
  if (released) malloc_trim(0);
#endif
  return {};
}

std::expected<void, std::string> bind_services(App& app) {
  for (ServiceEntry& service : app.services) {
    auto backends = std::make_shared<exec::ServiceBackends>();
    for (const ServiceDatabaseSets& database : service.database_sets) {
      if (!database.database) continue;
      std::shared_ptr<backend::OpenedDatabase> opened;
      {
        std::lock_guard lock(database.database->mutex);
        opened = database.database->opened;
      }
      if (!opened) continue;
      const std::string& name = database.database->database_name;
      std::vector<backend::SetBinding> sets;
      for (const StoredSet& set : database.sets) {
        sets.push_back({.set = ir::SourceRef{ir::SharedText(set.entity_set), ir::SharedText(name)},
                        .table = set.schema ? fmt::format("{}.{}", *set.schema, set.table) : set.table,
                        .row_tag = set.row_tag});
      }
      auto bound = opened->bind(sets);
      if (!bound) return std::unexpected(config::qualify_service_message(service.name, fmt::format("databases.{}: {}", name, bound.error())));
      backends->add(name, std::move(*bound));
    }
    if (const auto loaded = service.loaded(); loaded && loaded->running && loaded->running->reads) {
      loaded->running->reads->bind(backends);
    }
    service.backends = std::move(backends);
  }
  return {};
}

}  // namespace vorel::server
