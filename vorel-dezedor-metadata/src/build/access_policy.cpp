#include <vorel/metadata/access_policy.hpp>

#include <algorithm>

#include "build/publication_stages.hpp"

namespace vorel::metadata {

std::string_view access_kind_name(AccessKind kind) noexcept {
  switch (kind) {
    case AccessKind::read:
      return "read";
    case AccessKind::insert:
      return "insert";
    case AccessKind::update:
      return "update";
    case AccessKind::remove:
      return "delete";
  }
  return "read";
}

bool SetAccessPolicy::is_unrestricted() const {
  const auto open = [](const RoleRequirement& r) { return r.roles.empty() && !r.never && !r.authenticated; };
  return undeclared.empty() && !always_enforced && owners.empty() && field_rules.empty() && operation_grants.empty() &&
         !script_inserts.has_value() &&
         std::all_of(requirements.begin(), requirements.end(), [&](const auto& entry) { return open(entry.second); });
}

void merge_set_access(SetAccessPolicy& policy, const SetAccess& access) {
  const std::pair<AccessKind, const std::optional<RoleRequirement>*> kinds[] = {
      {AccessKind::read, &access.read},
      {AccessKind::insert, &access.insert},
      {AccessKind::update, &access.update},
      {AccessKind::remove, &access.delete_requirement},
  };
  for (const auto& [kind, requirement] : kinds) {
    if (!requirement->has_value()) continue;
    policy.undeclared.erase(kind);
    policy.requirements.insert_or_assign(kind, **requirement);
  }
  if (access.owner) policy.owners.push_back({access.owner->property, access.owner->issuer_property});
}

const SetAccessPolicy* restricting_policy(const catalog::ServiceCatalog& catalog, std::string_view set) {
  const catalog::AccessPolicyRef policy = catalog.access_policy_of(set);
  return dynamic_cast<const SetAccessPolicy*>(policy.get());
}

bool refuses_everyone(const SetAccessPolicy* policy, AccessKind kind) {
  if (policy == nullptr) return false;
  const auto requirement = policy->requirements.find(kind);
  return requirement != policy->requirements.end() && requirement->second.never;
}

}  // namespace vorel::metadata
