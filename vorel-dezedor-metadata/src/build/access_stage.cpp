#include "build/access_stage.hpp"

#include <array>
#include <memory>

#include <fmt/format.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/access_policy.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::array<std::string_view, 9> source_access_attributes = {
    "ownerIdField",   "guestUserId",           "ownerIdNullAccess", "ownerIdNullRole", "creatorOverrides",
    "requiresAuthentication", "requiresRole", "requires",          "requiresWhen"};
constexpr std::array<std::string_view, 4> field_access_attributes = {"view", "edit", "init", "update"};
constexpr std::array<std::string_view, 4> binding_access_attributes = {"requiresAuthentication", "requiresRole",
                                                                       "requires", "requiresWhen"};

// The first access attribute a definition declares, at any level, or nothing.
std::optional<std::string> declared_access_attribute(const Json& definition) {
  for (const std::string_view key : source_access_attributes) {
    if (definition.find(key) != nullptr) return std::string(key);
  }
  if (const Json* fields = definition.find("fields"); fields != nullptr && fields->is_array()) {
    for (const Json& field : *fields->if_array()) {
      for (const std::string_view key : field_access_attributes) {
        if (field.is_object() && field.find(key) != nullptr) return fmt::format("fields.{}", key);
      }
    }
  }
  if (const Json* bindings = definition.find("operationBindings"); bindings != nullptr && bindings->is_array()) {
    for (const Json& binding : *bindings->if_array()) {
      for (const std::string_view key : binding_access_attributes) {
        if (binding.is_object() && binding.find(key) != nullptr) return fmt::format("operationBindings.{}", key);
      }
    }
  }
  return std::nullopt;
}

catalog::RoleRequirement catalog_requirement(const RoleRequirement& requirement) {
  catalog::RoleRequirement result{.never = requirement.never, .authenticated = requirement.authenticated};
  for (const std::string& role : requirement.roles) result.roles.emplace_back(role);
  return result;
}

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

// Builds P from the definition; without the definition access builder a definition that declares
// access of its own refuses every kind, rather than being served without what it asks for.
SetAccessPolicy definition_policy(BuildContext& context, const ModelBuildHooks& hooks, const std::string& name,
                                  bool& refuses_all) {
  const auto definition = context.merged_definitions.find(name);
  if (definition == context.merged_definitions.end()) return SetAccessPolicy{};
  if (hooks.build_access_policy) {
    auto [policy, warnings] = hooks.build_access_policy(name, definition->second, context.settings);
    for (std::string& warning : warnings) {
      push_model_diagnostic(context.diagnostics, name, std::nullopt, ModelDiagnosticKind::security, std::move(warning));
    }
    return std::move(policy);
  }
  if (const auto attribute = declared_access_attribute(definition->second)) {
    refuses_all = true;
    push_model_diagnostic(context.diagnostics, name, std::nullopt, ModelDiagnosticKind::security,
                          fmt::format("{} is not applied by this server yet; the set refuses every read and write "
                                      "until the definition's access rules can be enforced",
                                      *attribute));
  }
  return SetAccessPolicy{};
}

}  // namespace

void apply_access_policies(BuildContext& context, const ModelBuildHooks& hooks, catalog::ServiceCatalog& catalog,
                           std::vector<UndeclaredEntry>& undeclared,
                           std::map<std::pair<std::string, std::string>, FieldAccessRule>& stream_field_rules) {
  const SecurityPolicy& security = context.settings.security;
  std::vector<std::string> names;
  for (const catalog::EntitySet& set : catalog.sets()) {
    if (!set.policy_exempt) names.emplace_back(set.name.view());
  }
  for (const std::string& name : names) {
    bool refuses_all = false;
    auto policy = std::make_shared<SetAccessPolicy>(definition_policy(context, hooks, name, refuses_all));
    if (const auto access = security.access.find(name); access != security.access.end()) {
      merge_set_access(*policy, access->second);
    }
    if (const auto inserts = security.script_inserts.find(name); inserts != security.script_inserts.end()) {
      if (inserts->second.insert) policy->undeclared.erase(AccessKind::insert);
      policy->script_inserts = inserts->second;
    }
    policy->always_enforced = context.settings.always_enforced.contains(name);
    for (const AccessKind kind : policy->undeclared) {
      undeclared.push_back({.set = name, .entry = std::string(access_kind_name(kind))});
    }
    if (refuses_all) {
      for (const AccessKind kind : {AccessKind::read, AccessKind::insert, AccessKind::update, AccessKind::remove}) {
        policy->requirements.insert_or_assign(kind, RoleRequirement{.never = true});
      }
    } else if (security.undeclared == UndeclaredAccess::open) {
      policy->undeclared.clear();
    }
    for (const StreamDeclaration& stream : context.settings.stream_declarations) {
      if (stream.set != name || !stream.stream_field) continue;
      const auto rule = policy->field_rules.find(*stream.stream_field);
      if (rule == policy->field_rules.end()) continue;
      stream_field_rules.insert_or_assign({name, *stream.stream_field}, rule->second);
      policy->field_rules.erase(rule);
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
