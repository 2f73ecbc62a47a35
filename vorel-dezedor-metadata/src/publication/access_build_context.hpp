#pragma once
// The working state of one access-policy build, shared by the operation and field steps.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

struct AccessBuildContext {
  std::vector<std::string> diagnostics;
  std::vector<catalog::AccessExpr> requirements;  // refilled by each operation_access
  const platform::Json& definition;
  std::span<const std::string> context_values;
  bool declared = false;
};

/// Returns the member's text trimmed of Unicode white space when it is a non-empty string.
[[nodiscard]] std::optional<std::string_view> member_text(const platform::Json& object, std::string_view name);

/// Returns whether a value is JSON true or a four-character text equal to "true" in any ASCII case.
[[nodiscard]] bool is_true_word(const platform::Json* value);

/// Fills the policy's field checks from the view, edit, init and update attributes of the fields.
void read_field_access(std::string_view data_source, AccessBuildContext& context, catalog::SetAccessPolicy& policy);

}  // namespace vorel::metadata
