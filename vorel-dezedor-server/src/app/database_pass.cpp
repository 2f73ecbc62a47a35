#include "app/database_pass.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include <vorel/backend/registry.hpp>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/config/config_checks.hpp>
#include <vorel/config/database_connection.hpp>

#include "tables/read_only_check.hpp"
#include "tables/seed_conversion.hpp"
#include "tables/table_layouts.hpp"

namespace vorel::server {
namespace {

// The database named in the connection URL, needed only by a backend whose schema is the
// database when neither `schema` nor `database` is set.
std::expected<std::optional<std::string>, std::string> url_of(const config::Config& config, const std::string& name,
                                                              const config::DatabaseSection& section,
                                                              const backend::SchemaSupport& support) {
  if (support.kind != backend::SchemaSupport::Kind::database_is_schema || section.schema || section.database) {
    return std::optional<std::string>();
  }
  auto resolved = config::resolve_database_connection(name, section, config.config_dir);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (const auto* url = std::get_if<config::ConnectionUrl>(&*resolved)) return std::optional<std::string>(url->url);
  return std::optional<std::string>();
}

// A refusal of the services' setting is reported once per service.
std::string setup_refusal(std::string_view database, const backend::Error& refusal, std::span<const std::string> services) {
  switch (refusal.code) {
    case backend::ErrorCode::service_setting: {
      std::string text;
      for (const std::string& service : services) {
        text += (text.empty() ? "" : "; ") +
                config::qualify_service_setting(service, {refusal.setting, refusal.message});
      }
      return text;
    }
    case backend::ErrorCode::database_setting:
      break;
  }
  return fmt::format("databases.{}: {}", database, refusal.message);
}

// The services of a database as the configuration names them: those whose `database` is it,
// and with one database configured those that name none.
std::vector<std::string> configured_users(const config::Config& config, const std::string& database) {
  std::vector<std::string> users;
  for (const auto& [name, service] : config.services) {
    if (service.database ? *service.database == database : config.databases.size() == 1) users.push_back(name);
  }
  return users;
}

std::optional<std::string> check_configured_setup(const config::Config& config, const PreparedDatabase& database) {
  const std::vector<std::string> users = configured_users(config, database.name);
  if (users.empty()) return std::nullopt;
  backend::SetupUsage usage;
  for (const std::string& name : users) {
    const config::ServiceSection& service = config.services.at(name);
    usage.datasource_count += service.datasources.size();
    usage.reseed_action = usage.reseed_action || service.reseed_action;
    usage.seed = usage.seed || service.seed.has_value();
  }
  if (auto refusal = database.provider->check_setup(database.section, usage)) {
    return setup_refusal(database.name, *refusal, users);
  }
  return std::nullopt;
}

std::vector<const tables::TableDescription*> tables_on(const ServiceEntry& service, std::string_view database) {
  std::vector<const tables::TableDescription*> tables;
  if (!service.storage) return tables;
  for (const tables::TableDescription& table : service.storage->tables) {
    if (table.database == database) tables.push_back(&table);
  }
  return tables;
}

bool is_own_database(const config::Config& config, const ServiceEntry& service, std::string_view database) {
  const config::ServiceSection& section = config.services.at(service.name);
  return section.database ? *section.database == database : config.databases.size() == 1;
}

bool named_by_a_job(const config::Config& config, std::string_view database) {
  return std::ranges::any_of(config.jobs, [&](const auto& job) { return job.second.state.database == database; });
}

struct DatabaseUser {
  const ServiceEntry* service;
  std::vector<const tables::TableDescription*> tables;
};

std::expected<std::optional<DatabaseEntry>, std::string> build_entry(const config::Config& config,
                                                                     std::span<const ServiceEntry> services,
                                                                     const SecondPassInputs& inputs,
                                                                     const PreparedDatabase& database) {
  const std::string& name = database.name;
  std::vector<DatabaseUser> users;
  bool all_built = true;
  for (const ServiceEntry& service : services) {
    all_built = all_built && service.storage != nullptr;
    auto tables = tables_on(service, name);
    if (!tables.empty()) users.push_back({&service, std::move(tables)});
  }
  if (users.empty() && all_built) {
    if (named_by_a_job(config, name)) return std::optional<DatabaseEntry>();
    return std::unexpected(fmt::format(
        "databases.{}: no DataSource is stored on it; remove it, or name it in a service's or a DataSource's `database`",
        name));
  }

  bool reseed = false;
  if (!users.empty()) {
    backend::SetupUsage usage;
    std::vector<std::string> user_names;
    for (const DatabaseUser& user : users) {
      const config::ServiceSection& section = config.services.at(user.service->name);
      std::uint64_t count = user.tables.size();
      if (is_own_database(config, *user.service, name)) count = std::max<std::uint64_t>(count, section.datasources.size());
      usage.datasource_count += count;
      usage.reseed_action = usage.reseed_action || section.reseed_action;
      usage.seed = usage.seed || inputs.seeds->contains({name, user.service->name});
      user_names.push_back(user.service->name);
    }
    reseed = usage.reseed_action;
    if (auto refusal = database.provider->check_setup(database.section, usage)) {
      return std::unexpected(setup_refusal(name, *refusal, user_names));
    }
  }

  const bool has_schemas = database.provider->facts().default_schema.has_schemas();
  std::vector<tables::SharedServiceView> views;
  for (const DatabaseUser& user : users) {
    views.push_back({.name = user.service->name,
                     .sets = user.service->storage->sets.get(),
                     .tables = user.tables,
                     .server_assigned_keys = &user.service->storage->server_assigned_keys,
                     .facets = &user.service->storage->facets});
  }
  auto layouts = tables::collect_table_layouts(name, has_schemas, views);
  if (!layouts) return std::unexpected(std::move(layouts.error()));

  if (database.section.read_only) {
    std::vector<tables::ReadOnlyServiceView> read_only;
    for (const DatabaseUser& user : users) {
      const config::ServiceSection& section = config.services.at(user.service->name);
      read_only.push_back({.name = user.service->name,
                           .sets = user.service->storage->sets.get(),
                           .seeds_or_reseeds = section.seed ? true : section.reseed_action});
    }
    if (auto refusal = tables::check_read_only_database(name, database.section.setup == config::Setup::recreate, read_only)) {
      return std::unexpected(std::move(*refusal));
    }
  }

  if (auto refusal = database.provider->check_model(database.section, *layouts)) {
    return std::unexpected(tables::qualify_database_message(name, *refusal));
  }

  backend::TableSeed seed;
  tables::SeededTables seeded;
  bool seeded_any = false;
  for (const DatabaseUser& user : users) {
    const auto input = inputs.seeds->find({name, user.service->name});
    if (input == inputs.seeds->end()) continue;
    static const std::vector<catalog::EntitySet> no_sets;
    const auto& sets = user.service->storage->sets ? *user.service->storage->sets : no_sets;
    if (auto converted = tables::convert_service_seed(user.service->name, sets, user.tables, *layouts, has_schemas,
                                                      input->second, seed, seeded);
        !converted) {
      const std::string& path = *config.services.at(user.service->name).seed;
      tables::SeedError& error = converted.error();
      // Content refusals name the set, the row and the property; the file is named in front of them.
      if (error.kind == tables::SeedErrorKind::content) {
        return std::unexpected(fmt::format("services.{}.seed: {}: {}", user.service->name,
                                           resolve_config_path(config.config_dir, path).string(), error.message));
      }
      return std::unexpected(std::move(error.message));
    }
    seeded_any = true;
  }

  DatabaseEntry entry{.name = name,
                      .kind = database.section.kind,
                      .required = database.section.required || inputs.require_databases,
                      .strict_tls = database.section.tls_strict || inputs.require_tls,
                      .settings_text = config::settings_text_without_changes(database.section),
                      .provider = database.provider,
                      .section = database.section,
                      .config_dir = config.config_dir,
                      .effective_schema = database.catalog_namespace,
                      .has_schemas = has_schemas,
                      .table_layouts = std::move(*layouts),
                      .reseed = reseed,
                      .sequence = next_database_sequence(),
                      .state = std::make_shared<DatabaseState>(name)};
  if (seeded_any) entry.seed_rows = std::make_shared<const backend::TableSeed>(std::move(seed));
  entry.state->schema_qualified = has_schemas;
  for (const DatabaseUser& user : users) {
    for (const tables::TableDescription* table : user.tables) {
      auto& names = entry.sets_by_table[backend::TableKey{.schema = has_schemas ? table->schema : std::nullopt,
                                                          .name = table->table}];
      if (std::ranges::find(names, table->entity_set) == names.end()) names.push_back(table->entity_set);
    }
  }
  return std::optional<DatabaseEntry>(std::move(entry));
}

}  // namespace

std::uint64_t next_database_sequence() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::expected<PreparedDatabases, std::string> prepare_databases(const config::Config& config,
                                                                const backend::BackendRegistry& registry) {
  PreparedDatabases prepared;
  for (const auto& [name, section] : config.databases) {
    auto provider = registry.lookup(section.kind);
    if (!provider) return std::unexpected(fmt::format("databases.{}.{}", name, provider.error()));
    if (auto refusal = (*provider)->check_connection_settings(section)) {
      return std::unexpected(fmt::format("databases.{}: {}", name, *refusal));
    }
    if ((section.tls || section.ca_file || section.tls_strict) && !(*provider)->facts().tls) {
      return std::unexpected(fmt::format(
          "databases.{}: `tls`, `ca_file` and `tls_strict` apply only to database providers with TLS support", name));
    }
    PreparedDatabase database{.name = name, .provider = *provider, .section = section};
    // Relative files are the configuration directory's; made absolute once here, every later reader
    // of the section (opening, probes, catalog reads, supervision) finds the same file.
    for (std::optional<std::string>* file :
         {&database.section.ca_file, &database.section.url_file, &database.section.password_file}) {
      if (*file) **file = resolve_config_path(config.config_dir, **file).string();
    }
    database.schema_support = database.provider->facts().default_schema;
    auto url = url_of(config, name, section, database.schema_support);
    if (!url) return std::unexpected(std::move(url.error()));
    auto space = config::resolve_catalog_namespace(name, section,
                                           config::NamespaceFacts{.has_schemas = database.schema_support.has_schemas(),
                                                          .default_schema = database.schema_support.default_schema_name()},
                                           *url);
    if (!space) return std::unexpected(std::move(space.error()));
    database.catalog_namespace = std::move(*space);
    database.type_profile = database.provider->facts().type_profile;
    prepared.emplace(name, std::move(database));
  }
  for (const auto& [name, database] : prepared) {
    if (auto refusal = check_configured_setup(config, database)) return std::unexpected(std::move(*refusal));
  }
  return prepared;
}

std::expected<std::vector<DatabaseEntry>, std::string> build_database_entries(const config::Config& config,
                                                                              std::span<const ServiceEntry> services,
                                                                              const SecondPassInputs& inputs) {
  std::vector<DatabaseEntry> entries;
  for (const auto& [name, database] : *inputs.prepared) {
    auto entry = build_entry(config, services, inputs, database);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (*entry) entries.push_back(std::move(**entry));
  }
  return entries;
}

}  // namespace vorel::server
