#include <vorel/odata_query/query_lexer.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "token_printing.hpp"

namespace vorel::odata_query {
namespace {

TEST(LexQuery, ReadsFromTokenEndAndStopsAtTheEnd) {
  QueryLexer lexer(" \tab  'x' \t");
  lex_query(lexer);
  ASSERT_FALSE(lexer.at_end);
  EXPECT_EQ(lexer.token_start, 2u);
  EXPECT_EQ(lexer.token_end, 4u);
  EXPECT_EQ(lexer.kind, TokenKind::name);

  lex_query(lexer);
  ASSERT_FALSE(lexer.at_end);
  EXPECT_EQ(lexer.token_start, 6u);
  EXPECT_EQ(lexer.token_end, 9u);
  EXPECT_EQ(lexer.kind, TokenKind::string);

  lex_query(lexer);
  EXPECT_TRUE(lexer.at_end);
  EXPECT_EQ(lexer.token_start, 11u);
  EXPECT_EQ(lexer.token_end, 11u);

  // At the end it stays at the end.
  lex_query(lexer);
  EXPECT_TRUE(lexer.at_end);
}

TEST(LexQuery, AnEmptyTextIsAtTheEndAtOnce) {
  QueryLexer lexer("");
  lex_query(lexer);
  EXPECT_TRUE(lexer.at_end);
  EXPECT_EQ(lexer.token_end, 0u);
}

std::string utf8(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

// True when the text is exactly one token of the kind.
bool is_one_token(std::string_view text, TokenKind kind) {
  QueryLexer lexer(text);
  lex_query(lexer);
  return !lexer.at_end && lexer.token_start == 0 && lexer.token_end == text.size() && lexer.kind == kind;
}

// The name classes follow the General Category data of Unicode 16.0.0: starts are "_" and the
// letters (L), continuations add the numbers (N), and typed-literal prefixes add the dot.
TEST(LexQuery, NameCharacterClassesHaveTheUnicode16Sizes) {
  std::size_t starts = 0;
  std::size_t continuations = 0;
  std::size_t prefix_characters = 0;
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) {
      continue;
    }
    const std::string character = utf8(code_point);
    starts += is_one_token(character, TokenKind::name) ? 1 : 0;
    continuations += is_one_token("a" + character, TokenKind::name) ? 1 : 0;
    prefix_characters += is_one_token("a.." + character + "''", TokenKind::prefixed_literal) ? 1 : 0;
  }
  EXPECT_EQ(starts, 141'029u);
  EXPECT_EQ(continuations, 142'940u);
  EXPECT_EQ(prefix_characters, 142'941u);
}

}  // namespace
}  // namespace vorel::odata_query
