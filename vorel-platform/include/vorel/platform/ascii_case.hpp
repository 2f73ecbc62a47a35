#pragma once
// Case folding of ASCII letters only, for names and keywords that are matched without case;
// every other byte, UTF-8 included, stays as it is.
#include <string>
#include <string_view>

namespace vorel::platform {

/// Returns `c` with A-Z turned into a-z.
[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Returns the text with A-Z turned into a-z.
[[nodiscard]] std::string ascii_lower(std::string_view text);

/// Returns whether the texts are equal once A-Z are turned into a-z.
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view first, std::string_view second) noexcept;

}  // namespace vorel::platform
