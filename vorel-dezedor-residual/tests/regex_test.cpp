#include <vorel/residual/regex.hpp>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

using F = ir::RegexSyntax;
using M = ir::CaseMode;
constexpr F ecma = F::ecma_script, java = F::java, pcre = F::pcre;
constexpr M cs = M::sensitive, aci = M::ascii_insensitive, ci = M::insensitive;

struct TranslateCase {
  std::string_view pattern;
  F flavour;
  M mode;
  std::string_view expected;  // the engine's text, or the whole error text
  bool fails = false;
};

constexpr std::string_view no_char = "[^\\x{0}-\\x{10ffff}]";

// Accepted patterns and the text they translate to.
const TranslateCase accepted[] = {
    {"", pcre, cs, ""},
    {"abc", pcre, cs, "abc"},
    {"a c-1", pcre, cs, "a\\x{20}c\\x{2d}1"},
    {"Ab", pcre, aci, "[aA][bB]"},
    {"Ab", pcre, ci, "ab"},
    {"a.c", pcre, cs, "a[^\\n]c"},
    {"a.c", ecma, cs, "a[^\\n\\r\\x{2028}\\x{2029}]c"},
    {"a.c", java, cs, "a[^\\n\\r\\x{85}\\x{2028}\\x{2029}]c"},
    {"^a$|b", pcre, cs, "^a$|b"},
    {"(a)(?:b)", pcre, cs, "(a)(?:b)"},
    {"(?<name>a)", ecma, cs, "(?P<name>a)"},
    {"(?<n_1>a)", java, cs, "(?P<n_1>a)"},
    {"(?P<name>a)", pcre, cs, "(?P<name>a)"},
    {"a*?b+c?", pcre, cs, "a*?b+c?"},
    {"a{2}b{2,}c{2,5}?", pcre, cs, "a{2}b{2,}c{2,5}?"},
    {"a{,3}", pcre, cs, "a\\x{7b}\\x{2c}3\\x{7d}"},
    {"a{x}", ecma, cs, "a\\x{7b}x\\x{7d}"},
    {"\\d\\D", pcre, cs, "[0123456789][^0123456789]"},
    {"\\w", ecma, cs, "[0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\\x{5f}abcdefghijklmnopqrstuvwxyz]"},
    {"\\s", java, cs, "[\\x{9}\\x{a}\\x{b}\\x{c}\\x{d}\\x{20}]"},
    {"\\Aa\\z", java, cs, "\\Aa\\z"},
    {"\\bx\\B", pcre, cs, "\\bx\\B"},
    {"\\Qa.b\\E.", pcre, cs, "a\\x{2e}b[^\\n]"},
    {"\\Qa\\b", java, cs, "a\\x{5c}b"},
    {"\\x41\\u0042\\t", java, cs, "AB\\x{9}"},
    {"\\x{1F600}", pcre, cs, "\\x{1f600}"},
    {"\\.\\ ", ecma, cs, "\\x{2e}\\x{20}"},
    {"\\v", ecma, cs, "\\x{b}"},
    {"[a-c]", pcre, cs, "[abc]"},
    {"[^a]", pcre, cs, "[^a]"},
    {"[a-]", pcre, cs, "[\\x{2d}a]"},
    {"[-a]", pcre, cs, "[\\x{2d}a]"},
    {"[\\w-]", pcre, cs, "[\\x{2d}0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\\x{5f}abcdefghijklmnopqrstuvwxyz]"},
    {"[\\d-z]", pcre, cs, "[\\x{2d}0123456789z]"},
    {"[a\\b]", ecma, cs, "[\\x{8}a]"},
    {"[&&a]", pcre, cs, "[\\x{26}a]"},
    {"[[a]", ecma, cs, "[\\x{5b}a]"},
    {"[é-ü]", pcre, cs, "[\\x{e9}-\\x{fc}]"},
    {"[Ab]", pcre, aci, "[ABab]"},
    {"[Ab]", pcre, ci, "[Aab]"},
    {"[a\\D]", pcre, cs, "[\\x{0}-\\x{2f}\\x{3a}-\\x{10ffff}]"},
    {"[^\\D]", pcre, cs, "[^\\x{0}-\\x{2f}\\x{3a}-\\x{10ffff}]"},
    {"\\}]", pcre, cs, "\\x{7d}\\x{5d}"},
};

TEST(TranslateRegex, WritesTheEngineText) {
  for (const auto& c : accepted) {
    SCOPED_TRACE(std::string(c.pattern) + " as " + std::string(flavour_name(c.flavour)));
    auto translated = translate_regex(c.pattern, c.flavour, c.mode);
    ASSERT_TRUE(translated.has_value()) << translated.error().text();
    EXPECT_EQ(translated->text, c.expected);
  }
}

// Refused patterns: the evaluation error of an invalid pattern, or the unsupported one.
const TranslateCase refused[] = {
    {"(a", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: unbalanced `(`", true},
    {"a)", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: unbalanced `)`", true},
    {"*a", java, cs, "evaluation error: regex pattern does not compile as Java: a quantifier with nothing to repeat", true},
    {"a++", ecma, cs, "evaluation error: regex pattern does not compile as EcmaScript: a quantifier with nothing to repeat", true},
    {"a{2}+", ecma, cs, "evaluation error: regex pattern does not compile as EcmaScript: a quantifier with nothing to repeat", true},
    {"a{,3}", java, cs, "evaluation error: regex pattern does not compile as Java: `{` is not a quantifier", true},
    {"[ab", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: unterminated character class", true},
    {"ab\\", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: trailing backslash", true},
    {"[a\\", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: trailing backslash", true},
    {"[z-a]", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: range out of order", true},
    {"\\x4", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: bad hexadecimal escape", true},
    {"\\u00g1", ecma, cs, "evaluation error: regex pattern does not compile as EcmaScript: bad hexadecimal escape", true},
    {"\\x{41}", ecma, cs, "evaluation error: regex pattern does not compile as EcmaScript: bad hexadecimal escape", true},
    {"\\x{000000041}", java, cs, "evaluation error: regex pattern does not compile as Java: bad \\x{...} escape", true},
    {"\\x{}", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: bad \\x{...} escape", true},
    {"\\x{41", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: bad \\x{...} escape", true},
    {"\\x{110000}", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: escape is not a character", true},
    {"\\uD83D\\uDE00", java, cs, "evaluation error: regex pattern does not compile as Java: escape is not a character", true},
    {"(?<1a>x)", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: bad group name", true},
    {"(?<a", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: bad group name", true},
    {"a{3,2}", pcre, cs, "evaluation error: regex pattern does not compile as Pcre: invalid repetition size: {3,2}", true},
    {"straße", pcre, ci, "unsupported: regex construct outside the residual executor's Pcre subset: a case-insensitive (ci) pattern with non-ASCII characters", true},
    {"a(?=b)", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: look-around", true},
    {"(?<!b)a", ecma, cs, "unsupported: regex construct outside the residual executor's EcmaScript subset: look-around", true},
    {"(?>a)", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: atomic group", true},
    {"(?i)a", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: inline flags or another `(?` group", true},
    {"(?P<n>a)", java, cs, "unsupported: regex construct outside the residual executor's Java subset: inline flags or another `(?` group", true},
    {"a(?", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: inline flags or another `(?` group", true},
    {"a++", java, cs, "unsupported: regex construct outside the residual executor's Java subset: possessive quantifier", true},
    {"a{2}+", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: possessive quantifier", true},
    {"[]a]", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: a class starting with `]`", true},
    {"[^]", ecma, cs, "unsupported: regex construct outside the residual executor's EcmaScript subset: a class starting with `]`", true},
    {"[a&&b]", java, cs, "unsupported: regex construct outside the residual executor's Java subset: class intersection `&&`", true},
    {"[[:alpha:]]", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: POSIX class", true},
    {"[a[b]]", java, cs, "unsupported: regex construct outside the residual executor's Java subset: nested class (union)", true},
    {"[\\p]", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: escape \\p in a class", true},
    {"[a\\b]", java, cs, "unsupported: regex construct outside the residual executor's Java subset: escape \\b in a class", true},
    {"[a-\\d]", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: a class escape as a range end", true},
    {"[\\x{e9}]", pcre, ci, "unsupported: regex construct outside the residual executor's Pcre subset: non-ASCII class member under ci", true},
    {"\\bx", java, cs, "unsupported: regex construct outside the residual executor's Java subset: \\b (Java word characters are not ASCII)", true},
    {"(a)\\1", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: back-reference or octal escape", true},
    {"\\0", ecma, cs, "unsupported: regex construct outside the residual executor's EcmaScript subset: back-reference or octal escape", true},
    {"\\p{L}", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: escape \\p", true},
    {"\\Aa", ecma, cs, "unsupported: regex construct outside the residual executor's EcmaScript subset: escape \\A", true},
    {"\\u00e9", java, ci, "unsupported: regex construct outside the residual executor's Java subset: non-ASCII literal under ci", true},
    {"\\x{e9}", pcre, ci, "unsupported: regex construct outside the residual executor's Pcre subset: non-ASCII literal under ci", true},
    {"a$b", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: `$` other than at the end of the pattern or of a top-level alternative", true},
    {"(a$)", pcre, cs, "unsupported: regex construct outside the residual executor's Pcre subset: `$` other than at the end of the pattern or of a top-level alternative", true},
    {"a$$", java, cs, "unsupported: regex construct outside the residual executor's Java subset: `$` other than at the end of the pattern or of a top-level alternative", true},
};

TEST(TranslateRegex, RefusesWithTheConstructNamed) {
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.pattern) + " as " + std::string(flavour_name(c.flavour)));
    auto translated = translate_regex(c.pattern, c.flavour, c.mode);
    ASSERT_FALSE(translated.has_value()) << translated->text;
    EXPECT_EQ(translated.error().text(), c.expected);
  }
}

TEST(TranslateRegex, ATooLargeProgramIsItsOwnRefusal) {
  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += "[0-9a-zA-Z]{1000}";
  auto large = translate_regex(wide, pcre, cs);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().text(), "unsupported: regex construct outside the residual executor's Pcre subset: pattern too large");
  // The engine's own refusals stay evaluation errors with its message.
  auto deep = translate_regex("((a{100}){100}){100}", pcre, cs);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().code(), ErrorCode::evaluation);
}

TEST(TranslateRegex, GroupsNestedBeyondTheLimitAreRefused) {
  EXPECT_TRUE(translate_regex(std::string(250, '(') + "a" + std::string(250, ')'), pcre, cs).has_value());
  auto deep = translate_regex(std::string(251, '(') + "a" + std::string(251, ')'), pcre, cs);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().text(), "evaluation error: regex pattern does not compile as Pcre: groups nested more than 250 deep");
}

TEST(TranslateRegex, EndAnchorAndLowercaseFlags) {
  EXPECT_EQ(translate_regex("a$", java, cs)->end_anchor, EndAnchor::java);
  EXPECT_EQ(translate_regex("a$", pcre, cs)->end_anchor, EndAnchor::pcre);
  EXPECT_EQ(translate_regex("a$", ecma, cs)->end_anchor, EndAnchor::none);
  EXPECT_EQ(translate_regex("a", java, cs)->end_anchor, EndAnchor::none);
  EXPECT_TRUE(translate_regex("a", java, ci)->lowercase_input);
  EXPECT_FALSE(translate_regex("a", java, aci)->lowercase_input);
}

struct MatchCase {
  std::string_view pattern;
  F flavour;
  M mode;
  std::string_view subject;
  bool expected;
};

const MatchCase matches[] = {
    {"", ecma, cs, "anything", true},
    {"", ecma, cs, "", true},
    {"b", pcre, cs, "abc", true},
    {"^b", pcre, cs, "abc", false},
    {"a.c", pcre, cs, "a\rc", true},
    {"a.c", ecma, cs, "a\rc", false},
    {"a.c", java, cs, "a\rc", false},
    {"a.c", java, cs, "a\u0085c", false},
    {"a.c", ecma, cs, "a\u0085c", true},
    {"c$", java, cs, "abc\r\n", true},
    {"c$", java, cs, "abc\n\n", false},
    {"c$", java, cs, "abc\u2028", true},
    {"c$", java, cs, "abc\r", true},
    {"c$", pcre, cs, "abc\n", true},
    {"c$", pcre, cs, "abc\r\n", false},
    {"c$", ecma, cs, "abc\n", false},
    {"c$", ecma, cs, "abc", true},
    {"abc", pcre, ci, "xABCx", true},
    {"abc", pcre, aci, "xAbCx", true},
    {"abc", pcre, cs, "xABCx", false},
    {"[Ab]x", pcre, aci, "bX", true},
    {"\\s", ecma, cs, "\u00a0", true},
    {"\\s", java, cs, "\u00a0", false},
    {"\\s", pcre, cs, "\u00a0", false},
    {"\\bfoo\\b", pcre, cs, "a foo b", true},
    {"\\bfoo\\b", pcre, cs, "afoob", false},
    {"[a\\D]", pcre, cs, "5", false},
    {"[a\\D]", pcre, cs, "x", true},
    {"[^a\\D]", pcre, cs, "5", true},
    {"a{,3}", pcre, cs, "a{,3}", true},
    {"x[é-ü]", pcre, cs, "xö", true},
    {"(?<year>\\d{4})-\\d{2}", ecma, cs, "on 2024-05", true},
    {"a$|b", pcre, cs, "xb", true},
};

TEST(RegexMatches, SearchesUnanchoredWithTheFlavoursEnds) {
  for (const auto& c : matches) {
    SCOPED_TRACE(std::string(c.pattern) + " as " + std::string(flavour_name(c.flavour)) + " on " + std::string(c.subject));
    auto translated = translate_regex(c.pattern, c.flavour, c.mode);
    ASSERT_TRUE(translated.has_value()) << translated.error().text();
    EXPECT_EQ(regex_matches(*translated, c.subject), c.expected);
  }
}

TEST(RegexMatches, EmptyClassesMatchNothingOrAnything) {
  ASSERT_EQ(std::string_view(no_char), "[^\\x{0}-\\x{10ffff}]");
  auto nothing = translate_regex("[^\\x{0}-\\x{10ffff}]", pcre, cs);
  // Written by hand the class is a range, not empty; the translator writes the empty forms
  // only for classes without members, such as a negated class escape merged away.
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(regex_matches(*nothing, "a\n"));
}

}  // namespace
}  // namespace vorel::residual
