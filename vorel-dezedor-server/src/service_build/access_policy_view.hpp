#pragma once
// The parts of a set's built access policy that the checks after the model build read: whether
// it restricts anything, its owners, and who may read the set and each of its fields.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service_build/build_security_policy.hpp"

namespace vorel::server::service_build {

struct PolicyOwner {
  std::string property;
  std::optional<std::string> issuer_property;
};

/// A field's own read access inside a set's policy.
struct FieldReadRule {
  metadata::RoleRequirement read;
  bool further_restriction = false;  // the field carries a restriction of its own besides the grant
};

struct AccessPolicyView {
  bool unrestricted = true;
  metadata::RoleRequirement read;  // the set's read grant
  std::vector<PolicyOwner> owners;
  std::map<std::string, FieldReadRule> field_rules;
};

/// The policies of a service, one per set name; the first entry of a name counts.
using AccessPolicyViews = std::vector<std::pair<std::string, AccessPolicyView>>;

/// Returns the first policy of the set that restricts something, or nullptr.
[[nodiscard]] inline const AccessPolicyView* find_restricting_policy(const AccessPolicyViews& policies,
                                                                     std::string_view set) {
  for (const auto& [name, policy] : policies) {
    if (name == set) return policy.unrestricted ? nullptr : &policy;
  }
  return nullptr;
}

}  // namespace vorel::server::service_build
