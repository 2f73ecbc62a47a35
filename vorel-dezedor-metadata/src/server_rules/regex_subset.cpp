#include "server_rules/regex_subset.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include <vorel/metadata/portable_pattern.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::metadata {
namespace {

using Refusal = std::unexpected<std::string>;

std::optional<char32_t> peek(const PatternCursor& cursor, std::size_t ahead = 0) {
  const std::size_t at = cursor.position + ahead;
  if (at >= cursor.text.size()) return std::nullopt;
  return cursor.text[at];
}

bool next_is(const PatternCursor& cursor, char32_t c, std::size_t ahead = 0) { return peek(cursor, ahead) == c; }

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool is_repeat_start(std::optional<char32_t> c) { return c == U'*' || c == U'+' || c == U'?' || c == U'{'; }

bool is_hex_digit(std::optional<char32_t> c) {
  return c && ((*c >= U'0' && *c <= U'9') || (*c >= U'A' && *c <= U'F') || (*c >= U'a' && *c <= U'f'));
}

std::uint32_t hex_value(char32_t c) {
  if (c <= U'9') return c - U'0';
  if (c <= U'F') return c - U'A' + 10;
  return c - U'a' + 10;
}

/// Reads the quantifier after an atom, if any.
[[nodiscard]] std::expected<void, std::string> check_repeat(PatternCursor& cursor, bool after_anchor) {
  const auto next = peek(cursor);
  if (!is_repeat_start(next)) return {};
  if (after_anchor) return Refusal("nothing to repeat");
  ++cursor.position;
  if (*next == U'{') {
    auto low = read_repeat_count(cursor);
    if (!low) return Refusal(std::move(low.error()));
    if (next_is(cursor, U',')) {
      ++cursor.position;
      if (!next_is(cursor, U'}')) {
        auto high = read_repeat_count(cursor);
        if (!high) return Refusal(std::move(high.error()));
        if (*high < *low) return Refusal("repeat count range is reversed");
      }
    }
    if (!next_is(cursor, U'}')) return Refusal("malformed `{n,m}` repeat");
    ++cursor.position;
  }
  if (next_is(cursor, U'?')) ++cursor.position;
  if (is_repeat_start(peek(cursor))) return Refusal("a repeat cannot be repeated");
  return {};
}

/// Checks a character class after its `[`.
[[nodiscard]] std::expected<void, std::string> check_class(PatternCursor& cursor) {
  bool negated = false;
  if (next_is(cursor, U'^')) {
    negated = true;
    ++cursor.position;
    if (!peek(cursor)) return Refusal("unbalanced `[`");
  }
  std::size_t items = 0;
  while (true) {
    const auto c = peek(cursor);
    if (!c) return Refusal("unbalanced `[`");
    ++cursor.position;
    char32_t start = *c;
    if (*c == U']') {
      if (items == 0) return Refusal(negated ? "empty negated class" : "empty class");
      return {};
    }
    if (*c == U'[') return Refusal("`[` inside a class must be escaped");
    if (*c == U'\\') {
      auto escaped = check_regex_escape(cursor, true);
      if (!escaped) return Refusal(std::move(escaped.error()));
      start = *escaped;
    } else if (*c == U'-' && next_is(cursor, U'-')) {
      return Refusal("`--` inside a class is a set operation in RE2");
    } else if ((*c == U'&' || *c == U'~') && next_is(cursor, *c)) {
      return Refusal(fmt::format("`{0}{0}` inside a class is a set operation in RE2", utf8(*c)));
    }
    if (next_is(cursor, U'-') && peek(cursor, 1) && !next_is(cursor, U']', 1)) {
      const char32_t end_char = *peek(cursor, 1);
      cursor.position += 2;
      char32_t end = end_char;
      if (end_char == U'\\') {
        auto escaped = check_regex_escape(cursor, true);
        if (!escaped) return Refusal(std::move(escaped.error()));
        end = *escaped;
      } else if (end_char == U'[') {
        return Refusal("`[` inside a class must be escaped");
      }
      if (start == no_single_character || end == no_single_character) {
        return Refusal("a class range needs single characters");
      }
      if (start > end) return Refusal("class range is reversed");
    }
    ++items;
    if (!peek(cursor)) return Refusal("unbalanced `[`");
  }
}

}  // namespace

std::expected<std::uint32_t, std::string> read_repeat_count(PatternCursor& cursor) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  bool too_large = false;
  while (const auto c = peek(cursor)) {
    if (*c < U'0' || *c > U'9') break;
    ++cursor.position;
    ++digits;
    value = value * 10 + (*c - U'0');
    if (value > 0xFFFFFFFFull) {
      too_large = true;
      value = 0xFFFFFFFFull + 1;  // keeps stepping over the run without overflowing
    }
  }
  if (digits == 0 || too_large) return Refusal("malformed `{n,m}` repeat");
  if (value > max_repeat_count) return Refusal(fmt::format("repeat count above {}", max_repeat_count));
  return static_cast<std::uint32_t>(value);
}

std::expected<char32_t, std::string> check_regex_escape(PatternCursor& cursor, bool in_class) {
  const auto e = peek(cursor);
  if (!e) return Refusal("pattern ends with `\\`");
  ++cursor.position;
  switch (*e) {
    case U'$': case U'(': case U')': case U'*': case U'+': case U'-': case U'.': case U'/': case U'?':
    case U'[': case U'\\': case U']': case U'^': case U'{': case U'|': case U'}':
      return *e;
    case U'f': return U'\f';
    case U'n': return U'\n';
    case U'r': return U'\r';
    case U't': return U'\t';
    case U'd': case U's': case U'w': case U'D': case U'S': case U'W':
      return no_single_character;
    case U'x': {
      if (!is_hex_digit(peek(cursor)) || !is_hex_digit(peek(cursor, 1))) {
        return Refusal("`\\x` needs two hex digits");
      }
      const char32_t code = hex_value(*peek(cursor)) * 16 + hex_value(*peek(cursor, 1));
      cursor.position += 2;
      return code;
    }
    case U'p': case U'P':
      return Refusal("`\\p` classes are not in the subset");
    case U'b': case U'B':
      if (!in_class) return Refusal("`\\b` and `\\B` are not in the subset");
      break;
    default:
      if (*e >= U'0' && *e <= U'9') return Refusal("back-references and `\\0` are not in the subset");
      break;
  }
  return Refusal(fmt::format("`\\{}` is not in the subset", utf8(*e)));
}

std::expected<void, std::string> check_regex_subset(PatternCursor& cursor, std::size_t depth) {
  if (depth > max_group_depth) return Refusal("groups nested too deeply");
  while (true) {
    const auto c = peek(cursor);
    if (!c || *c == U')') return {};
    ++cursor.position;
    bool anchor = false;
    switch (*c) {
      case U'|':
        continue;
      case U'^': case U'$':
        anchor = true;
        break;
      case U'(': {
        if (next_is(cursor, U'?')) {
          ++cursor.position;
          if (!next_is(cursor, U':')) return Refusal("only `(?:` groups are allowed after `(?`");
          ++cursor.position;
        }
        auto inner = check_regex_subset(cursor, depth + 1);
        if (!inner) return inner;
        if (!next_is(cursor, U')')) return Refusal("unbalanced `(`");
        ++cursor.position;
        break;
      }
      case U'*': case U'+': case U'?':
        return Refusal("nothing to repeat");
      case U']': case U'{': case U'}':
        return Refusal(fmt::format("`{}` must be escaped", utf8(*c)));
      case U'[': {
        auto checked = check_class(cursor);
        if (!checked) return checked;
        break;
      }
      case U'\\': {
        auto escaped = check_regex_escape(cursor, false);
        if (!escaped) return Refusal(std::move(escaped.error()));
        break;
      }
      default:
        break;
    }
    auto repeat = check_repeat(cursor, anchor);
    if (!repeat) return repeat;
  }
}

std::optional<std::string> check_portable_pattern(std::string_view pattern) {
  PatternCursor cursor;
  cursor.text.reserve(pattern.size());
  for (std::size_t at = 0; at < pattern.size();) {
    // A malformed byte stands for itself, so it is read as one literal character.
    const std::size_t before = at;
    const auto decoded = platform::decode_utf8(pattern, at);
    cursor.text.push_back(decoded ? *decoded : static_cast<unsigned char>(pattern[before]));
  }
  auto checked = check_regex_subset(cursor, 0);
  if (!checked) return std::move(checked.error());
  if (cursor.position < cursor.text.size()) {
    const char32_t stopped = cursor.text[cursor.position];
    if (stopped == U')') return std::string("unbalanced `)`");
    return fmt::format("unexpected `{}`", utf8(stopped));
  }
  return std::nullopt;
}

}  // namespace vorel::metadata
