#pragma once
// The runtime form of a service's `security` section: who may read, write and run what, per
// set, and what happens to an access kind no rule declares. The service build makes it from the
// configuration; the model build turns it into each set's access policy.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/config/security_choices.hpp>

namespace vorel::metadata {

// The configuration's words for these two choices are the model's too.
using config::RequestCalculationPolicy;
using config::RequestCalculationRoles;
using config::RequestCalculationsDisabled;
using config::RequestCalculationsForReaders;
using config::UndeclaredAccess;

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

}  // namespace vorel::metadata
