#pragma once
// The access policy of one entity set as the model build fills it from the set's definition and
// the service's configured security: who may run each operation kind, the requirements each kind
// must satisfy, owner rules, grants of named operation bindings, per-field checks, script inserts
// and the kinds no rule declares.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <vorel/catalog/access_expr.hpp>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/service_catalog.hpp>

namespace vorel::catalog {

enum class AccessOperation : std::uint8_t { read, insert, update, delete_ };

/// Rows owned by the caller: `owner_property` holds the owner; the null flags and roles say who
/// may read or write rows whose owner is null.
struct OwnerRule {
  std::vector<SharedText> null_roles;
  SharedText owner_property;
  std::optional<SharedText> issuer_property;
  bool null_read = false;
  bool null_write = false;
};

/// Who may run one named operation binding.
struct BindingGrant {
  std::optional<AccessExpr> requirement;
  RoleRequirement roles;
  SharedText operation_id;
  AccessOperation operation = AccessOperation::read;
};

/// The checks of one field: reading it, setting it on insert, setting it on update.
struct FieldAccess {
  RoleRequirement read_roles;
  RoleRequirement insert_roles;
  RoleRequirement update_roles;
  std::optional<AccessExpr> read_requirement;
  std::optional<AccessExpr> insert_requirement;
  std::optional<AccessExpr> update_requirement;
};

/// Who may insert into a set through the virtual add handler of a script source.
struct ScriptInsertPolicy {
  std::optional<RoleRequirement> insert;                       // the set's own insert requirement
  std::map<std::string, RoleRequirement, std::less<>> grants;  // by virtual source name
};

/// Returns whether the requirement asks for nothing: no roles, never and authenticated false.
[[nodiscard]] inline bool is_empty_requirement(const RoleRequirement& roles) noexcept {
  return roles.roles.empty() && !roles.never && !roles.authenticated;
}

class SetAccessPolicy final : public AccessPolicy {
 public:
  RoleRequirement read;
  RoleRequirement insert;
  RoleRequirement update;
  RoleRequirement remove;
  std::vector<std::pair<AccessOperation, AccessExpr>> requirements;
  std::vector<OwnerRule> owner_rules;
  std::vector<BindingGrant> binding_grants;
  std::set<AccessOperation> undeclared{AccessOperation::read, AccessOperation::insert, AccessOperation::update,
                                       AccessOperation::delete_};
  std::map<std::string, FieldAccess, std::less<>> fields;
  std::optional<ScriptInsertPolicy> script_inserts;
  bool always_enforced = false;  // the set's backend needs the policy applied even when it is open

  [[nodiscard]] RoleRequirement& roles_of(AccessOperation operation) noexcept {
    switch (operation) {
      case AccessOperation::read: return read;
      case AccessOperation::insert: return insert;
      case AccessOperation::update: return update;
      case AccessOperation::delete_: break;
    }
    return remove;
  }
  [[nodiscard]] const RoleRequirement& roles_of(AccessOperation operation) const noexcept {
    return const_cast<SetAccessPolicy*>(this)->roles_of(operation);
  }

  /// Returns true only when nothing is restricted: every kind declared and open to anyone, and
  /// no requirement, owner rule, grant, field check or script-insert policy, and the policy is
  /// not always enforced. A kind still undeclared is refused, so it restricts. A policy that
  /// restricts anything is enforced, so this errs towards false.
  [[nodiscard]] bool is_unrestricted() const override {
    return undeclared.empty() && !always_enforced && !script_inserts.has_value() && is_empty_requirement(read) &&
           is_empty_requirement(insert) && is_empty_requirement(update) && is_empty_requirement(remove) &&
           requirements.empty() && owner_rules.empty() && binding_grants.empty() && fields.empty();
  }
};

}  // namespace vorel::catalog
