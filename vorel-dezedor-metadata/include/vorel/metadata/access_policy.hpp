#pragma once
// How the model build joins a set's access policy (built from its definition) with the service's
// configured `security` section.
#include <string_view>

#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/metadata/security_policy.hpp>

namespace vorel::metadata {

/// Returns "read", "insert", "update" or "delete".
[[nodiscard]] std::string_view access_kind_name(catalog::AccessOperation kind) noexcept;

/// Returns the catalog form of a configured requirement, its role names shared.
[[nodiscard]] catalog::RoleRequirement catalog_requirement(const RoleRequirement& requirement);

/// Returns the catalog form of a set's configured script-insert policy.
[[nodiscard]] catalog::ScriptInsertPolicy catalog_script_inserts(const ScriptInsertPolicy& policy);

/// Installs each kind a `SetAccess` declares (it leaves the undeclared kinds and its requirement
/// replaces the definition's) and appends its owner. A kind the definition denies to everyone
/// stays denied: that denial often stands for a check the server cannot carry.
void merge_set_access(catalog::SetAccessPolicy& policy, const SetAccess& access);

}  // namespace vorel::metadata
