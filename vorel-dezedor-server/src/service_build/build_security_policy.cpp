#include "service_build/build_security_policy.hpp"

#include <fmt/format.h>

namespace vorel::server::service_build {
namespace {

std::optional<metadata::RoleRequirement> first_given(const std::optional<config::AccessGrant>& preferred,
                                           const std::optional<config::AccessGrant>& fallback) {
  if (preferred) return role_requirement_from_roles(*preferred);
  if (fallback) return role_requirement_from_roles(*fallback);
  return std::nullopt;
}

}  // namespace

metadata::RoleRequirement role_requirement_from_roles(const config::AccessGrant& roles) {
  return metadata::RoleRequirement{
      .roles = roles.roles,
      .never = roles.never,
      .authenticated = roles.authenticated || !roles.roles.empty(),
  };
}

std::expected<metadata::SecurityPolicy, std::string> build_security_policy(const config::SecuritySection& security) {
  metadata::SecurityPolicy policy;
  for (const auto& [set_name, set] : security.sets) {
    policy.request_calculations.emplace(set_name, set.request_calculations);
    std::optional<metadata::RoleRequirement> insert = first_given(set.insert, set.write);

    if (!set.script_inserts.empty()) {
      metadata::ScriptInsertPolicy script_policy;
      for (const config::ScriptInsertGrant& grant : set.script_inserts) {
        const auto [entry, added] =
            script_policy.grants.emplace(grant.from.set, role_requirement_from_roles(grant.requires_grant));
        if (!added) {
          return std::unexpected(
              fmt::format("security.{}.scriptInserts repeats virtual add source `{}`", set_name, grant.from.set));
        }
      }
      script_policy.insert = std::move(insert);
      insert.reset();
      policy.script_inserts.emplace(set_name, std::move(script_policy));
    }

    metadata::SetAccess access;
    access.read = set.read ? std::optional(role_requirement_from_roles(*set.read)) : std::nullopt;
    access.insert = std::move(insert);
    access.update = first_given(set.update, set.write);
    access.delete_requirement = first_given(set.delete_grant, set.write);
    if (set.owner) access.owner = metadata::SetOwner{*set.owner, set.owner_issuer};
    policy.access.emplace(set_name, std::move(access));

    for (const auto& [operation, roles] : set.operations) {
      policy.operations.emplace(std::pair(set_name, operation), role_requirement_from_roles(roles));
    }
  }
  policy.undeclared = security.default_access;
  return policy;
}

}  // namespace vorel::server::service_build
