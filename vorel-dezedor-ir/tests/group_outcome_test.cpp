#include <vorel/ir/group_outcome.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

TEST(GroupOutcome, FailedMarksEveryMemberNotRun) {
  const auto outcome = GroupOutcome<int>::failed(3, ExecError::Conflict{SharedText("x")});
  ASSERT_EQ(outcome.members.size(), 3u);
  for (const auto& member : outcome.members) EXPECT_TRUE(std::holds_alternative<NotRun>(member));
  EXPECT_EQ(outcome.error.text(), "conflict: x");
  EXPECT_EQ(outcome.counters, (std::array<std::uint32_t, 2>{0, 0}));
}

}  // namespace
}  // namespace vorel::ir
