#include <vorel/platform/os_random.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

bool all_zero(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

TEST(OsRandom, FillsEveryByteOfALargeBuffer) {
  // getrandom hands out at most 32 MiB per call; the tail shows that the rest was asked for too.
  std::vector<std::byte> bytes((std::size_t{32} << 20) + 64);
  ASSERT_TRUE(fill_os_random(bytes).has_value());
  EXPECT_FALSE(all_zero(std::span(bytes).first(64)));
  EXPECT_FALSE(all_zero(std::span(bytes).last(64)));
}

TEST(OsRandom, NumbersDiffer) {
  std::array<std::uint64_t, 4> numbers{};
  for (auto& number : numbers) number = random_u64();
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

}  // namespace
}  // namespace vorel::platform
