#include <vorel/residual/key_index.hpp>

#include <string>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

KeyList pair_key(std::int64_t a, std::string_view b) {
  KeyList key;
  key.push_back(KeyValue::exact(a, 0));
  KeyValue text;
  text.tag = KeyTag::text;
  text.text = std::string(b);
  key.push_back(std::move(text));
  return key;
}

TEST(ResidualKeyIndex, NumbersKeysInFirstInsertionOrderThroughManyGrowths) {
  KeyListIndex index;
  for (int round = 0; round < 2; ++round) {
    for (std::int64_t i = 0; i < 5000; ++i) {
      const auto [number, inserted] = index.insert(pair_key(i, i % 2 ? "odd" : "even"));
      EXPECT_EQ(number, std::uint32_t(i));
      EXPECT_EQ(inserted, round == 0);
    }
  }
  EXPECT_EQ(index.size(), 5000u);
  EXPECT_EQ(index.find(pair_key(4321, "odd")), std::optional<std::uint32_t>(4321));
  EXPECT_EQ(index.find(pair_key(4321, "even")), std::nullopt);
  EXPECT_TRUE(key_values_equal(index.key(7)[0], KeyValue::exact(7, 0)));
  index.clear();
  EXPECT_EQ(index.find(pair_key(1, "odd")), std::nullopt);
  EXPECT_EQ(index.insert(KeyList{}).first, 0u);  // an empty key list is a key too
  EXPECT_EQ(index.find(KeyList{}), std::optional<std::uint32_t>(0));
}

}  // namespace
}  // namespace vorel::residual
