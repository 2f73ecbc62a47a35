#pragma once
// Parameter and result shapes of declared operations: a primitive type name, named members, or
// a list of one element shape.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/operation_declaration.hpp>
#include <vorel/metadata/error.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Shapes nest through levels 0 to 127; a shape at this level is refused.
inline constexpr std::size_t max_shape_level = 128;

/// Returns the Edm type a primitive type name gives: the narrow "Edm.Int32", "Edm.Single", ...
/// exactly as written, otherwise the name without "Edm." in any ASCII case ("text", "uuid").
[[nodiscard]] std::optional<catalog::EdmType> parse_primitive_type_name(std::string_view name);

/// Reads a shape mapping at `level` (0 for a parameter or a result).
[[nodiscard]] Result<catalog::OperationType> read_supplied_shape(const platform::Json& value, std::size_t level);

/// Reads one named member at `level`: its name, type, optional flag and default.
[[nodiscard]] Result<catalog::ObjectField> read_supplied_field(const platform::Json& value, std::size_t level);

/// Reads a precision or scale facet: absent is nothing, otherwise a JSON number from 0 to 255.
[[nodiscard]] Result<std::optional<std::uint8_t>> read_facet_byte(const platform::Json& mapping, std::string_view key);

}  // namespace vorel::metadata
