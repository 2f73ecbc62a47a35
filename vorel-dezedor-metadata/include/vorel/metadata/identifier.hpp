#pragma once
#include <string_view>

namespace vorel::metadata {

/// The rule every name that becomes an OData name must pass: 1 to 128 characters (code points,
/// not bytes), the first a letter or "_", every further one a letter, a number or "_". Letters
/// and numbers are Unicode's Alphabetic property and its Nd, Nl and No categories.
[[nodiscard]] bool is_simple_identifier(std::string_view text) noexcept;

}  // namespace vorel::metadata
