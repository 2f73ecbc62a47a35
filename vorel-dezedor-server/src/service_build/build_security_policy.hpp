#pragma once
// Turns a service's `security` section into the model's access policy: who may read, write and
// run what, per set.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vorel/config/service_section.hpp>
#include <vorel/metadata/security_policy.hpp>

namespace vorel::server::service_build {

/// Returns the requirement of a `Roles` setting; a non-empty role list implies authentication.
[[nodiscard]] metadata::RoleRequirement role_requirement_from_roles(const config::AccessGrant& roles);

/// Builds the policy: `write` stands in for an absent `insert`, `update` or `delete`, never for
/// `read`; a set with script inserts keeps its insert requirement in `script_inserts`. Fails
/// with "security.<set>.scriptInserts repeats virtual add source `<source>`".
[[nodiscard]] std::expected<metadata::SecurityPolicy, std::string> build_security_policy(const config::SecuritySection& security);

}  // namespace vorel::server::service_build
