#include <vorel/platform/utf8_text.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

constexpr std::size_t npos = std::string_view::npos;

TEST(FirstInvalidUtf8, NamesTheFirstByteThatBeginsNoWellFormedSequence) {
  struct Case {
    std::string_view text;
    std::size_t first_invalid;
  };
  const Case cases[] = {
      {"", npos},
      {"plain ascii", npos},
      {"caf\xc3\xa9", npos},                       // 2 bytes
      {"\xe2\x82\xac 5", npos},                    // 3 bytes
      {"\xf0\x9f\x98\x80", npos},                  // 4 bytes
      {"\xf4\x8f\xbf\xbf", npos},                  // U+10FFFF, the last code point
      {"ab\x80", 2},                               // a lone continuation byte
      {"a\xc3", 1},                                // cut short at the end
      {"a\xe2\x82", 1},                            // cut short at the end
      {"\xc3(", 0},                                // the second byte is no continuation
      {"x\xc0\xaf", 1},                            // overlong "/"
      {"\xc1\xbf", 0},                             // overlong, two bytes
      {"\xe0\x80\xaf", 0},                         // overlong, three bytes
      {"\xf0\x80\x80\xaf", 0},                     // overlong, four bytes
      {"ok\xed\xa0\x80", 2},                       // a surrogate
      {"\xf4\x90\x80\x80", 0},                     // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", 0},                 // five-byte form
      {"\xff", 0},
      {"\xc3\xa9\xc3\xa9\xfe", 4},
      {std::string_view("a\0b\xc3", 4), 3},       // NUL is valid text
  };
  for (const auto& [text, first_invalid] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_EQ(first_invalid_utf8(text), first_invalid);
    EXPECT_EQ(is_valid_utf8(text), first_invalid == npos);
  }
}

TEST(DecodeUtf8, ReturnsTheCodePointAndMovesPastIt) {
  struct Case {
    std::string_view text;
    std::optional<char32_t> code;
    std::size_t next;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xc2\xa0", U'\u00a0', 2},
      {"\xe3\x80\x80", U'\u3000', 3},
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"\xc0\xa0", std::nullopt, 1},               // overlong space moves one byte only
      {"\xe2\x80", std::nullopt, 1},
      {"\x85", std::nullopt, 1},
  };
  for (const auto& [text, code, next] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8(text, pos), code);
    EXPECT_EQ(pos, next);
  }
}

TEST(TrimUnicodeSpace, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\r\n\v\fabc \t", "abc"},
      {"a b", "a b"},                                             // inner space stays
      {"   ", ""},
      {"\xc2\xa0" "x" "\xc2\x85", "x"},                           // NBSP, NEL
      {"\xe1\x9a\x80" "x" "\xe3\x80\x80", "x"},                   // U+1680, U+3000
      {"\xe2\x80\x80\xe2\x80\x8a" "x" "\xe2\x80\xa8\xe2\x80\xa9", "x"},  // U+2000, U+200A, U+2028, U+2029
      {"\xe2\x80\xaf" "x" "\xe2\x81\x9f", "x"},                   // U+202F, U+205F
      {"\xe2\x80\x8b" "x", "\xe2\x80\x8b" "x"},                   // U+200B is not White_Space
      {"\xc2\xa0\xc2\xa0", ""},
      {" caf\xc3\xa9 ", "caf\xc3\xa9"},
      {"\xc0\xa0" "x", "\xc0\xa0" "x"},                           // an overlong space is not a space
      {"x\x85", "x\x85"},                                         // a lone byte 0x85 is not NEL
      {" \xff ", "\xff"},                                         // a malformed byte is kept as text
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_EQ(trim_unicode_space(text), trimmed);
    EXPECT_EQ(is_unicode_blank(text), trimmed.empty());
  }
}

TEST(IsUnicodeSpace, KnowsTheWhiteSpaceCodePoints) {
  for (const char32_t code : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680',
                              U'\u2000', U'\u2005', U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f',
                              U'\u3000'}) {
    EXPECT_TRUE(is_unicode_space(code)) << std::hex << std::uint32_t(code);
  }
  for (const char32_t code : {U'\0', U'\b', U'\x0e', U'x', U'\u0084', U'\u00a1', U'\u180e', U'\u200b',
                              U'\u2030', U'\u2060', U'\ufeff', U'\u3001'}) {
    EXPECT_FALSE(is_unicode_space(code)) << std::hex << std::uint32_t(code);
  }
}

}  // namespace
}  // namespace vorel::platform
