#include "lexer_states.hpp"

// A GUID is looser here than the parser's 8-4-4-4-12: eight hex digits, "-", four hex digits,
// then any number of groups of "-" and one or more hex digits. The parser checks the groups.
namespace vorel::odata_query::lexing {
namespace {

std::size_t skip_hex_digits(const Source& source, std::size_t pos) {
  while (pos < source.size && is_hex_digit(source.bytes[pos])) {
    ++pos;
  }
  return pos;
}

bool hex_digits(const Source& source, std::size_t pos, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_hex_digit(source.bytes[pos + i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::size_t guid_end(const Source& source, std::size_t start) {
  if (start + 13 > source.size || source.bytes[start + 8] != '-' || !hex_digits(source, start, 8) ||
      !hex_digits(source, start + 9, 4)) {
    return 0;
  }
  // The second group has exactly four digits; after it only a hyphen that a hex digit
  // follows goes on, and a hyphen that none follows is left for the next token.
  std::size_t end = start + 13;
  while (end + 1 < source.size && source.bytes[end] == '-' && is_hex_digit(source.bytes[end + 1])) {
    end = skip_hex_digits(source, end + 2);
  }
  return end;
}

}  // namespace vorel::odata_query::lexing
