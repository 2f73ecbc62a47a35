#include <vorel/ir/fwd.hpp>

#include <gtest/gtest.h>

#include <type_traits>

namespace vorel::ir {
namespace {

// A header that only passes IR things along needs nothing more than these declarations.
struct Holder {
  const Plan* plan = nullptr;
  ExprArena* arena = nullptr;
  PlanId root{};
  ExprId predicate{};
};

TEST(Fwd, DeclaresIdsAsCompleteThirtyTwoBitTypes) {
  static_assert(std::is_same_v<std::underlying_type_t<ExprId>, std::uint32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<PlanId>, std::uint32_t>);
  const Holder holder{nullptr, nullptr, PlanId{2}, ExprId{9}};
  EXPECT_EQ(std::uint32_t(holder.root), 2u);
  EXPECT_EQ(std::uint32_t(holder.predicate), 9u);
  EXPECT_EQ(sizeof(VarId), 4u);
  EXPECT_EQ(sizeof(ParamId), 4u);
}

}  // namespace
}  // namespace vorel::ir
