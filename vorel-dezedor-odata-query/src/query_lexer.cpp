#include <vorel/odata_query/query_lexer.hpp>

#include <array>

#include "ident_classes.hpp"
#include "lexer_states.hpp"

namespace vorel::odata_query {
namespace lexing {
namespace {

// What the first byte of a token leads to.
enum class Start : std::uint8_t {
  unrecognized,
  blank,
  punctuation,
  digit,
  hex_letter,
  other_letter,  // "_" and the ASCII letters that cannot begin a GUID
  sequence_lead,  // may begin a letter beyond ASCII
  minus,
  plus,
  quote,
  double_quote,
  dollar,
  at,
};

inline constexpr std::array<Start, 256> start_of = [] {
  std::array<Start, 256> table{};
  table[' '] = Start::blank;
  table['\t'] = Start::blank;
  for (char byte : {'(', ')', ',', ':', '/', '[', ']', '{', '}', '=', ';'}) {
    table[static_cast<std::uint8_t>(byte)] = Start::punctuation;
  }
  for (int byte = '0'; byte <= '9'; ++byte) table[byte] = Start::digit;
  for (int byte = 'a'; byte <= 'z'; ++byte) table[byte] = byte <= 'f' ? Start::hex_letter : Start::other_letter;
  for (int byte = 'A'; byte <= 'Z'; ++byte) table[byte] = byte <= 'F' ? Start::hex_letter : Start::other_letter;
  table['_'] = Start::other_letter;
  for (int byte = 0xC2; byte <= 0xF0; ++byte) table[byte] = Start::sequence_lead;
  table['-'] = Start::minus;
  table['+'] = Start::plus;
  table['\''] = Start::quote;
  table['"'] = Start::double_quote;
  table['$'] = Start::dollar;
  table['@'] = Start::at;
  return table;
}();

inline constexpr std::array<TokenKind, 128> punctuation_kind = [] {
  std::array<TokenKind, 128> table{};
  table['('] = TokenKind::left_paren;
  table[')'] = TokenKind::right_paren;
  table[','] = TokenKind::comma;
  table[':'] = TokenKind::colon;
  table['/'] = TokenKind::slash;
  table['['] = TokenKind::left_bracket;
  table[']'] = TokenKind::right_bracket;
  table['{'] = TokenKind::left_brace;
  table['}'] = TokenKind::right_brace;
  table['='] = TokenKind::equals;
  table[';'] = TokenKind::semicolon;
  return table;
}();

bool is_ascii_letter(std::uint8_t byte) { return static_cast<std::uint8_t>((byte | 0x20) - 'a') < 26; }

Lexed lex_minus(const Source& source, std::size_t start) {
  if (digit_at(source, start + 1)) {
    return lex_signed_number(source, start);
  }
  if (source.has(start + 1, 'I') && source.has(start + 2, 'N') && source.has(start + 3, 'F')) {
    return {start + 4, TokenKind::negative_infinity};
  }
  return {start + 1, TokenKind::minus};
}

Lexed lex_dollar_name(const Source& source, std::size_t start) {
  std::size_t end = start + 1;
  while (end < source.size && is_ascii_letter(source.bytes[end])) {
    ++end;
  }
  if (end == start + 1) {
    return error_at(source, end);
  }
  return {end, TokenKind::dollar_name};
}

// Returns the end of the name segment that begins at `pos`, or 0 when no segment begins there.
std::size_t segment_end(const Source& source, std::size_t pos) {
  const std::size_t width = ident_start_width(source, pos);
  return width == 0 ? 0 : skip_ident_continuations(source, pos + width);
}

// "@", dotted segments, and at most one "#" segment at the end. A dot or "#" that no segment
// follows is left for the next token.
Lexed lex_at_name(const Source& source, std::size_t start) {
  std::size_t end = segment_end(source, start + 1);
  if (end == 0) {
    return error_at(source, start + 1);
  }
  while (source.has(end, '.')) {
    const std::size_t next = segment_end(source, end + 1);
    if (next == 0) {
      return {end, TokenKind::at_name};
    }
    end = next;
  }
  if (source.has(end, '#')) {
    const std::size_t next = segment_end(source, end + 1);
    if (next != 0) {
      end = next;
    }
  }
  return {end, TokenKind::at_name};
}

// A name that begins with a hex letter may be the first group of a GUID, which wins when whole.
Lexed lex_hex_letter_led(const Source& source, std::size_t start) {
  const std::size_t guid = guid_end(source, start);
  if (guid != 0) {
    return {guid, TokenKind::guid};
  }
  return lex_identifier_tail(source, start + 1);
}

Lexed lex_token(const Source& source, std::size_t start) {
  const std::uint8_t first = source.bytes[start];
  switch (start_of[first]) {
    case Start::punctuation:
      return {start + 1, punctuation_kind[first]};
    case Start::digit:
      return lex_digit_led(source, start);
    case Start::hex_letter:
      return lex_hex_letter_led(source, start);
    case Start::other_letter:
      return lex_identifier_tail(source, start + 1);
    case Start::sequence_lead: {
      const std::size_t width = ident_start_width(source, start);
      if (width == 0) {
        return error_at(source, start + 1);
      }
      return lex_identifier_tail(source, start + width);
    }
    case Start::minus:
      return lex_minus(source, start);
    case Start::plus:
      if (digit_at(source, start + 1)) {
        return lex_signed_number(source, start);
      }
      return error_at(source, start + 1);
    case Start::quote:
      return lex_string(source, start);
    case Start::double_quote:
      return lex_json_string(source, start);
    case Start::dollar:
      return lex_dollar_name(source, start);
    case Start::at:
      return lex_at_name(source, start);
    case Start::blank:
    case Start::unrecognized:
      break;
  }
  return error_at(source, start + 1);
}

}  // namespace
}  // namespace lexing

void lex_query(QueryLexer& lexer) {
  const lexing::Source source(lexer.text);
  std::size_t pos = lexer.token_end;
  while (pos < source.size && lexing::start_of[source.bytes[pos]] == lexing::Start::blank) {
    ++pos;
  }
  lexer.token_start = pos;
  if (pos >= source.size) {
    lexer.token_end = pos;
    lexer.at_end = true;
    return;
  }
  const lexing::Lexed token = lexing::lex_token(source, pos);
  lexer.token_end = token.end;
  lexer.kind = token.kind;
  lexer.at_end = false;
}

}  // namespace vorel::odata_query
