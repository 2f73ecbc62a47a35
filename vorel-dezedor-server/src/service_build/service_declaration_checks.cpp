#include "service_build/service_declaration_checks.hpp"

#include <functional>
#include <optional>
#include <vector>

#include <vorel/config/config_checks.hpp>

#include "service_build/model_settings_checks.hpp"
#include "service_build/security_targets_check.hpp"
#include "service_build/virtual_source_names.hpp"

namespace vorel::server::service_build {

std::expected<void, std::string> check_service_declarations(const ServiceDeclarationInputs& inputs) {
  static const config::ServiceSection no_section;
  static const std::map<std::string, std::string> no_placements;
  static const std::set<std::string> no_databases;
  static const metadata::SecurityPolicy no_policy;
  static const std::map<std::string, config::VirtualSourceRoles> no_roles;
  static const RegisteredActionNames no_actions;
  const config::ServiceSection& section = inputs.section ? *inputs.section : no_section;
  const auto& set_databases = inputs.set_databases ? *inputs.set_databases : no_placements;
  const auto& policy = inputs.policy ? *inputs.policy : no_policy;
  const metadata::SecurityPolicy& built_policy = inputs.built_policy ? *inputs.built_policy : policy;

  std::set<std::string> virtual_sources;
  for (const auto& entry : virtual_backend_names(inputs.definitions)) virtual_sources.insert(entry.first);

  const std::vector<std::function<std::optional<std::string>()>> checks = {
      [&] {
        return check_generated_record_ids(inputs.sets, set_databases, virtual_sources,
                                          inputs.record_id_databases ? *inputs.record_id_databases : no_databases);
      },
      [&] {
        return check_script_insert_sources(policy, inputs.sets, set_databases,
                                           inputs.virtual_roles ? *inputs.virtual_roles : no_roles);
      },
      [&] { return check_etag_settings(inputs.sets, inputs.definitions, inputs.etag); },
      [&] { return check_security_targets(section.security, inputs.sets); },
      [&] {
        return check_caller_keys(section.caller_keys, inputs.sets, generated_properties(inputs.definitions),
                                 {.policy = &built_policy,
                                  .rule_kinds = inputs.rule_kinds});
      },
      [&] { return check_change_tracking_opt_out(section.change_tracking_opt_out, inputs.sets); },
      [&] { return check_ownership_issuers(built_policy, inputs.sets, inputs.named_issuers); },
      [&]() -> std::optional<std::string> {
        auto checked = check_datasource_scripts(inputs.definitions,
                                                inputs.registered_actions ? *inputs.registered_actions : no_actions);
        if (checked) return std::nullopt;
        return std::move(checked.error());
      },
  };
  for (const auto& check : checks) {
    if (auto refusal = check()) return std::unexpected(config::qualify_service_message(inputs.service, *refusal));
  }
  return {};
}

}  // namespace vorel::server::service_build
