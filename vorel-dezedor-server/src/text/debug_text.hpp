#pragma once
// Debug renderings of texts and lists of texts for log fields: quoted, with quotes, backslashes
// and control characters escaped, so that a name holding a quote cannot break the rendering.
#include <string>
#include <vector>

#include <vorel/platform/debug_quoted.hpp>

namespace vorel::server {

/// Returns `text` in double quotes with its special characters escaped.
using platform::debug_quoted;

/// Returns ["a", "b"]: each text quoted, in the given order.
[[nodiscard]] std::string debug_text_list(const std::vector<std::string>& texts);

}  // namespace vorel::server
