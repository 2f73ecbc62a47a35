#include <vorel/ir/error.hpp>

#include <gtest/gtest.h>

#include <limits>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/plan.hpp>

namespace vorel::ir {
namespace {

// Filling an arena to 2^32 nodes takes hundreds of gigabytes, so this checks the bound the
// add operations test instead: node counts are size_t, and the last id they hand out is the
// largest 32-bit id, after which the arena reports itself full.
TEST(FullArenas, StopAtTwoToTheThirtyTwoNodes) {
  static_assert(sizeof(std::size_t) > sizeof(std::uint32_t), "node counts must hold 2^32");
  EXPECT_EQ(ExprArena::max_nodes, std::size_t(4294967296));
  EXPECT_EQ(Plan::max_nodes, std::size_t(4294967296));
  EXPECT_EQ(index(ExprId(std::uint32_t(ExprArena::max_nodes - 1))), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(std::uint32_t(Plan::max_nodes), 0u);  // a 32-bit count would wrap to zero here

  EXPECT_EQ(ExprError::full().text(), "the arena is full");
  EXPECT_EQ(PlanError::full().text(), "the plan is full");
  EXPECT_EQ(PlanError::from(ExprError::full()).text(), "expression: the arena is full");
}

}  // namespace
}  // namespace vorel::ir
