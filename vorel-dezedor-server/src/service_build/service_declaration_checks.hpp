#pragma once
// The checks a service's declarations pass once its model is built, in the order the
// application build runs them; the first refusal names the service.
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <vorel/catalog/fwd.hpp>
#include <vorel/config/config.hpp>
#include <vorel/config/virtual_source_capabilities.hpp>
#include <vorel/definitions/definition.hpp>

#include "service_build/build_security_policy.hpp"
#include "service_build/caller_keys_check.hpp"
#include "service_build/datasource_script_checks.hpp"
#include "service_build/etag_settings_check.hpp"

namespace vorel::server::service_build {

struct ServiceDeclarationInputs {
  std::string_view service;
  const config::ServiceSection* section = nullptr;
  bool named_issuers = false;  // `auth.issuers` names at least one issuer
  std::span<const catalog::EntitySet> sets;
  std::span<const definitions::DataSourceDefinition> definitions;
  const std::map<std::string, std::string>* set_databases = nullptr;  // stored DataSource -> database
  const std::set<std::string>* record_id_databases = nullptr;  // see `record_id_databases`
  const metadata::SecurityPolicy* policy = nullptr;
  // The built access records of the sets, joining the definitions with `security`, for the
  // caller-chosen keys and ownership checks; `policy` when absent.
  const metadata::SecurityPolicy* built_policy = nullptr;
  const std::map<std::string, config::VirtualSourceRoles>* virtual_roles = nullptr;
  EtagCheckInputs etag;
  const std::map<std::string, SetRuleKinds>* rule_kinds = nullptr;
  const RegisteredActionNames* registered_actions = nullptr;
};

/// Runs, in order: generated record ids, script-insert sources, entity tags, security targets,
/// caller-chosen keys, change-tracking opt-outs, ownership under named issuers, DataSource
/// scripts and handlers. The refusal reads "services.<name>: ..." (or "services.<name>.<rest>").
[[nodiscard]] std::expected<void, std::string> check_service_declarations(const ServiceDeclarationInputs& inputs);

}  // namespace vorel::server::service_build
