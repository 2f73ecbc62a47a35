#pragma once
// The Edm type name a definition field is published with, from its `type` and `edmType`.
#include <optional>
#include <string_view>

#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns the Edm type name of a field `type` (absent counts as "text"): "Edm.Int32" for
/// "int", "Edm.Stream" for "blob", "Edm.Untyped" for "any"; an unknown name gives "Edm.String".
[[nodiscard]] std::string_view edm_type_of_field_type(std::optional<std::string_view> type) noexcept;

/// Returns the Edm type name a field declares: an `edmType` of Guid, Binary or Duration (with or
/// without "Edm.") wins; any other `edmType` is ignored and the `type` decides.
[[nodiscard]] std::string_view declared_edm_type(std::optional<std::string_view> type,
                                                 std::optional<std::string_view> edm_type) noexcept;

/// Returns the declared Edm type name of a field object, reading `type` and `edmType` only when
/// they are texts; a value that is not an object is a field without either.
[[nodiscard]] std::string_view field_object_edm_type(const platform::Json& field) noexcept;

/// Returns whether an Edm type name is one of the five integer types, Byte, SByte, Int16, Int32
/// and Int64, written with "Edm.".
[[nodiscard]] bool is_integer_edm_type(std::string_view edm_type) noexcept;

}  // namespace vorel::metadata
