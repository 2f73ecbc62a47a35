#include <string>

#include <gtest/gtest.h>
#include <vorel/metadata/identifier.hpp>

namespace vorel::metadata {
namespace {

std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(SimpleIdentifier, AcceptsAndRefusesByCharacterClassAndLength) {
  struct Case {
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"Orders", true},
      {"_private9", true},
      {"a_1_b", true},
      {"", false},
      {"9lives", false},
      {"order-line", false},
      {"order.line", false},
      {"order line", false},
      {"Stra\xC3\x9F" "e\xC3\xBC" "ber", true},  // sharp s and umlaut
      {"x\xC2\xB2", true},                        // superscript two is numeric
      {"\xC2\xB2x", false},                       // but cannot come first
      {repeat("\xC3\xA9", 128), true},            // 256 bytes, 128 characters
      {repeat("a", 128), true},
      {repeat("a", 129), false},
      {"bad\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_simple_identifier(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vorel::metadata
