#pragma once
// A set's access policy as the model build makes it: which kinds of access no rule declares,
// what each declared kind requires, owners, field rules and operation grants.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/security_policy.hpp>

namespace vorel::metadata {

enum class AccessKind : std::uint8_t { read, insert, update, remove };

/// Returns "read", "insert", "update" or "delete".
[[nodiscard]] std::string_view access_kind_name(AccessKind kind) noexcept;

struct PolicyOwner {
  std::string property;
  std::optional<std::string> issuer_property;
  friend bool operator==(const PolicyOwner&, const PolicyOwner&) = default;
};

/// A field's own read access inside a set's policy.
struct FieldAccessRule {
  RoleRequirement read;
  bool further_restriction = false;  // the field carries a restriction of its own besides the grant
  friend bool operator==(const FieldAccessRule&, const FieldAccessRule&) = default;
};

class SetAccessPolicy final : public catalog::AccessPolicy {
 public:
  std::set<AccessKind> undeclared = {AccessKind::read, AccessKind::insert, AccessKind::update, AccessKind::remove};
  std::map<AccessKind, RoleRequirement> requirements;
  std::vector<PolicyOwner> owners;
  std::optional<ScriptInsertPolicy> script_inserts;
  std::map<std::string, FieldAccessRule> field_rules;
  std::map<std::string, RoleRequirement> operation_grants;
  bool always_enforced = false;

  /// True when the policy restricts nothing. A kind still undeclared is refused, so it
  /// restricts; so do a closed requirement, an owner, a field rule or an operation grant.
  [[nodiscard]] bool is_unrestricted() const override;
};

/// Installs the kinds a `SetAccess` declares (each leaves the undeclared kinds) and its owner.
void merge_set_access(SetAccessPolicy& policy, const SetAccess& access);

}  // namespace vorel::metadata
