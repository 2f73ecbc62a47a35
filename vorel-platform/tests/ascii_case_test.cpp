#include <vorel/platform/ascii_case.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

TEST(AsciiLower, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower(""), "");
  EXPECT_EQ(ascii_lower("Edm.Int32"), "edm.int32");
  EXPECT_EQ(ascii_lower("AZaz@[`{09_"), "azaz@[`{09_");
  EXPECT_EQ(ascii_lower("\xc3\x84pfel"), "\xc3\x84pfel");  // a non-ASCII capital stays
}

TEST(AsciiLower, ChangesExactlyTheTwentySixCapitalsOfAllBytes) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool capital = byte >= 'A' && byte <= 'Z';
    EXPECT_EQ(ascii_lower(c), capital ? static_cast<char>(byte + 32) : c) << byte;
  }
}

TEST(EqualsIgnoringAsciiCase, ComparesAfterFoldingAsciiLetters) {
  struct Case {
    std::string_view first;
    std::string_view second;
    bool equal;
  };
  constexpr Case cases[] = {
      {"", "", true},
      {"TRUE", "true", true},
      {"tRuE", "TrUe", true},
      {"true", "tru", false},
      {"true", "truf", false},
      {"@", "`", false},
      {"\xc3\x84", "\xc3\xa4", false},
  };
  for (const auto& [first, second, equal] : cases) {
    SCOPED_TRACE(std::string(first) + " / " + std::string(second));
    EXPECT_EQ(equals_ignoring_ascii_case(first, second), equal);
  }
}

}  // namespace
}  // namespace vorel::platform
