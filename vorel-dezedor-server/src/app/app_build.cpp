#include "app/app_build.hpp"

#include <fmt/format.h>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/registry.hpp>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/config/config_checks.hpp>
#include <vorel/config/database_connection.hpp>
#include <vorel/config/files_connections.hpp>
#include <vorel/config/job_checks.hpp>
#include <vorel/config/reactions.hpp>
#include <vorel/config/stream_stores.hpp>
#include <vorel/observe/server_metrics.hpp>

#include <vorel/exec/service_backends.hpp>

#include "app/database_carry_over.hpp"
#include "app/database_pass.hpp"
#include "app/seed_rows.hpp"
#include "app/service_builds.hpp"
#include "app/script_libraries.hpp"
#include "app/startup_flags.hpp"
#include "databases/service_database.hpp"
#include "service_build/backend_reads.hpp"
#include "service_build/running_service.hpp"
#include "service_build/service_addresses.hpp"
#include "service_build/service_storage.hpp"

namespace vorel::server {
namespace {

// The sets a built service stores per database.
SeedPlacementView placement_view(const ServiceEntry& service) {
  SeedPlacementView view{.service = service.name};
  if (service.storage->sets) {
    for (const catalog::EntitySet& set : *service.storage->sets) view.entity_sets.emplace(set.name.view());
  }
  for (const tables::TableDescription& table : service.storage->tables) {
    view.stored_sets[table.database].insert(table.entity_set);
  }
  return view;
}

// Each service learns where its databases sit in the application's list and which of its sets
// each one stores, for the retry hints and start-up reports that read them, and gets one gate per
// database through which its engine reaches that database once it is brought up.
void link_service_databases(App& app) {
  for (ServiceEntry& service : app.services) {
    if (!service.storage) continue;
    auto backends = std::make_shared<exec::ServiceBackends>();
    for (std::size_t position = 0; position < app.databases.size(); ++position) {
      const DatabaseEntry& database = app.databases[position];
      ServiceDatabaseSets sets{.database = database.state, .sets = {}, .gate = nullptr};
      for (const tables::TableDescription& table : service.storage->tables) {
        if (table.database == database.name) sets.sets.push_back({table.entity_set, table.table, table.schema, table.row_tag});
      }
      if (sets.sets.empty()) continue;
      sets.gate = std::make_shared<ServiceDatabase>(database.state);
      backends->add(database.name, sets.gate);
      service.databases.push_back(position);
      service.database_sets.push_back(std::move(sets));
    }
    if (const auto loaded = service.loaded(); loaded && loaded->running && loaded->running->reads) {
      loaded->running->reads->bind(backends);
    }
    service.backends = std::move(backends);
  }
}

std::chrono::nanoseconds duration_of(const config::ConfigDuration& duration) {
  return std::chrono::seconds(duration.seconds) + std::chrono::nanoseconds(duration.nanoseconds);
}

// On a reload each database may take over the one the running application has open.
std::expected<void, std::string> adopt_running_databases(std::vector<DatabaseEntry>& databases, const App* running) {
  if (!running) return {};
  for (DatabaseEntry& database : databases) {
    for (const DatabaseEntry& old : running->databases) {
      auto adopted = adopt_running_database(database, old);
      if (!adopted) return std::unexpected(std::move(adopted.error()));
      if (*adopted == Adoption::adopted) {
        database.taken_over = true;
        break;
      }
    }
  }
  return {};
}

// Every seed file is read; a refused service stores nothing, so its rows are placed nowhere.
std::expected<SeedRows, std::string> read_seed_rows(const config::Config& config, const App& app) {
  SeedRows rows;
  for (const ServiceEntry& service : app.services) {
    const config::ServiceSection& section = config.services.at(service.name);
    if (!section.seed) continue;
    auto seed = read_seed_file(resolve_config_path(config.config_dir, *section.seed));
    if (!seed) return std::unexpected(config::qualify_service_setting(service.name, {"seed", std::move(seed.error())}));
    if (!service.storage) continue;
    if (auto placed = place_seed_rows(placement_view(service), std::move(*seed), rows); !placed) {
      return std::unexpected(std::move(placed.error()));
    }
  }
  return rows;
}

std::vector<service_build::StorageDatabase> storage_databases(const PreparedDatabases& prepared) {
  std::vector<service_build::StorageDatabase> databases;
  for (const auto& [name, database] : prepared) {
    databases.push_back({.name = name,
                         .provider = database.provider,
                         .schema = database.catalog_namespace,
                         .collation = database.section.collation,
                         .profile = database.type_profile});
  }
  return databases;
}

// The steps after the metrics: script libraries, files connections, reactions and jobs. The
// script host (library and reaction compiling) and the Python host (job functions) are not part
// of this build, so their callbacks stay empty.
std::expected<void, std::string> build_script_parts(const config::Config& config, const backend::BackendRegistry& registry,
                                                    App& app) {
  auto libraries = compile_script_libraries(config.libraries, config.config_dir);
  if (!libraries) return std::unexpected(std::move(libraries.error()));
  app.configuration.script_libraries = std::make_shared<const ScriptLibraries>(std::move(*libraries));

  auto files = config::build_files_connections(config.files, config.config_dir);
  if (!files) return std::unexpected(std::move(files.error()));
  auto connections = std::make_shared<const config::FilesConnections>(std::move(*files));

  auto reactions = config::prepare_reactions(config, *connections, app.configuration.script_libraries->modules);
  if (!reactions) return std::unexpected(std::move(reactions.error()));
  app.configuration.reactions = std::make_shared<const config::PreparedReactions>(std::move(*reactions));
  if (!connections->empty()) app.configuration.files_connections = std::move(connections);

  if (!config.jobs.empty()) {
    const auto stores_job_state = [&registry](std::string_view kind) {
      auto provider = registry.lookup(kind);
      return provider && (*provider)->facts().stores_job_state;
    };
    auto jobs = config::validate_jobs(config, {}, stores_job_state);
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    app.configuration.checked_jobs = std::make_shared<const config::CheckedJobs>(std::move(*jobs));
    auto names = std::make_shared<std::vector<std::string>>();
    for (const config::CheckedJob& job : app.configuration.checked_jobs->jobs) names->push_back(job.name);
    app.background.jobs = std::move(names);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> build_application(const config::Config& config, const SocketAddress& listen_address,
                                                   const backend::BackendRegistry& registry, App& app,
                                                   const App* running) {
  if (auto checked = config::validate_services_and_limits(config); !checked) return checked;
  if (auto checked = config::validate_databases(config); !checked) return checked;
  auto prepared = prepare_databases(config, registry);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const auto capture_of = [&registry](std::string_view kind) {
    auto provider = registry.lookup(kind);
    return provider ? (*provider)->facts().change_capture : config::ChangeCapture::none;
  };
  if (auto checked = config::check_change_capture_keys(config, capture_of); !checked) return checked;

  auto catalogs = read_message_catalogs(config.config_dir, config.i18n.messages);
  if (!catalogs) return std::unexpected(std::move(catalogs.error()));
  app.configuration.message_catalogs = std::move(*catalogs);

  auto stores = config::build_stream_stores(config.stream_stores, config.config_dir);
  if (!stores) return std::unexpected(std::move(stores.error()));
  app.configuration.stream_stores = std::make_shared<const config::StreamStores>(std::move(*stores));

  for (const auto& [name, section] : config.services) {
    ServiceEntry entry;
    entry.name = name;
    entry.root = section.root;
    entry.public_url = service_build::service_public_url(section, listen_address);
    entry.built = std::make_shared<BuiltServiceSlot>();
    app.services.push_back(std::move(entry));
  }
  build_configured_services(config, listen_address, storage_databases(*prepared), app);

  auto flags = effective_startup_flags(
      {.require_databases = config.startup.require_databases, .require_tls = config.startup.require_tls});
  if (!flags) return std::unexpected(std::move(flags.error()));

  auto seeds = read_seed_rows(config, app);
  if (!seeds) return std::unexpected(std::move(seeds.error()));

  auto databases = build_database_entries(config, app.services,
                                          {.prepared = &*prepared,
                                           .seeds = &*seeds,
                                           .require_databases = flags->require_databases,
                                           .require_tls = flags->require_tls});
  if (!databases) return std::unexpected(std::move(databases.error()));
  if (auto adopted = adopt_running_databases(*databases, running); !adopted) return adopted;
  app.databases = std::move(*databases);
  for (DatabaseEntry& database : app.databases) {
    database.state->retry_initial = duration_of(database.section.retry.initial);
    database.state->retry_max = duration_of(database.section.retry.max);
  }
  link_service_databases(app);

  std::vector<std::shared_ptr<const observe::DatabaseProbe>> probes;
  for (const DatabaseEntry& database : app.databases) probes.push_back(database.state);
  app.telemetry.server_metrics = observe::register_server_metrics(std::move(probes));
  return build_script_parts(config, registry, app);
}

}  // namespace vorel::server
