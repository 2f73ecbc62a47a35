#pragma once
// UTF-8 decoding and validity, and Unicode white space: escaping event text, trimming filter texts,
// configuration and definition values.
#include <cstddef>
#include <optional>
#include <string_view>

namespace vorel::platform {

/// Decodes the code point at `pos` (< text.size()) and moves `pos` past it; on a malformed sequence returns
/// nothing and moves `pos` past the first byte only. Overlong forms, surrogates and code points above
/// U+10FFFF are malformed.
[[nodiscard]] std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) noexcept;

/// Returns the offset of the first byte that does not begin a well-formed UTF-8 sequence, or npos.
[[nodiscard]] std::size_t first_invalid_utf8(std::string_view text) noexcept;

[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

/// Returns whether the code point has the Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t code) noexcept;

/// Returns `text` without leading and trailing Unicode white space. A malformed byte counts as text, so it
/// is never trimmed and an overlong encoding of a blank is not taken for one.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

/// Returns whether `text` is empty or holds Unicode white space only.
[[nodiscard]] bool is_unicode_blank(std::string_view text) noexcept;

}  // namespace vorel::platform
