#include <vorel/ir/shared_text.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

TEST(SharedText, CopiesShareTheBytesAndCompareByContent) {
  const SharedText original(std::string("Orders"));
  const SharedText copy = original;  // NOLINT: the copy is the point
  EXPECT_TRUE(copy.shares_with(original));
  EXPECT_EQ(copy.view().data(), original.view().data());

  const SharedText separate("Orders");
  EXPECT_FALSE(separate.shares_with(original));
  EXPECT_EQ(separate, original);
  EXPECT_EQ(separate, std::string_view("Orders"));
  EXPECT_FALSE(separate == SharedText("orders"));

  const SharedText empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty, SharedText(""));  // no bytes and an empty string compare equal

  const SharedText bytes(std::string_view("a\0b", 3));
  EXPECT_EQ(bytes.size(), 3u);
  EXPECT_FALSE(bytes == SharedText("a"));
}

}  // namespace
}  // namespace vorel::ir
