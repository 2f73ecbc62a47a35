#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/ir_text.hpp>

namespace vorel::ir::text {

struct Token {
  enum class Kind : std::uint8_t {
    open_paren, close_paren, open_bracket, close_bracket, open_brace, close_brace, quoted, prefixed,
    quoted_name, reference, word,
  };
  Kind kind = Kind::word;
  std::string text;                    // quoted, prefixed (the body), quoted_name, word
  std::string prefix;                  // prefixed: the word before the body
  std::optional<std::string> var;      // reference: the variable after "%"
  std::vector<std::string> segments;   // reference
  std::size_t start = 0;
  std::size_t end = 0;
};

/// Cuts the whole input into tokens.
[[nodiscard]] std::expected<std::vector<Token>, TextError> tokenize(std::string_view input);

/// Returns whether `name` is an ASCII letter or underscore followed by letters, digits or underscores.
[[nodiscard]] bool is_identifier(std::string_view name) noexcept;

}  // namespace vorel::ir::text
