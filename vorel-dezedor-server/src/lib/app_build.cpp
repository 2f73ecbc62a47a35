#include "lib/app_build.hpp"

#include <fmt/format.h>
#include <vorel/observe/server_metrics.hpp>

#include "config/config_checks.hpp"
#include "config/database_connection.hpp"
#include "config/files_connections.hpp"
#include "config/job_checks.hpp"
#include "config/reactions.hpp"
#include "config/stream_stores.hpp"
#include "lib/seed_rows.hpp"
#include "lib/script_libraries.hpp"
#include "lib/startup_flags.hpp"

namespace vorel::server {
namespace {

bool has_tls_support(std::string_view kind) {
  return kind == "postgres" || kind == "mariadb" || kind == "mssql" || kind == "oracle" || kind == "db2";
}

// First database pass: every database is matched with a backend of this build and its TLS
// settings judged, before any service is built.
std::expected<void, std::string> prepare_databases(const Config& config) {
  for (const auto& [name, section] : config.databases) {
    if (auto found = lookup_database_kind(registered_backend_kinds(), section.kind); !found) {
      return std::unexpected(fmt::format("databases.{}.{}", name, found.error()));
    }
    if ((section.tls || section.ca_file || section.tls_strict) && !has_tls_support(section.kind)) {
      return std::unexpected(fmt::format(
          "databases.{}: `tls`, `ca_file` and `tls_strict` apply only to database providers with TLS support", name));
    }
  }
  return {};
}

// The sets a built service stores per database. The service build fills them once it reads the
// definition files; until then a service stores nothing, so every seeded set is refused.
SeedPlacementView placement_view(const ServiceEntry& service) {
  return SeedPlacementView{.service = service.name, .stored_sets = {}, .entity_sets = {}};
}

std::expected<SeedRows, std::string> read_seed_rows(const Config& config, const App& app) {
  SeedRows rows;
  for (const ServiceEntry& service : app.services) {
    const ServiceSection& section = config.services.at(service.name);
    if (!section.seed) continue;
    auto seed = read_seed_file(resolve_config_path(config.config_dir, *section.seed));
    if (!seed) return std::unexpected(qualify_service_message(service.name, "service.seed: " + seed.error()));
    if (auto placed = place_seed_rows(placement_view(service), std::move(*seed), rows); !placed) {
      return std::unexpected(std::move(placed.error()));
    }
  }
  return rows;
}

// The steps after the metrics: script libraries, files connections, reactions and jobs. The
// script host (library and reaction compiling) and the Python host (job functions) are not part
// of this build, so their callbacks stay empty.
std::expected<void, std::string> build_script_parts(const Config& config, App& app) {
  auto libraries = compile_script_libraries(config.libraries, config.config_dir);
  if (!libraries) return std::unexpected(std::move(libraries.error()));
  app.script_libraries = std::make_shared<const ScriptLibraries>(std::move(*libraries));

  auto files = build_files_connections(config.files, config.config_dir);
  if (!files) return std::unexpected(std::move(files.error()));
  auto connections = std::make_shared<const FilesConnections>(std::move(*files));

  auto reactions = prepare_reactions(config, *connections, app.script_libraries->modules);
  if (!reactions) return std::unexpected(std::move(reactions.error()));
  app.reactions = std::make_shared<const PreparedReactions>(std::move(*reactions));
  if (!connections->empty()) app.files_connections = std::move(connections);

  if (!config.jobs.empty()) {
    auto jobs = validate_jobs(config, {});
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    app.checked_jobs = std::make_shared<const CheckedJobs>(std::move(*jobs));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> build_application(const Config& config, const SocketAddress& listen_address,
                                                   App& app) {
  if (auto checked = validate_services_and_limits(config); !checked) return checked;
  if (auto checked = validate_databases(config); !checked) return checked;
  if (auto prepared = prepare_databases(config); !prepared) return prepared;

  auto catalogs = read_message_catalogs(config.config_dir, config.i18n.messages);
  if (!catalogs) return std::unexpected(std::move(catalogs.error()));
  app.message_catalogs = std::move(*catalogs);

  auto stores = build_stream_stores(config.stream_stores, config.config_dir);
  if (!stores) return std::unexpected(std::move(stores.error()));
  app.stream_stores = std::make_shared<const StreamStores>(std::move(*stores));

  for (const auto& [name, section] : config.services) {
    ServiceEntry entry;
    entry.name = name;
    entry.root = section.root;
    entry.public_url = section.public_url.value_or(fmt::format("http://{}{}", listen_address.to_string(), section.root));
    entry.built = std::make_shared<std::shared_ptr<const BuiltService>>();
    app.services.push_back(std::move(entry));
  }

  auto flags = effective_startup_flags(
      {.require_databases = config.startup.require_databases, .require_tls = config.startup.require_tls});
  if (!flags) return std::unexpected(std::move(flags.error()));

  auto seeds = read_seed_rows(config, app);
  if (!seeds) return std::unexpected(std::move(seeds.error()));

  for (const auto& [name, section] : config.databases) {
    app.databases.push_back({.name = name,
                             .kind = section.kind,
                             .reached = false,
                             .required = section.required || flags->require_databases,
                             .strict_tls = section.tls_strict || flags->require_tls,
                             .settings_text = settings_text_without_changes(section)});
  }

  // The database instruments follow live database handles, which arrive with the backends.
  app.server_metrics = observe::register_server_metrics({});
  return build_script_parts(config, app);
}

}  // namespace vorel::server
