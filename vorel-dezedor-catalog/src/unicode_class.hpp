#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorel::catalog {

/// Decodes the code point at `offset` and advances it; ill-formed bytes give a negative value.
[[nodiscard]] std::int32_t next_code_point(std::string_view text, std::size_t& offset) noexcept;
/// Returns whether the code point has the Unicode Alphabetic property.
[[nodiscard]] bool is_alphabetic(std::int32_t code_point) noexcept;
/// Returns whether the code point is alphabetic or a number (Nd, Nl, No).
[[nodiscard]] bool is_alphanumeric(std::int32_t code_point) noexcept;

}  // namespace vorel::catalog
