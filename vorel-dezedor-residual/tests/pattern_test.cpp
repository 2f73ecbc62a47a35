#include <vorel/residual/pattern.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/regex_cache.hpp>

namespace vorel::residual {
namespace {

constexpr std::uint8_t cs = 0, ascii_ci = 1, ci = 2;

struct LikeCase {
  std::uint8_t code;
  std::string_view subject, pattern;
  bool expected;
};

TEST(LikeMatches, WholeSubjectAgainstWholePattern) {
  const LikeCase cases[] = {
      {cs, "abc", "a%", true},
      {cs, "abc", "%c", true},
      {cs, "abc", "%", true},
      {cs, "abc", "a_c", true},
      {cs, "ac", "a_c", false},
      {cs, "", "%", true},
      {cs, "", "", true},
      {cs, "a", "", false},
      {cs, "abc", "b", false},
      {cs, "Abc", "a%", false},
      {ascii_ci, "Abc", "a%", true},
      {ascii_ci, "Äbc", "ä%", false},
      {ci, "Äbc", "ä%", true},
      {cs, "50%", "50\\%", true},
      {cs, "50x", "50\\%", false},
      {cs, "a\\b", "a\\\\b", true},
      {cs, "ab\\", "ab\\", true},
      {cs, "é", "_", true},
      {ci, "İ", "__", true},
      {ci, "İ", "_", false},
      {cs, "abcbc", "a%bc", true},
      {cs, "abcbd", "a%bc", false},
      {cs, "a.b", "a.b", true},
      {cs, "axb", "a.b", false},
      {cs, "aXb", "a[X]b", false},
      {cs, "mississippi", "%iss%ppi", true},
      {cs, "abc", "%%%", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} like {} under {}", c.subject, c.pattern, c.code));
    EXPECT_EQ(like_matches(c.code, c.subject, c.pattern), c.expected);
  }
  EXPECT_EQ(like_without_collation().text(), "evaluation error: like without a collation");
}

TEST(CachedRegex, TranslatesEachPatternOncePerRunFailuresIncluded) {
  ResidualContext ctx{ResidualLimits{}};
  const ir::SharedText bad("(a");
  for (int row = 0; row < 3; ++row) {
    auto outcome = cached_regex(ctx, bad, ir::RegexSyntax::pcre, ir::CaseMode::sensitive);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(), "evaluation error: regex pattern does not compile as Pcre: unbalanced `(`");
  }
  auto good = cached_regex(ctx, ir::SharedText("b"), ir::RegexSyntax::pcre, ir::CaseMode::sensitive);
  ASSERT_TRUE(good.has_value());
  EXPECT_TRUE(regex_matches(*good, "abc"));
  // The same text under another case mode or flavour is another entry.
  ASSERT_TRUE(cached_regex(ctx, ir::SharedText("b"), ir::RegexSyntax::pcre, ir::CaseMode::insensitive).has_value());
  ASSERT_TRUE(cached_regex(ctx, ir::SharedText("b"), ir::RegexSyntax::java, ir::CaseMode::sensitive).has_value());
  EXPECT_EQ(ctx.regex_cache().translations(), 4u);
  EXPECT_EQ(ctx.regex_cache().size(), 4u);
}

TEST(CachedRegex, TheEntryAfterTheCapacityEmptiesTheCacheFirst) {
  RegexCache cache;
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(cache.get(ir::SharedText(fmt::format("p{}", i)), ir::RegexSyntax::pcre, ir::CaseMode::sensitive));
  }
  EXPECT_EQ(cache.size(), 256u);
  auto last = cache.get(ir::SharedText("p256"), ir::RegexSyntax::pcre, ir::CaseMode::sensitive);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(regex_matches(*last, "xp256"));
  EXPECT_EQ(cache.size(), 1u);
  // An entry dropped with the others is translated again when it comes back.
  ASSERT_TRUE(cache.get(ir::SharedText("p0"), ir::RegexSyntax::pcre, ir::CaseMode::sensitive));
  EXPECT_EQ(cache.translations(), 258u);
}

}  // namespace
}  // namespace vorel::residual
