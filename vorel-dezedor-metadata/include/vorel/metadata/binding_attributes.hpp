#pragma once
// Navigation names of foreign-key fields, the operation-binding attributes the server knows, and
// field text attributes read with a fallback.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Names the navigation of a foreign-key field: the field name without "_id", "_ID", "Id" or
/// "ID" when that is free and an identifier, else the field name and "_ref"; "_" is appended
/// while the name is taken. The name returned is added to `taken`.
[[nodiscard]] std::string navigation_name_for(std::string_view field, std::set<std::string, std::less<>>& taken);

/// Returns the name the navigation rule would give, without taking it.
[[nodiscard]] std::string peek_navigation_name(std::string_view field, const std::set<std::string, std::less<>>& taken);

/// Returns whether an operation-binding attribute is one the server knows (exact spelling).
[[nodiscard]] bool known_binding_attribute(std::string_view name) noexcept;

/// Returns the first member of a binding, in name order, whose value is not null and whose name
/// is not a known attribute; with `ignore_exclusions` "excludeCriteriaFields" and
/// "providesMissingKeys" count as known.
[[nodiscard]] std::optional<std::string> first_unknown_binding_attribute(const platform::Json& binding,
                                                                         bool ignore_exclusions);

/// Returns the attribute's text from `primary` when it has the member, else from `fallback`;
/// nothing when the value found is not a text.
[[nodiscard]] std::optional<std::string> field_text_with_fallback(const platform::Json* primary,
                                                                  const platform::Json* fallback,
                                                                  std::string_view attribute);

}  // namespace vorel::metadata
