#include <vorel/platform/debug_quoted.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

struct QuotedCase {
  std::string_view text;
  std::string_view expected;
};

constexpr QuotedCase quoted_cases[] = {
    {"", R"("")"},
    {"plain text", R"("plain text")"},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(a\b)", R"("a\\b")"},
    {"line\nfeed\rtab\t", R"("line\nfeed\rtab\t")"},
    {std::string_view("nul\0end", 7), R"("nul\0end")"},
    {"bell\x07 and delete\x7f", R"("bell\u{7} and delete\u{7f}")"},
    {"\x1b", R"("\u{1b}")"},
    {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
};

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharactersOnly) {
  for (const auto& [text, expected] : quoted_cases) {
    SCOPED_TRACE(std::string(expected));
    EXPECT_EQ(debug_quoted(text), expected);
  }
}

}  // namespace
}  // namespace vorel::platform
