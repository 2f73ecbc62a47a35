#pragma once
// UTF-8 decoding: escaping event text, trimming filter texts and definition values.
#include <cstddef>
#include <optional>
#include <string_view>

namespace vorel::platform {

/// Decodes the code point at `pos` (< text.size()) and moves `pos` past it; on a malformed sequence returns
/// nothing and moves `pos` past the first byte only.
[[nodiscard]] std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) noexcept;

[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

/// Returns `text` without leading and trailing Unicode white space; `text` must be valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

}  // namespace vorel::platform
