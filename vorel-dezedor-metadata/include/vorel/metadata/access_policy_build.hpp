#pragma once
// The access attributes of a data-source definition (on the data source, its operation bindings
// and its fields) turned into the set's access policy.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

struct AccessPolicyBuild {
  catalog::SetAccessPolicy policy;
  std::vector<std::string> diagnostics;  // each becomes a Security diagnostic of the data source
};

/// Builds the set's policy from its definition and the names of the service's declared
/// request-context values. What the policy cannot hold is denied or kept stricter than written,
/// with a text saying so. A definition that is not an object gives the default policy.
[[nodiscard]] AccessPolicyBuild build_access_policy(std::string_view data_source, const platform::Json& definition,
                                                    std::span<const std::string> context_values);

/// Returns whether every access attribute of the object can be carried by a policy: no
/// untranslatable `requires`, no own `ownerIdField`, `creatorOverrides` or `guestUserId`.
[[nodiscard]] bool access_is_carried(const platform::Json* object, std::span<const std::string> context_values);

/// Reads a flag: true and false, or their texts in any ASCII case after trimming; else unset.
[[nodiscard]] std::optional<bool> parse_access_flag(const platform::Json* value);

/// Splits a role list at commas, trimming each name and dropping empty ones.
[[nodiscard]] std::vector<ir::SharedText> split_role_list(std::string_view text);

}  // namespace vorel::metadata
