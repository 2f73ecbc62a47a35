#pragma once
// The debug rendering of a text, for log fields and diagnostic renderings.
#include <string>
#include <string_view>

namespace vorel::platform {

/// Returns the text in double quotes with quotes, backslashes and control characters escaped
/// (\n, \r, \t and \0 by name, the others as \u{hex}), so that no text can break the rendering
/// around it.
[[nodiscard]] std::string debug_quoted(std::string_view text);

}  // namespace vorel::platform
