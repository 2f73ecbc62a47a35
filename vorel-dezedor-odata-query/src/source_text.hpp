#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vorel/odata_query/token.hpp>

// What every state routine of the lexer works on and hands back.
namespace vorel::odata_query::lexing {

struct Source {
  explicit Source(std::string_view text)
      : bytes(reinterpret_cast<const std::uint8_t*>(text.data())), size(text.size()) {}

  const std::uint8_t* bytes;
  std::size_t size;

  [[nodiscard]] bool has(std::size_t pos, char byte) const {
    return pos < size && bytes[pos] == static_cast<std::uint8_t>(byte);
  }
};

/// A finished token: where it ends, and its kind.
struct Lexed {
  std::size_t end;
  TokenKind kind;
};

inline bool is_digit(std::uint8_t byte) { return static_cast<std::uint8_t>(byte - '0') < 10; }

inline bool is_hex_digit(std::uint8_t byte) {
  return is_digit(byte) || static_cast<std::uint8_t>((byte | 0x20) - 'a') < 6;
}

inline bool is_continuation_byte(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

inline bool digit_at(const Source& source, std::size_t pos) {
  return pos < source.size && is_digit(source.bytes[pos]);
}

inline std::size_t skip_digits(const Source& source, std::size_t pos) {
  while (pos < source.size && is_digit(source.bytes[pos])) {
    ++pos;
  }
  return pos;
}

/// Returns where an error token that stopped at `pos` ends: past any continuation bytes there,
/// so that an error never ends inside a character and the next token starts on a lead byte.
inline std::size_t error_token_end(const Source& source, std::size_t pos) {
  while (pos < source.size && is_continuation_byte(source.bytes[pos])) {
    ++pos;
  }
  return pos;
}

inline Lexed error_at(const Source& source, std::size_t pos) {
  return {error_token_end(source, pos), TokenKind::unrecognized};
}

}  // namespace vorel::odata_query::lexing
