#pragma once
// Refuses a service in which callers who see only part of an entity set would choose the keys of
// the rows they create there: a taken key would show them that a row they cannot read exists.
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vorel/catalog/fwd.hpp>
#include <vorel/definitions/definition.hpp>

#include "service_build/build_security_policy.hpp"

namespace vorel::server::service_build {

/// (set name, property name) of the properties a generator fills on insert.
using GeneratedProperties = std::set<std::pair<std::string, std::string>>;

/// Returns every field the store gives a value on insert (a `sequence`, or an integer primary key
/// with `canSave: false`), keyed by DataSource id.
[[nodiscard]] GeneratedProperties generated_properties(std::span<const definitions::DataSourceDefinition> definitions);

/// What the rules of a set add to its access record for this check.
struct SetRuleKinds {
  bool limits_reads = false;  // a rule limits which rows a caller reads
  bool exempt = false;        // a rule exempts the set from the check
  // Who may create through a named binding of the set, besides its insert requirement.
  std::vector<metadata::RoleRequirement> create_grants;
};

struct CallerKeyAccess {
  const metadata::SecurityPolicy* policy = nullptr;  // none: the service has no access records
  const std::map<std::string, SetRuleKinds>* rule_kinds = nullptr;
};

/// Checks `caller_keys` names and every set whose partial readers would choose key parts;
/// returns the refusal, or nothing.
[[nodiscard]] std::optional<std::string> check_caller_keys(const std::vector<std::string>& caller_keys,
                                                           std::span<const catalog::EntitySet> sets,
                                                           const GeneratedProperties& generated,
                                                           const CallerKeyAccess& access);

}  // namespace vorel::server::service_build
