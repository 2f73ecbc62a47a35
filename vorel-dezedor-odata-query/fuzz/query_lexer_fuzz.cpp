// Lexes arbitrary bytes and checks what holds for every input: no crash, tokens in order with
// nothing but spaces and tabs between them, and every token of the shape its kind promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <vorel/odata_query/query_lexer.hpp>

namespace {

using vorel::odata_query::QueryLexer;
using vorel::odata_query::TokenKind;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_well_formed_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    if (pos + length > text.size()) {
      return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[pos + i]);
      if (i == 1 ? (byte < low || byte > high) : !is_continuation_byte(byte)) {
        return false;
      }
    }
    pos += length;
  }
  return true;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

void check_shape(std::string_view token, TokenKind kind) {
  const char first = token.front();
  const char last = token.back();
  switch (kind) {
    case TokenKind::left_paren:
    case TokenKind::right_paren:
    case TokenKind::comma:
    case TokenKind::colon:
    case TokenKind::slash:
    case TokenKind::left_bracket:
    case TokenKind::right_bracket:
    case TokenKind::left_brace:
    case TokenKind::right_brace:
    case TokenKind::equals:
    case TokenKind::semicolon:
      require(token.size() == 1 && token.front() == "(),:/[]{}=;"[static_cast<int>(kind)]);
      break;
    case TokenKind::minus:
      require(token == "-");
      break;
    case TokenKind::negative_infinity:
      require(token == "-INF");
      break;
    case TokenKind::name:
    case TokenKind::qualified_name:
      require(first != '.' && (first < '0' || first > '9') && token.find('\'') == std::string_view::npos);
      require((kind == TokenKind::qualified_name) == (token.find('.') != std::string_view::npos));
      break;
    case TokenKind::dollar_name:
      require(first == '$' && token.size() > 1 && is_ascii(token));
      break;
    case TokenKind::at_name:
      require(first == '@' && token.size() > 1);
      break;
    case TokenKind::number:
    case TokenKind::date:
    case TokenKind::date_time_offset:
    case TokenKind::time_of_day:
    case TokenKind::guid:
      require(is_ascii(token) && last >= '0' && last <= 'z');
      break;
    case TokenKind::string:
      require(token.size() >= 2 && first == '\'' && last == '\'');
      break;
    case TokenKind::prefixed_literal:
      require(first != '\'' && last == '\'' && token.find('\'') < token.size() - 1);
      break;
    case TokenKind::json_string:
      require(token.size() >= 2 && first == '"' && last == '"');
      break;
    case TokenKind::unrecognized:
      break;
    default:
      require(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool well_formed = is_well_formed_utf8(text);
  QueryLexer lexer(text);
  std::size_t covered_to = 0;
  for (lex_query(lexer); !lexer.at_end; lex_query(lexer)) {
    require(lexer.token_start >= covered_to && lexer.token_start < lexer.token_end && lexer.token_end <= size);
    for (std::size_t pos = covered_to; pos < lexer.token_start; ++pos) {
      require(text[pos] == ' ' || text[pos] == '\t');
    }
    const std::string_view token = text.substr(lexer.token_start, lexer.token_end - lexer.token_start);
    check_shape(token, lexer.kind);
    // In well-formed text every token begins and ends on a character boundary.
    if (well_formed) {
      require(!is_continuation_byte(static_cast<unsigned char>(token.front())));
      require(lexer.token_end == size || !is_continuation_byte(data[lexer.token_end]));
    }
    covered_to = lexer.token_end;
  }
  require(lexer.token_end == size);
  for (std::size_t pos = covered_to; pos < size; ++pos) {
    require(text[pos] == ' ' || text[pos] == '\t');
  }
  return 0;
}
