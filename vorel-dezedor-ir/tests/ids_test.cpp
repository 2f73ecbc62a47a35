#include <vorel/ir/ids.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

TEST(Ids, WriteTheirDisplayTexts) {
  EXPECT_EQ(id_text(ExprId{12}), "e12");
  EXPECT_EQ(id_text(VarId{3}), "v3");
  EXPECT_EQ(id_text(ParamId{0}), "param#0");
  EXPECT_EQ(id_text(PlanId{4}), "plan#4");
  EXPECT_EQ(id_text(PlanId{4294967295u}), "plan#4294967295");
  EXPECT_EQ(PlanRef::node(PlanId{3}).text(), "plan#3");
  EXPECT_EQ(PlanRef::expr(ExprId{7}).text(), "expression e7");
}

TEST(Ids, PlanRefsKeepTheirKind) {
  const PlanRef node = PlanRef::node(PlanId{5});
  const PlanRef expr = PlanRef::expr(ExprId{5});
  EXPECT_NE(node, expr);  // same number, different kind
  EXPECT_EQ(node.plan_id(), PlanId{5});
  EXPECT_EQ(expr.expr_id(), ExprId{5});
  EXPECT_EQ(node, PlanRef::node(PlanId{5}));
}

}  // namespace
}  // namespace vorel::ir
