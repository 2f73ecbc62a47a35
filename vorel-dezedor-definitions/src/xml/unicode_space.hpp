#pragma once
#include <string_view>

namespace vorel::definitions {

/// Returns `text` without leading and trailing Unicode White_Space characters.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);

/// True when `text` holds nothing but Unicode White_Space characters.
[[nodiscard]] inline bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

}  // namespace vorel::definitions
