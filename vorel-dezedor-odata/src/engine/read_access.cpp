#include <vorel/odata/read_access.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/ir/plan.hpp>

namespace vorel::odata {
namespace {

bool meets(const catalog::RoleRequirement& requirement, const std::optional<Caller>& caller) {
  if (requirement.never) return false;
  const bool signed_in = caller && caller->user_id;
  if (requirement.authenticated && !signed_in) return false;
  if (requirement.roles.empty()) return true;
  if (!caller) return false;
  return std::any_of(requirement.roles.begin(), requirement.roles.end(), [&](const ir::SharedText& role) {
    return std::find(caller->roles.begin(), caller->roles.end(), role.view()) != caller->roles.end();
  });
}

ODataError may_not_read(std::string_view set) {
  return ODataError(403, "Forbidden", fmt::format("the caller may not read `{}`", set));
}

}  // namespace

Result<void> CatalogReadAccess::authorize_set_read(std::string_view set) const {
  const auto policy = catalog_.access_policy_of(set);
  if (!policy) return {};
  const auto* rules = dynamic_cast<const catalog::SetAccessPolicy*>(policy.get());
  // A policy of another kind is refused where the rows are lowered.
  if (rules == nullptr) return {};
  if (rules->undeclared.contains(catalog::AccessOperation::read) || !meets(rules->read, caller_)) {
    return std::unexpected(may_not_read(set));
  }
  return {};
}

Result<bool> CatalogReadAccess::field_restricted(std::string_view set, std::string_view field) const {
  const auto policy = catalog_.access_policy_of(set);
  const auto* rules = dynamic_cast<const catalog::SetAccessPolicy*>(policy.get());
  if (rules == nullptr) return false;
  const auto found = rules->fields.find(field);
  if (found == rules->fields.end()) return false;
  // A read condition is a row-level rewrite this server does not make: the field stays hidden.
  if (found->second.read_requirement) return true;
  return !meets(found->second.read_roles, caller_);
}

Result<void> authorize_plan_reads(const catalog::ServiceCatalog& catalog, const CalculationAccess& access,
                                  const ir::Plan& plan, ir::PlanId root) {
  for (const ir::PlanId id : plan.subtree_ids(root)) {
    const auto* scan = plan.node(id).get_if<ir::ScanNode>();
    if (scan == nullptr) continue;
    for (const auto& set : catalog.sets()) {
      if (set.name != scan->source.set || set.database != scan->source.database) continue;
      if (auto allowed = access.authorize_set_read(set.name.view()); !allowed) return allowed;
    }
  }
  return {};
}

}  // namespace vorel::odata
