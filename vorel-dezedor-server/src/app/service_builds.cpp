#include "app/service_builds.hpp"

#include <map>
#include <set>
#include <vector>

#include <vorel/backend/provider.hpp>
#include <vorel/config/config_checks.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/platform/log.hpp>

#include "http/odata_service_engine.hpp"
#include "service_build/etag_support.hpp"
#include "service_build/catalog_policies.hpp"
#include "service_build/post_build_checks.hpp"
#include "service_build/prepared_service.hpp"
#include "service_build/backend_reads.hpp"
#include "service_build/running_service.hpp"
#include "service_build/service_declaration_checks.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server";

std::vector<service_build::OpenedDatabaseSource> opened_databases(const App& app, const ServiceEntry& service) {
  std::vector<service_build::OpenedDatabaseSource> opened;
  for (const std::size_t position : service.databases) {
    const DatabaseEntry& database = app.databases[position];
    std::shared_ptr<backend::OpenedDatabase> handle;
    {
      std::lock_guard lock(database.state->mutex);
      handle = database.state->opened;
    }
    if (handle) opened.push_back({.name = database.name, .database = std::move(handle)});
  }
  return opened;
}

using Providers = std::map<std::string, service_build::BackendHandle>;

// The default collation of the backend that holds the service's database; a service without a
// database, or whose database is not configured, keeps the build's fallback. The providers are
// known before the databases are opened, which is when a first build runs.
std::string service_default_collation(const service_build::PreparedService& prepared,
                                      const std::map<std::string, service_build::BackendHandle>& providers) {
  std::string collation = service_build::ServerBuildSettings{}.default_collation;
  if (!prepared.database) return collation;
  const auto found = providers.find(*prepared.database);
  if (found == providers.end() || !found->second) return collation;
  return found->second->facts().type_profile.default_collation;
}

// Builds the service and checks its declarations against the model; the refusal names the service.
std::expected<BuiltService, std::string> build_service(const config::Config& config, const App& app,
                                                       const ServiceEntry& service,
                                                       const service_build::PreparedService& prepared,
                                                       const Providers& providers) {
  const auto databases = opened_databases(app, service);
  auto running = service_build::build_running_service({.config = &config,
                                                       .messages = app.configuration.message_catalogs,
                                                       .default_collation = service_default_collation(prepared, providers)},
                                                      prepared, databases);
  if (!running) return std::unexpected(config::qualify_service_message(service.name, std::move(running.error())));

  std::map<std::string, std::string> stored;
  for (const auto& [source, database] : prepared.datasource_databases) {
    if (providers.contains(database)) stored.emplace(source, database);
  }
  const auto stores = service_build::set_database_handles(stored, providers);
  const service_build::AccessPolicyViews policies = service_build::catalog_policy_views(running->model.catalog);
  const service_build::BuiltAccessRecords built_access =
      service_build::built_access_records(running->model.catalog, prepared.section.security.default_access);
  const std::set<std::string> record_ids = service_build::record_id_databases(config.databases, providers);
  const service_build::ServiceDeclarationInputs inputs{
      .service = service.name,
      .section = &prepared.section,
      .named_issuers = config.auth.issuers && !config.auth.issuers->empty(),
      .sets = running->model.catalog.sets(),
      .definitions = prepared.loaded.definitions,
      .set_databases = &prepared.datasource_databases,
      .record_id_databases = &record_ids,
      .policy = &prepared.settings.security,
      .built_policy = &built_access.policy,
      .etag = {.stores = &stores, .policies = &policies},
      .rule_kinds = &built_access.rule_kinds,
  };
  if (auto checked = service_build::check_service_declarations(inputs); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto shared_running = std::make_shared<const service_build::RunningService>(std::move(*running));
  return BuiltService{.name = service.name,
                      .engine = make_odata_service_engine(shared_running->metadata),
                      .summary = ServiceSummary{.entity_sets = shared_running->entity_sets,
                                                .locales = shared_running->locales,
                                                .definition_files = shared_running->definition_files,
                                                .server_rules = shared_running->server_rules,
                                                .rules_not_enforced = shared_running->rules_not_enforced,
                                                .metadata_diagnostics = shared_running->metadata_diagnostics},
                      .running = shared_running};
}

void report_refusal(std::string_view service, const std::string& message) {
  platform::log_event(log_target, platform::LogLevel::error, message, {{"service", std::string(service)}});
}

Providers running_providers(const App& app) {
  Providers providers;
  for (const DatabaseEntry& database : app.databases) providers.emplace(database.name, database.provider);
  return providers;
}

}  // namespace

void build_configured_services(const config::Config& config, const SocketAddress& listen_address,
                               std::span<const service_build::StorageDatabase> databases, App& app) {
  Providers providers;
  for (const service_build::StorageDatabase& database : databases) providers.emplace(database.name, database.provider);
  for (ServiceEntry& service : app.services) {
    auto prepared = service_build::prepare_service(config, service.name, listen_address);
    if (!prepared) {
      report_refusal(service.name, config::qualify_service_setting(service.name, prepared.error()));
      continue;
    }
    (*prepared)->native_row_versions =
        service_build::native_row_version_sources((*prepared)->datasource_databases, databases);
    service.prepared = std::move(*prepared);
    auto built = build_service(config, app, service, *service.prepared, providers);
    if (!built) {
      report_refusal(service.name, built.error());
      continue;
    }
    auto storage = service_build::resolve_service_storage(*service.prepared, built->running->model, databases);
    if (!storage) {
      report_refusal(service.name, config::qualify_service_message(service.name, std::move(storage.error())));
      continue;
    }
    service.storage = std::make_shared<const tables::ServiceStorage>(std::move(*storage));
    publish_built_service(*service.built, std::move(*built));
  }
}

std::expected<void, std::string> rebuild_service(const config::Config& config, App& app, ServiceEntry& service) {
  if (!service.prepared) {
    return std::unexpected(config::qualify_service_message(service.name, "the service was never prepared, so it cannot be rebuilt"));
  }
  auto built = build_service(config, app, service, *service.prepared, running_providers(app));
  if (!built) return std::unexpected(std::move(built.error()));
  // The rebuilt engine reaches the databases through the same gates as the one it replaces.
  if (service.backends && built->running && built->running->reads) built->running->reads->bind(service.backends);
  publish_built_service(*service.built, std::move(*built));
  return {};
}

std::expected<void, std::string> rebuild_after_learned_collations(
    const config::Config& config, App& app, ServiceEntry& service, std::span<const service_build::LearnedCollation> learned) {
  if (!service.prepared) return rebuild_service(config, app, service);
  // The prepared record's mutex is let go before the build starts, which takes it again to copy.
  if (!service_build::add_learned_collations(*service.prepared, learned)) return {};
  return rebuild_service(config, app, service);
}

}  // namespace vorel::server
