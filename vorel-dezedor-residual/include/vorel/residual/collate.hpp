#pragma once
// Text compared under a collation's case mode: both sides folded, then compared by code point.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/error.hpp>

namespace vorel::residual {

/// The collation code of a node or key without a collation; 0, 1 and 2 are the case modes.
inline constexpr std::uint8_t no_collation_code = 255;

/// Returns the code of an expression node's collation; "unresolved collation" when unresolved.
[[nodiscard]] Result<std::uint8_t> collation_code(const std::optional<ir::Collation>& collation);
/// Returns the code of a key's collation; "unresolved key collation" when unresolved.
[[nodiscard]] Result<std::uint8_t> key_collation_code(const std::optional<ir::Collation>& collation);

/// Folds a text under a code: unchanged for cs and for no collation, ASCII capitals for
/// ascii-ci, the full Unicode lowercase (final sigma included) for ci.
[[nodiscard]] ir::FoldedText fold_text(std::uint8_t code, std::string_view text);
/// Orders two strings under a code by the bytes of their folded texts; fails for no collation.
[[nodiscard]] Result<std::strong_ordering> compare_strings(std::uint8_t code, std::string_view a, std::string_view b);

/// Returns the folded text's code points.
[[nodiscard]] std::u32string folded_code_points(std::uint8_t code, std::string_view text);
/// Returns the position, in code points of the folded haystack, of the needle's first occurrence.
[[nodiscard]] std::optional<std::size_t> collated_find(std::uint8_t code, std::string_view haystack,
                                                       std::string_view needle);
[[nodiscard]] bool collated_starts_with(std::uint8_t code, std::string_view text, std::string_view prefix);
[[nodiscard]] bool collated_ends_with(std::uint8_t code, std::string_view text, std::string_view suffix);

/// Returns the Unicode default full lowercase of a text (ß stays, final sigma as in context).
[[nodiscard]] std::string lower_text(std::string_view text);
/// Returns the Unicode default full uppercase of a text (ß becomes SS).
[[nodiscard]] std::string upper_text(std::string_view text);
/// Returns the code points of UTF-8 text; a malformed byte reads as U+FFFD.
[[nodiscard]] std::u32string decode_utf8(std::string_view text);
/// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);
/// Counts the code points of UTF-8 text without decoding them.
[[nodiscard]] std::size_t code_point_count(std::string_view text) noexcept;

}  // namespace vorel::residual
