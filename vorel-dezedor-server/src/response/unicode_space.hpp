#pragma once
// UTF-8 checks and the trimming of Unicode white space (the White_Space property).
#include <string_view>

namespace vorel::server {

/// Returns `text` without leading and trailing Unicode white space.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

/// Returns true when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace vorel::server
