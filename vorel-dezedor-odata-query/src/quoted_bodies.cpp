#include <cstring>

#include "lexer_states.hpp"

// Quoted tokens are only delimited here; the parser decodes their bodies from the span.
namespace vorel::odata_query::lexing {
namespace {

// Returns the position of the next single quote at or after `pos`, or the text's length.
std::size_t find_quote(const Source& source, std::size_t pos) {
  if (pos >= source.size) {
    return source.size;
  }
  const void* found = std::memchr(source.bytes + pos, '\'', source.size - pos);
  return found == nullptr ? source.size : static_cast<const std::uint8_t*>(found) - source.bytes;
}

bool in_range(const Source& source, std::size_t pos, std::uint8_t low, std::uint8_t high) {
  return pos < source.size && source.bytes[pos] >= low && source.bytes[pos] <= high;
}

// Returns the length of the escape whose backslash stands at `pos` (the backslash and one whole
// well-formed character other than a line feed), or 0 when the escape is refused.
std::size_t escape_length(const Source& source, std::size_t pos) {
  const std::size_t after = pos + 1;
  if (after >= source.size) {
    return 0;
  }
  const std::uint8_t lead = source.bytes[after];
  if (lead < 0x80) {
    return lead == '\n' ? 0 : 2;
  }
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    second_low = lead == 0xE0 ? 0xA0 : 0x80;
    second_high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    second_low = lead == 0xF0 ? 0x90 : 0x80;
    second_high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (!in_range(source, after + 1, second_low, second_high)) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!in_range(source, after + i, 0x80, 0xBF)) {
      return 0;
    }
  }
  return length + 1;
}

}  // namespace

Lexed lex_string(const Source& source, std::size_t start) {
  // Two quotes in a row stand for one quote and keep the string open.
  std::size_t pos = start + 1;
  for (;;) {
    const std::size_t quote = find_quote(source, pos);
    if (quote == source.size) {
      return {source.size, TokenKind::unrecognized};
    }
    if (!source.has(quote + 1, '\'')) {
      return {quote + 1, TokenKind::string};
    }
    pos = quote + 2;
  }
}

Lexed lex_typed_body(const Source& source, std::size_t end) {
  // No escapes: the first quote closes the body, and a second one begins the next token.
  const std::size_t quote = find_quote(source, end);
  if (quote == source.size) {
    return {source.size, TokenKind::unrecognized};
  }
  return {quote + 1, TokenKind::prefixed_literal};
}

Lexed lex_json_string(const Source& source, std::size_t start) {
  std::size_t pos = start + 1;
  while (pos < source.size) {
    const std::uint8_t byte = source.bytes[pos];
    if (byte == '"') {
      return {pos + 1, TokenKind::json_string};
    }
    if (byte != '\\') {
      ++pos;
      continue;
    }
    const std::size_t length = escape_length(source, pos);
    if (length == 0) {
      // The error stops before the backslash, which then stands alone as an error of its own.
      return {pos, TokenKind::unrecognized};
    }
    pos += length;
  }
  return {source.size, TokenKind::unrecognized};
}

}  // namespace vorel::odata_query::lexing
