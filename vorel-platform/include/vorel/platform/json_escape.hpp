#pragma once
#include <string>
#include <string_view>

namespace vorel::platform {

/// Appends `text` as a quoted JSON string: `"` and `\` escaped, control characters as
/// \b \f \n \r \t or \u00xx, everything else (UTF-8 included) as it is.
void append_json_string(std::string_view text, std::string& out);

}  // namespace vorel::platform
