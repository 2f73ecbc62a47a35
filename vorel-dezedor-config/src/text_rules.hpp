#pragma once
// Small text rules the configuration shares: Unicode white-space trimming, UTF-8 validity
// and the ASCII name alphabets of services, databases and issuer aliases.
#include <string_view>

namespace vorel::config {

/// Removes Unicode white space at both ends of UTF-8 text.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);
[[nodiscard]] bool is_valid_utf8(std::string_view text);
/// True when `name` is not empty and holds only ASCII letters, digits, `_` and `-`.
[[nodiscard]] bool is_simple_name(std::string_view name);

}  // namespace vorel::config
