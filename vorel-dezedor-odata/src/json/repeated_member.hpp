#pragma once
// Request bodies whose objects give a member twice are refused: the parser keeps both, and which
// one a reader would take is not defined.
#include <optional>
#include <string>

#include <vorel/platform/json.hpp>

namespace vorel::odata {

/// The JSON pointer, below `pointer`, of the first member an object of `value` gives twice.
[[nodiscard]] std::optional<std::string> repeated_member(const platform::Json& value, const std::string& pointer);

}  // namespace vorel::odata
