#include "service_build/prepared_service.hpp"

#include <system_error>

#include <fmt/format.h>

#include <vorel/config/definition_discovery.hpp>
#include <vorel/definitions/load_definitions.hpp>

#include "config_files/json_files.hpp"
#include "service_build/context_declaration.hpp"
#include "service_build/definition_queries.hpp"
#include "service_build/build_security_policy.hpp"
#include "service_build/service_rules.hpp"
#include "service_build/datasource_databases.hpp"
#include "service_build/service_addresses.hpp"

namespace vorel::server::service_build {
namespace {

std::string_view rule_kind_name(config::KindEntry::Kind kind) {
  switch (kind) {
    case config::KindEntry::Kind::visible_when: return "VisibleWhen";
    case config::KindEntry::Kind::viewable_when: return "ViewableWhen";
    case config::KindEntry::Kind::read_only_when: return "ReadOnlyWhen";
    case config::KindEntry::Kind::required_when: return "RequiredWhen";
    case config::KindEntry::Kind::constraint: return "Constraint";
    case config::KindEntry::Kind::apply_when: return "ApplyWhen";
    case config::KindEntry::Kind::requires_when: return "RequiresWhen";
  }
  return "Constraint";
}

std::set<std::string> name_set(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// The settings of the model build that come from the configuration alone.
std::expected<void, std::string> fill_model_settings(const config::Config& config, PreparedService& prepared) {
  metadata::ServiceSettings& settings = prepared.settings;
  const config::ServiceSection& section = prepared.section;
  settings.namespace_name = section.namespace_name;
  settings.own_vocabulary_uri = vocabulary_url(prepared.public_url);
  if (prepared.database && config.databases.contains(*prepared.database)) {
    settings.default_text = ir::SharedText(*prepared.database);
  }
  settings.etag_opt_out = name_set(section.etag_opt_out);
  settings.updates_without_read = name_set(section.updates_without_read);
  settings.caller_keys = name_set(section.caller_keys);
  settings.deletes_without_read = name_set(section.deletes_without_read);
  for (const config::RuleEntry& rule : prepared.rules) {
    settings.rule_entries.push_back({.id = rule.id, .entity = rule.entity, .kind = std::string(rule_kind_name(rule.kind.kind))});
  }
  for (const auto& entry : section.context.values) settings.context_names.push_back(entry.first);
  auto context = service_build::build_context_declaration(section.context);
  if (!context) return std::unexpected(std::move(context.error()));
  for (const service_build::ContextValueDeclaration& value : context->values) {
    settings.extensions.context_values.push_back(
        {.name = value.name, .type = value.type, .required = value.required, .authorised = value.authorise.has_value()});
  }
  if (context->user_source) settings.extensions.user_source = context->user_source->set;
  auto policy = service_build::build_security_policy(section.security);
  if (!policy) return std::unexpected(std::move(policy.error()));
  settings.security = std::move(*policy);
  return {};
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, config::ServiceSettingRefusal> service_definition_files(
    const config::ServiceSection& section, const std::filesystem::path& config_dir) {
  std::vector<std::filesystem::path> files;
  for (const std::string& entry : section.datasources) {
    const std::filesystem::path path = resolve_config_path(config_dir, entry);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      auto found = config::discover_definition_files(path);
      if (!found) return std::unexpected(config::ServiceSettingRefusal{"datasources", std::move(found.error())});
      files.insert(files.end(), found->begin(), found->end());
    } else if (std::filesystem::is_regular_file(path, error)) {
      files.push_back(path);
    } else {
      return std::unexpected(
          config::ServiceSettingRefusal{"datasources", fmt::format("{}: no such file or directory", path.string())});
    }
  }
  return files;
}

std::expected<std::unique_ptr<PreparedService>, config::ServiceSettingRefusal> prepare_service(
    const config::Config& config, const std::string& name, const SocketAddress& listen_address) {
  // Failures of the steps that name no setting concern the service as a whole.
  const auto whole = [](std::string message) { return std::unexpected(config::ServiceSettingRefusal{{}, std::move(message)}); };
  auto prepared = std::make_unique<PreparedService>();
  prepared->name = name;
  prepared->section = config.services.at(name);
  const config::ServiceSection& section = prepared->section;
  prepared->database = service_database_name(section, config.databases);
  if (section.datasources.empty()) {
    return std::unexpected(config::ServiceSettingRefusal{"datasources", "name at least one file or directory"});
  }
  if (section.reseed_action) {
    return std::unexpected(config::ServiceSettingRefusal{
        "reseed_action", "this build does not serve it (built without the `reseed-action` feature)"});
  }
  prepared->public_url = service_public_url(section, listen_address);

  auto files = service_definition_files(section, config.config_dir);
  if (!files) return std::unexpected(std::move(files.error()));
  auto loaded = definitions::load_service_definitions(*files);
  if (!loaded) return whole(std::move(loaded.error()));
  prepared->loaded = std::move(*loaded);
  for (const definitions::DataSourceDefinition& definition : prepared->loaded.definitions) {
    prepared->definitions.push_back(definition.object);
  }

  auto databases = datasource_databases(prepared->loaded.definitions, prepared->database, config.databases);
  if (!databases) return whole(std::move(databases.error()));
  prepared->datasource_databases = std::move(*databases);

  if (auto guarded = service_build::guarded_definitions(prepared->loaded.definitions); !guarded) {
    return whole(std::move(guarded.error()));
  }
  auto rules = service_build::load_service_rules(config.config_dir, section.rules);
  if (!rules) return std::unexpected(std::move(rules.error()));
  prepared->rules = std::move(*rules);
  if (auto filled = fill_model_settings(config, *prepared); !filled) return whole(std::move(filled.error()));
  return prepared;
}

}  // namespace vorel::server::service_build
