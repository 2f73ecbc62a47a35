#include "service_build/catalog_policies.hpp"

#include <algorithm>
#include <optional>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/catalog/set_access_policy.hpp>

namespace vorel::server::service_build {
namespace {

metadata::RoleRequirement role_requirement(const catalog::RoleRequirement& roles) {
  metadata::RoleRequirement converted{.never = roles.never, .authenticated = roles.authenticated};
  for (const ir::SharedText& role : roles.roles) converted.roles.emplace_back(role.view());
  return converted;
}

std::optional<metadata::RoleRequirement> declared_requirement(const catalog::SetAccessPolicy& policy,
                                                           catalog::AccessOperation kind) {
  if (policy.undeclared.contains(kind)) return std::nullopt;
  return role_requirement(policy.roles_of(kind));
}

const catalog::SetAccessPolicy* set_policy(const catalog::AccessPolicyRef& policy) {
  return dynamic_cast<const catalog::SetAccessPolicy*>(policy.get());
}

}  // namespace

service_build::AccessPolicyViews catalog_policy_views(const catalog::ServiceCatalog& catalog) {
  service_build::AccessPolicyViews views;
  for (const auto& [name, policy] : catalog.access_policies) {
    const catalog::SetAccessPolicy* built = set_policy(policy);
    if (built == nullptr) continue;
    service_build::AccessPolicyView view{.unrestricted = built->is_unrestricted(), .read = role_requirement(built->read)};
    for (const catalog::OwnerRule& owner : built->owner_rules) {
      view.owners.push_back({.property = std::string(owner.owner_property.view()),
                             .issuer_property = owner.issuer_property
                                                    ? std::optional<std::string>(owner.issuer_property->view())
                                                    : std::nullopt});
    }
    for (const auto& [field, access] : built->fields) {
      // A field checked only on insert or update reads like the set.
      if (catalog::is_empty_requirement(access.read_roles) && !access.read_requirement) continue;
      view.field_rules.insert_or_assign(
          field, service_build::FieldReadRule{.read = role_requirement(access.read_roles),
                                      .further_restriction = access.read_requirement.has_value()});
    }
    views.emplace_back(std::string(name.view()), std::move(view));
  }
  return views;
}

BuiltAccessRecords built_access_records(const catalog::ServiceCatalog& catalog, config::UndeclaredAccess undeclared) {
  BuiltAccessRecords records;
  records.policy.undeclared = undeclared;
  for (const auto& [name_text, policy] : catalog.access_policies) {
    const catalog::SetAccessPolicy* built = set_policy(policy);
    if (built == nullptr || built->is_unrestricted()) continue;
    const std::string name(name_text.view());
    metadata::SetAccess access{.read = declared_requirement(*built, catalog::AccessOperation::read),
                            .insert = declared_requirement(*built, catalog::AccessOperation::insert),
                            .update = declared_requirement(*built, catalog::AccessOperation::update),
                            .delete_requirement = declared_requirement(*built, catalog::AccessOperation::delete_)};
    if (!built->owner_rules.empty()) {
      // An owner rule without an issuer is the one the ownership check must see.
      const auto without_issuer = std::ranges::find_if(
          built->owner_rules, [](const catalog::OwnerRule& rule) { return !rule.issuer_property.has_value(); });
      const catalog::OwnerRule& owner =
          without_issuer != built->owner_rules.end() ? *without_issuer : built->owner_rules.front();
      access.owner = metadata::SetOwner{.property = std::string(owner.owner_property.view()),
                                     .issuer_property = owner.issuer_property
                                                            ? std::optional<std::string>(owner.issuer_property->view())
                                                            : std::nullopt};
    }
    records.policy.access.insert_or_assign(name, std::move(access));
    for (const catalog::BindingGrant& grant : built->binding_grants) {
      records.policy.operations.insert_or_assign({name, std::string(grant.operation_id.view())},
                                                 role_requirement(grant.roles));
      if (grant.operation == catalog::AccessOperation::insert) {
        records.rule_kinds[name].create_grants.push_back(role_requirement(grant.roles));
      }
    }
    if (built->script_inserts) {
      metadata::ScriptInsertPolicy inserts;
      if (built->script_inserts->insert) inserts.insert = role_requirement(*built->script_inserts->insert);
      for (const auto& [source, grant] : built->script_inserts->grants) {
        inserts.grants.emplace(source, role_requirement(grant));
      }
      records.policy.script_inserts.insert_or_assign(name, std::move(inserts));
    }
    // A row condition on reads shows each caller only part of the set, whatever the roles say.
    const bool read_condition = std::ranges::any_of(built->requirements, [](const auto& requirement) {
      return requirement.first == catalog::AccessOperation::read;
    });
    if (read_condition) records.rule_kinds[name].limits_reads = true;
  }
  return records;
}

}  // namespace vorel::server::service_build
