#include <vorel/residual/collate.hpp>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

constexpr std::uint8_t cs = 0, ascii_ci = 1, ci = 2;

struct OrderCase {
  std::uint8_t code;
  std::string_view a, b;
  std::strong_ordering expected;
};

TEST(CompareStrings, OrdersFoldedTextsByCodePoint) {
  const OrderCase cases[] = {
      {cs, "B", "a", std::strong_ordering::less},
      {ascii_ci, "a", "B", std::strong_ordering::less},
      {ci, "a", "B", std::strong_ordering::less},
      {ascii_ci, "ABC", "abc", std::strong_ordering::equal},
      {ascii_ci, "Ä", "ä", std::strong_ordering::less},  // U+00C4 before U+00E4: not folded
      {ci, "Ä", "ä", std::strong_ordering::equal},
      {ci, "STRASSE", "straße", std::strong_ordering::less},  // no full case folding
      {ci, "ΟΔΟΣ", "οδος", std::strong_ordering::equal},    // a final capital sigma folds to ς
      {ci, "ΟΔΟΣ", "οδοσ", std::strong_ordering::less},
      {ci, "ΣΑ", "σα", std::strong_ordering::equal},        // inside a word it is σ
      {cs, "ä", "a", std::strong_ordering::greater},
      {cs, "z", "ä", std::strong_ordering::less},
      {cs, "ab", "abc", std::strong_ordering::less},
      {cs, "", "", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    auto order = compare_strings(c.code, c.a, c.b);
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(*order, c.expected);
  }
}

TEST(CompareStrings, RefusesStringsWithoutACollation) {
  auto order = compare_strings(no_collation_code, "a", "a");
  ASSERT_FALSE(order.has_value());
  EXPECT_EQ(order.error().text(), "evaluation error: a string comparison without a collation reached the executor");
}

TEST(FoldText, ReturnsTheInputWhenNothingChanges) {
  EXPECT_FALSE(fold_text(cs, "ABC").is_copy());
  EXPECT_FALSE(fold_text(ascii_ci, "abc ÄÖ").is_copy());
  EXPECT_TRUE(fold_text(ascii_ci, "Abc").is_copy());
  EXPECT_EQ(fold_text(ascii_ci, "AbÄ").view(), "abÄ");
  EXPECT_EQ(fold_text(ci, "İ").view(), "i\u0307");
  EXPECT_EQ(fold_text(no_collation_code, "ABC").view(), "ABC");
}

TEST(CollationCode, IsTheCaseModeAndRefusesUnresolved) {
  EXPECT_EQ(collation_code(std::nullopt), std::uint8_t(255));
  ir::Collation named{{ir::CollationName::Kind::named, ir::SharedText("de_DE")}, ir::CaseMode::insensitive};
  EXPECT_EQ(collation_code(named), std::uint8_t(2));
  ir::Collation unresolved{{ir::CollationName::Kind::unresolved, {}}, ir::CaseMode::sensitive};
  EXPECT_EQ(collation_code(unresolved).error().text(), "unsupported: unresolved collation");
  EXPECT_EQ(key_collation_code(unresolved).error().text(), "unsupported: unresolved key collation");
}

struct FindCase {
  std::uint8_t code;
  std::string_view haystack, needle;
  std::optional<std::size_t> expected;
};

TEST(CollatedFind, ReportsFoldedCodePointPositions) {
  const FindCase cases[] = {
      {cs, "", "", 0},
      {cs, "abc", "", 0},
      {cs, "ab", "abc", std::nullopt},
      {cs, "abcabc", "ca", 2},
      {cs, "abc", "x", std::nullopt},
      {cs, "Hello", "LL", std::nullopt},
      {ascii_ci, "Hello", "LL", 2},
      {ci, "İx", "x", 2},  // İ lowercases to two code points
      {cs, "héllo", "llo", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.haystack) + " / " + std::string(c.needle));
    EXPECT_EQ(collated_find(c.code, c.haystack, c.needle), c.expected);
  }
}

TEST(CollatedAffixes, FoldBothSides) {
  EXPECT_TRUE(collated_starts_with(cs, "abc", ""));
  EXPECT_TRUE(collated_ends_with(cs, "", ""));
  EXPECT_FALSE(collated_starts_with(cs, "ab", "abc"));
  EXPECT_TRUE(collated_ends_with(cs, "abc", "bc"));
  EXPECT_FALSE(collated_starts_with(cs, "Abc", "ab"));
  EXPECT_TRUE(collated_starts_with(ascii_ci, "Abc", "aB"));
  EXPECT_TRUE(collated_ends_with(ci, "ÖL", "öl"));
}

TEST(CaseMappings, AreTheFullUnicodeMappings) {
  EXPECT_EQ(upper_text("straße"), "STRASSE");
  EXPECT_EQ(lower_text("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(lower_text("ΟΔΟΣ ΚΑΙ"), "οδος και");
  EXPECT_EQ(upper_text("abc"), "ABC");
  EXPECT_EQ(code_point_count("héllo"), 5u);
  EXPECT_EQ(decode_utf8("a\xff" "b"), std::u32string(U"a\uFFFDb"));
}

}  // namespace
}  // namespace vorel::residual
