#pragma once
// Typing of the texts of a `.ds.xml` file (attribute values and text elements) by the
// setting's name and the level of the element that carries it.
#include <cstdint>
#include <string_view>

#include <vorel/platform/json.hpp>

namespace vorel::definitions {

enum class ElementLevel : std::uint8_t { data_source, field, operation_binding, validator, server_object, other };

/// Returns `text` as a boolean, number or string; never fails and never gives null.
[[nodiscard]] platform::Json type_attribute_value(ElementLevel level, std::string_view name, std::string_view text);

/// True when `name` is a list wrapper at `level`: its element children form an array.
[[nodiscard]] bool is_list_wrapper(ElementLevel level, std::string_view name);

}  // namespace vorel::definitions
