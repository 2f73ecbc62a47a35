#pragma once
// Small readers of definition objects shared by the builders of the entity model.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/metadata/definition_set.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns the text `name` of every object element of the definition's `fields`, in order.
[[nodiscard]] std::vector<std::string> field_names(const platform::Json& definition);

/// Returns a copy of the first field object named `field` of definition `id`, or an empty object.
[[nodiscard]] platform::Json field_definition_of(const DefinitionSet& definitions, std::string_view id,
                                                 std::string_view field);

/// Reads an unsigned 64-bit whole number from a JSON number or a text trimmed of white space:
/// an optional "+" then digits; anything else, or an overflow, is nothing.
[[nodiscard]] std::optional<std::uint64_t> unsigned_attribute(const platform::Json& value) noexcept;

/// Reads a signed 64-bit whole number from a JSON number or a trimmed text: an optional sign
/// then digits.
[[nodiscard]] std::optional<std::int64_t> integer_value(const platform::Json& value) noexcept;

/// Returns whether a definition value counts as true: the boolean true or the text "true" in any
/// ASCII case.
[[nodiscard]] bool is_true_value(const platform::Json* value) noexcept;

/// Returns whether a definition value counts as false: the boolean false or the text "false" in
/// any ASCII case.
[[nodiscard]] bool is_false_value(const platform::Json* value) noexcept;

/// Returns the text of a member when it is a JSON string, else nothing.
[[nodiscard]] const std::string* text_member(const platform::Json& object, std::string_view name) noexcept;

/// Removes Unicode white space from both ends of a UTF-8 text.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace vorel::metadata
