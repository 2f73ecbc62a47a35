#pragma once
// How client attributes of a definition are carried as terms of the own vocabulary.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// The value kind the own vocabulary declares for an attribute's term.
enum class AttributeKind : std::uint8_t { boolean = 0, integer = 1, number = 2, collection = 3, text = 4, any = 5 };

/// Returns the kind of the term named after an attribute (its first letter upper-cased) in the
/// own vocabulary's client-term table; nothing for a name without a term there.
[[nodiscard]] std::optional<AttributeKind> client_attribute_term(std::string_view name);

/// Returns the value a term of `kind` carries for an attribute value, or nothing when the value
/// does not fit: a boolean kind also takes the lower-case texts "true" and "false".
[[nodiscard]] std::optional<platform::Json> fitting_term_value(AttributeKind kind, const platform::Json& value);

/// Returns whether a value is a boolean (or "true"/"false" in any ASCII case) equal to the
/// attribute's default: true for "can..." names, false for primaryKey, required, multiple,
/// hidden, detail, frozen and ignore; never for other names.
[[nodiscard]] bool json_bool_attribute(std::string_view name, const platform::Json& value);

/// Returns the definition type an Edm type implies ("integer" for Edm.Int32, "sequence" for a
/// generated Int64 key, "text" for anything unknown).
[[nodiscard]] std::string_view default_field_type(std::string_view edm_type, bool key_and_generated) noexcept;

/// Returns the text with its first character upper-cased by the full Unicode mapping.
[[nodiscard]] std::string capitalize_first(std::string_view text);

}  // namespace vorel::metadata
