#pragma once
// The runtime form of a service's `security` section: who may read, write and run what, per set.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/service_section.hpp"

namespace vorel::server::model {

struct RoleRequirement {
  std::vector<std::string> roles;  // in the configured order
  bool never = false;
  bool authenticated = false;
  friend bool operator==(const RoleRequirement&, const RoleRequirement&) = default;
};

struct SetOwner {
  std::string property;
  std::optional<std::string> issuer_property;
  friend bool operator==(const SetOwner&, const SetOwner&) = default;
};

struct SetAccess {
  std::optional<RoleRequirement> read;
  std::optional<RoleRequirement> insert;
  std::optional<RoleRequirement> update;
  std::optional<RoleRequirement> delete_requirement;
  std::optional<SetOwner> owner;
};

struct ScriptInsertPolicy {
  std::optional<RoleRequirement> insert;          // the set's own insert requirement
  std::map<std::string, RoleRequirement> grants;  // by virtual source name
};

struct SecurityPolicy {
  std::map<std::string, RequestCalculationPolicy> request_calculations;
  std::map<std::string, SetAccess> access;
  std::map<std::pair<std::string, std::string>, RoleRequirement> operations;  // (set, operation)
  std::map<std::string, ScriptInsertPolicy> script_inserts;  // only sets with script inserts
  UndeclaredAccess undeclared = UndeclaredAccess::closed;
};

/// Returns the requirement of a `Roles` setting; a non-empty role list implies authentication.
[[nodiscard]] RoleRequirement role_requirement_from_roles(const AccessGrant& roles);

/// Builds the policy: `write` stands in for an absent `insert`, `update` or `delete`, never for
/// `read`; a set with script inserts keeps its insert requirement in `script_inserts`. Fails
/// with "security.<set>.scriptInserts repeats virtual add source `<source>`".
[[nodiscard]] std::expected<SecurityPolicy, std::string> build_security_policy(const SecuritySection& security);

}  // namespace vorel::server::model
