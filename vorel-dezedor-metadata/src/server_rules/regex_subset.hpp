#pragma once
// The parser of the portable regular-expression subset. It builds nothing: it walks the
// pattern and stops at its end or at a `)` that closes nothing, or refuses with a message.
#include <cstddef>
#include <expected>
#include <string>

namespace vorel::metadata {

/// The pattern's characters (code points) and the index of the next one.
struct PatternCursor {
  std::u32string text;
  std::size_t position = 0;
};

/// Stands for what an escape such as `\d` gives: no single character.
inline constexpr char32_t no_single_character = 0xFFFFFFFF;

inline constexpr std::size_t max_group_depth = 32;
inline constexpr std::uint32_t max_repeat_count = 1000;

/// Checks an alternation from the cursor at nesting `depth`; on success the cursor stands at the
/// end or on an unconsumed `)`.
[[nodiscard]] std::expected<void, std::string> check_regex_subset(PatternCursor& cursor, std::size_t depth);
/// Checks the escape after a backslash; returns its character or `no_single_character`.
[[nodiscard]] std::expected<char32_t, std::string> check_regex_escape(PatternCursor& cursor, bool in_class);
/// Reads a repeat bound from its first digit.
[[nodiscard]] std::expected<std::uint32_t, std::string> read_repeat_count(PatternCursor& cursor);

}  // namespace vorel::metadata
