#include "build/access_stage.hpp"

#include <memory>


#include <vorel/catalog/service_catalog.hpp>
#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/metadata/access_policy.hpp>
#include <vorel/metadata/access_policy_build.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build.hpp>

namespace vorel::metadata {
namespace {

catalog::RequestCalculations request_calculations_of(const SecurityPolicy& security, const std::string& set) {
  const auto found = security.request_calculations.find(set);
  if (found == security.request_calculations.end()) return {.mode = catalog::RequestCalculations::Mode::disabled};
  if (const auto* roles = std::get_if<RequestCalculationRoles>(&found->second)) {
    catalog::RequestCalculations result{.mode = catalog::RequestCalculations::Mode::roles};
    for (const std::string& role : roles->roles) result.roles.emplace_back(role);
    return result;
  }
  if (std::holds_alternative<RequestCalculationsForReaders>(found->second)) {
    return {.mode = catalog::RequestCalculations::Mode::readers};
  }
  return {.mode = catalog::RequestCalculations::Mode::disabled};
}

// Builds P from the set's merged definition, or the default policy when it has none.
catalog::SetAccessPolicy definition_policy(BuildContext& context, const std::string& name) {
  const auto definition = context.merged_definitions.find(name);
  if (definition == context.merged_definitions.end()) return catalog::SetAccessPolicy{};
  AccessPolicyBuild built = build_access_policy(name, definition->second, context.settings.context_names);
  for (std::string& warning : built.diagnostics) {
    push_model_diagnostic(context.diagnostics, name, std::nullopt, ModelDiagnosticKind::security, std::move(warning));
  }
  return std::move(built.policy);
}

}  // namespace

void apply_access_policies(BuildContext& context, catalog::ServiceCatalog& catalog,
                           std::vector<UndeclaredEntry>& undeclared,
                           std::map<std::pair<std::string, std::string>, catalog::FieldAccess>& stream_field_rules) {
  const SecurityPolicy& security = context.settings.security;
  std::vector<std::string> names;
  for (const catalog::EntitySet& set : catalog.sets()) {
    if (!set.policy_exempt) names.emplace_back(set.name.view());
  }
  for (const std::string& name : names) {
    auto policy = std::make_shared<catalog::SetAccessPolicy>(definition_policy(context, name));
    if (const auto access = security.access.find(name); access != security.access.end()) {
      merge_set_access(*policy, access->second);
    }
    if (const auto inserts = security.script_inserts.find(name); inserts != security.script_inserts.end()) {
      if (inserts->second.insert) policy->undeclared.erase(catalog::AccessOperation::insert);
      policy->script_inserts = catalog_script_inserts(inserts->second);
    }
    policy->always_enforced = context.settings.always_enforced.contains(name);
    for (const catalog::AccessOperation kind : policy->undeclared) {
      undeclared.push_back({.set = name, .entry = std::string(access_kind_name(kind))});
    }
    if (security.undeclared == UndeclaredAccess::open) policy->undeclared.clear();
    for (const StreamDeclaration& stream : context.settings.stream_declarations) {
      if (stream.set != name || !stream.stream_field) continue;
      const auto rule = policy->fields.find(*stream.stream_field);
      if (rule == policy->fields.end()) continue;
      stream_field_rules.insert_or_assign({name, *stream.stream_field}, std::move(rule->second));
      policy->fields.erase(rule);
    }
    if (catalog::EntitySet* set = catalog.find_set_mut(name)) {
      set->request_calculations = request_calculations_of(security, name);
      for (catalog::SetOperationGrant& operation : set->operation_grants) {
        if (!operation.governed_part) continue;
        const std::string operation_name(operation.name.view());
        if (const auto grant = security.operations.find({name, operation_name}); grant != security.operations.end()) {
          operation.grants.push_back(catalog_requirement(grant->second));
        }
        if (!operation.grants.empty()) continue;
        undeclared.push_back({.set = name, .entry = operation_name, .is_operation = true});
        if (security.undeclared == UndeclaredAccess::open) operation.grants.push_back({});
      }
    }
    catalog = std::move(catalog).with_access_policy(ir::SharedText(name), std::move(policy));
  }
}

void drop_exempt_undeclared(const catalog::ServiceCatalog& catalog, std::vector<UndeclaredEntry>& undeclared) {
  std::erase_if(undeclared, [&](const UndeclaredEntry& entry) {
    const catalog::EntitySet* set = catalog::find_entity_set_by_name(catalog.sets(), entry.set);
    return set != nullptr && set->policy_exempt;
  });
}

}  // namespace vorel::metadata
