#include <vorel/metadata/portable_pattern.hpp>

#include <string>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

constexpr std::string_view accepted_patterns[] = {
    "", "a|", "|a", "()", "^a$", "a^b", "a*?", "a{2,5}?", "a{3,3}", "a{3,}", "a{1000}", "(?:x)", "[a-]",
    "[-a]", "[a-a]", "[\\x41-\\x5A]", "[a&b]", "\\}", "[^a]", "\\d+\\.\\w*", "é+",
    "(a|b)*c", "[\\]]", "\\x4a", "[a-z0-9_]{1,8}",
};

struct RefusedPattern {
  std::string_view pattern;
  std::string_view message;
};

constexpr RefusedPattern refused_patterns[] = {
    {"^*", "nothing to repeat"},
    {"$+", "nothing to repeat"},
    {"*a", "nothing to repeat"},
    {"a|?", "nothing to repeat"},
    {"a**", "a repeat cannot be repeated"},
    {"a*+", "a repeat cannot be repeated"},
    {"a??+", "a repeat cannot be repeated"},
    {"a{2}{3}", "a repeat cannot be repeated"},
    {"a{5,3}", "repeat count range is reversed"},
    {"a{,3}", "malformed `{n,m}` repeat"},
    {"a{}", "malformed `{n,m}` repeat"},
    {"a{3", "malformed `{n,m}` repeat"},
    {"a{3,4", "malformed `{n,m}` repeat"},
    {"a{12345678901}", "malformed `{n,m}` repeat"},
    {"a{1001}", "repeat count above 1000"},
    {"a{1,1001}", "repeat count above 1000"},
    {"(?i)x", "only `(?:` groups are allowed after `(?`"},
    {"(?=x)", "only `(?:` groups are allowed after `(?`"},
    {"(?P<n>x)", "only `(?:` groups are allowed after `(?`"},
    {"(?", "only `(?:` groups are allowed after `(?`"},
    {"(a", "unbalanced `(`"},
    {"a)", "unbalanced `)`"},
    {"(a))", "unbalanced `)`"},
    {"[]a]", "empty class"},
    {"[^]", "empty negated class"},
    {"[z-a]", "class range is reversed"},
    {"[\\d-z]", "a class range needs single characters"},
    {"[a-\\w]", "a class range needs single characters"},
    {"[a&&b]", "`&&` inside a class is a set operation in RE2"},
    {"[a~~b]", "`~~` inside a class is a set operation in RE2"},
    {"[--a]", "`--` inside a class is a set operation in RE2"},
    {"[a--b]", "class range is reversed"},  // a range from `a` to `-`
    {"[[]", "`[` inside a class must be escaped"},
    {"[a-[]", "`[` inside a class must be escaped"},
    {"[a", "unbalanced `[`"},
    {"[^", "unbalanced `[`"},
    {"[", "unbalanced `[`"},
    {"}", "`}` must be escaped"},
    {"]", "`]` must be escaped"},
    {"a{", "malformed `{n,m}` repeat"},
    {"{", "`{` must be escaped"},
    {"\\b", "`\\b` and `\\B` are not in the subset"},
    {"\\B", "`\\b` and `\\B` are not in the subset"},
    {"[\\b]", "`\\b` is not in the subset"},
    {"\\1", "back-references and `\\0` are not in the subset"},
    {"\\0", "back-references and `\\0` are not in the subset"},
    {"\\x4", "`\\x` needs two hex digits"},
    {"\\x4G", "`\\x` needs two hex digits"},
    {"\\p{L}", "`\\p` classes are not in the subset"},
    {"[\\P{L}]", "`\\p` classes are not in the subset"},
    {"\\A", "`\\A` is not in the subset"},
    {"\\k<n>", "`\\k` is not in the subset"},
    {"\\é", "`\\é` is not in the subset"},
    {"ab\\", "pattern ends with `\\`"},
    {"[a\\", "pattern ends with `\\`"},
};

TEST(PortablePattern, AcceptsThePortableSubset) {
  for (const auto pattern : accepted_patterns) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(check_portable_pattern(pattern), std::nullopt);
  }
}

TEST(PortablePattern, RefusesWithTheMessageOfTheConstruct) {
  for (const auto& [pattern, message] : refused_patterns) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(check_portable_pattern(pattern), std::optional<std::string>(message));
  }
}

std::string nested_groups(std::size_t depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); }

TEST(PortablePattern, AcceptsThirtyTwoNestedGroupsButNotThirtyThree) {
  EXPECT_EQ(check_portable_pattern(nested_groups(32)), std::nullopt);
  EXPECT_EQ(check_portable_pattern(nested_groups(33)), std::optional<std::string>("groups nested too deeply"));
}

}  // namespace
}  // namespace vorel::metadata
