#pragma once
// Builds small plans in tests; a refused node fails the test and yields an empty id.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <vorel/ir/plan.hpp>

namespace vorel::ir::testing {

inline SourceRef source(std::string_view set) { return SourceRef{SharedText(set), SharedText("main")}; }

struct Builder {
  Plan plan;
  ExprId expr(ExprNode node) {
    auto id = plan.exprs().add(std::move(node));
    EXPECT_TRUE(id.has_value()) << id.error().text();
    return id.value_or(ExprId{});
  }
  ExprId field(std::string_view name) { return expr(FieldExpr{FieldRef{{}, {SharedText(name)}}}); }
  ExprId lit(Value value) { return expr(LiteralExpr{std::move(value)}); }
  ExprId integer(std::int64_t v) { return lit(Value::int64(v)); }
  ExprId compare(CompareOp op, ExprId lhs, ExprId rhs) { return expr(CompareExpr{op, lhs, rhs, {}}); }
  /// `name eq v`
  ExprId compare(std::string_view name, std::int64_t v) { return compare(CompareOp::eq, field(name), integer(v)); }
  ExprId in(std::vector<ExprId> items) { return expr(InExpr{field("X"), InList{std::move(items)}, {}}); }
  ExprId exists(PlanId sub) { return expr(ExistsExpr{SubPlan{sub, {}}}); }
  PlanId node(PlanNode node) {
    auto id = plan.add(std::move(node));
    EXPECT_TRUE(id.has_value()) << id.error().text();
    return id.value_or(PlanId{});
  }
  PlanId scan(std::string_view set = "Orders") { return node(ScanNode{source(set)}); }
  PlanId filter(PlanId input, ExprId predicate) { return node(FilterNode{input, predicate}); }
};

}  // namespace vorel::ir::testing
