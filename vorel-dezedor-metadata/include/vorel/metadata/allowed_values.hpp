#pragma once
// Allowed values of a value map or an isOneOf list, message references and collation classes.
#include <optional>
#include <string>
#include <string_view>

#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/message_catalog.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns the `Validation.AllowedValues` collection of a value map or list (an array or an
/// object), each record a `Value` with an optional `Core.Description` label; nothing for any
/// other value. Values of an integral `edm_type` that read as integers become number constants.
[[nodiscard]] std::optional<AnnotationValue> allowed_values_of(const platform::Json& values, std::string_view edm_type,
                                                               const MessageCatalog* messages);

/// Returns a number constant in canonical decimal when `edm_type` is integral and `text` is an
/// integer that fits 64 bits, else a string constant of `text`.
[[nodiscard]] AnnotationValue allowed_value_constant(std::string_view edm_type, std::string_view text);

/// Returns the text of a scalar definition value ("true", the number as written, the text).
[[nodiscard]] std::optional<std::string> scalar_text(const platform::Json& value);

/// Resolves a message reference ({message: {key}} or {key}) in the catalog's default language.
[[nodiscard]] std::optional<std::string> resolve_message_ref(const platform::Json& value,
                                                             const MessageCatalog* messages);

/// Returns "binary", "caseInsensitive" or "locale" for a database collation name.
[[nodiscard]] std::string_view collation_kind(std::string_view name);

/// A text attribute such as `title`: a plain text, or the value kept whole with the text its
/// message reference resolves to.
struct LocalizedText {
  std::optional<platform::Json> value;  // absent for a plain text
  std::optional<std::string> text;
};

/// Reads a text attribute that may be a message reference.
[[nodiscard]] LocalizedText localized_attribute(const platform::Json& value, const MessageCatalog* messages);

}  // namespace vorel::metadata
