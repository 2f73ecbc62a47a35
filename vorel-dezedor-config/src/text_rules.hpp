#pragma once
// The ASCII name alphabets of services, databases and issuer aliases. UTF-8 validity and
// white-space trimming come from the platform's text helpers, which every configuration reader uses.
#include <string_view>

#include <vorel/platform/utf8_text.hpp>

namespace vorel::config {

/// True when `name` is not empty and holds only ASCII letters, digits, `_` and `-`.
[[nodiscard]] bool is_simple_name(std::string_view name);

}  // namespace vorel::config
