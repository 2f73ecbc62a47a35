#include <vorel/metadata/access_policy.hpp>

#include <utility>

#include "build/publication_stages.hpp"

namespace vorel::metadata {

std::string_view access_kind_name(catalog::AccessOperation kind) noexcept {
  switch (kind) {
    case catalog::AccessOperation::read:
      return "read";
    case catalog::AccessOperation::insert:
      return "insert";
    case catalog::AccessOperation::update:
      return "update";
    case catalog::AccessOperation::delete_:
      return "delete";
  }
  return "read";
}

catalog::RoleRequirement catalog_requirement(const RoleRequirement& requirement) {
  catalog::RoleRequirement result{.never = requirement.never, .authenticated = requirement.authenticated};
  for (const std::string& role : requirement.roles) result.roles.emplace_back(role);
  return result;
}

catalog::ScriptInsertPolicy catalog_script_inserts(const ScriptInsertPolicy& policy) {
  catalog::ScriptInsertPolicy result;
  if (policy.insert) result.insert = catalog_requirement(*policy.insert);
  for (const auto& [source, grant] : policy.grants) result.grants.emplace(source, catalog_requirement(grant));
  return result;
}

void merge_set_access(catalog::SetAccessPolicy& policy, const SetAccess& access) {
  const std::pair<catalog::AccessOperation, const std::optional<RoleRequirement>*> kinds[] = {
      {catalog::AccessOperation::read, &access.read},
      {catalog::AccessOperation::insert, &access.insert},
      {catalog::AccessOperation::update, &access.update},
      {catalog::AccessOperation::delete_, &access.delete_requirement},
  };
  for (const auto& [kind, requirement] : kinds) {
    if (!requirement->has_value()) continue;
    policy.undeclared.erase(kind);
    catalog::RoleRequirement& installed = policy.roles_of(kind);
    const bool denied = installed.never;
    installed = catalog_requirement(**requirement);
    installed.never = installed.never || denied;
  }
  if (access.owner) {
    catalog::OwnerRule owner;
    owner.owner_property = ir::SharedText(access.owner->property);
    if (access.owner->issuer_property) owner.issuer_property = ir::SharedText(*access.owner->issuer_property);
    policy.owner_rules.push_back(std::move(owner));
  }
}

const catalog::SetAccessPolicy* restricting_policy(const catalog::ServiceCatalog& catalog, std::string_view set) {
  const catalog::AccessPolicyRef policy = catalog.access_policy_of(set);
  return dynamic_cast<const catalog::SetAccessPolicy*>(policy.get());
}

bool refuses_everyone(const catalog::SetAccessPolicy* policy, catalog::AccessOperation kind) {
  return policy != nullptr && policy->roles_of(kind).never;
}

}  // namespace vorel::metadata
