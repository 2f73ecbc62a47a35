#include <vorel/ir/plan.hpp>

#include <gtest/gtest.h>

#include "plan_builder.hpp"

#include <vorel/ir/plan_refs.hpp>

namespace vorel::ir {
namespace {


using testing::Builder;
using testing::source;

TEST(PlanRefs, VisitInTheFixedOrder) {
  const PlanId p1{1}, p2{2}, p3{3};
  const ExprId e1{1}, e2{2};
  struct Case { PlanNode node; std::vector<PlanRef> refs; };
  using R = PlanRef;
  TraverseNode traverse{e1, TraverseSpec{}, p1, p2};
  traverse.spec->ranking = TraverseRanking{TraverseOrder::pre, SharedText("r"), {SortKey{{}, e2}}};
  const Case cases[] = {
      {JoinNode{{}, {}, p1, p2, e1, JoinKind::inner}, {R::node(p1), R::node(p2), R::expr(e1)}},
      {ExpandNode{Navigation{}, {}, p1, p2, 0}, {R::node(p1), R::node(p2)}},
      {traverse, {R::node(p1), R::node(p2), R::expr(e1), R::expr(e2)}},
      {InvokeNode{p3, {}, {}, {NamedExpr{{}, e1}}, {}}, {R::expr(e1), R::node(p3)}},
      {PageNode{TokenPaging{e1, std::vector{e2}}, p1}, {R::node(p1), R::expr(e2), R::expr(e1)}},
      {PageNode{OffsetPaging{e1, std::nullopt}, p1}, {R::node(p1), R::expr(e1)}},
      {UpdateNode{IfPrecondition{e2}, {}, {NamedExpr{{}, ExprId{3}}}, {}, WhereSelector{e1}, {}},
       {R::expr(e1), R::expr(ExprId{3}), R::expr(e2)}},
      {DeleteNode{IfMatch{EtagSet{}}, {}, ByKeySelector{{KeyExpr{{}, {}, e1}}}}, {R::expr(e1)}},
      {CheckNode{e2, {CheckRule{.params = {NamedExpr{{}, ExprId{4}}}, .when = e1}}, p1},
       {R::node(p1), R::expr(e1), R::expr(ExprId{4}), R::expr(e2)}},
      {AggregateNode{{KeyExpr{{}, {}, e1}}, {Measure{.arg = e2, .filter = ExprId{3}, .order = {SortKey{{}, ExprId{4}}}}}, p1},
       {R::node(p1), R::expr(e1), R::expr(e2), R::expr(ExprId{3}), R::expr(ExprId{4})}},
      {InsertNode{{}, {NestedInsert{{}, 0, p3}}, p2, {}}, {R::node(p2), R::node(p3)}},
      {BatchNode{{p1, p2}, {}, {}, {}}, {R::node(p1), R::node(p2)}},
  };
  for (const auto& [node, refs] : cases) {
    SCOPED_TRACE(int(node.kind()));
    std::vector<PlanRef> seen;
    for_each_ref(node, [&](PlanRef ref) {
      seen.push_back(ref);
      return true;
    });
    EXPECT_EQ(seen, refs);
    // The writable walk visits the same slots in the same order.
    PlanNode copy = node;
    std::vector<PlanRef> written;
    for_each_ref_mut(
        copy, [&](PlanId& id) { written.push_back(PlanRef::node(id)); return true; },
        [&](ExprId& id) { written.push_back(PlanRef::expr(id)); return true; });
    EXPECT_EQ(written, refs);
  }
}

TEST(Plan, AddsAndTracksOwners) {
  Builder b;
  EXPECT_EQ(b.plan.max_depth(), 256);
  EXPECT_EQ(b.plan.exprs().max_depth(), 64);
  const PlanId scan = b.scan();
  EXPECT_EQ(scan, PlanId{0});
  EXPECT_EQ(b.plan.depth(scan), 1);
  EXPECT_FALSE(b.plan.owner(scan).has_value());
  const ExprId predicate = b.compare("Price", 5);
  const PlanId filter = b.filter(scan, predicate);
  EXPECT_EQ(b.plan.depth(filter), 3);
  EXPECT_EQ(b.plan.owner(scan), PlanRef::node(filter));
  EXPECT_EQ(b.plan.expr_owner(predicate), filter);
  EXPECT_EQ(b.plan.node_of_expr(b.plan.exprs().node(predicate).children()[0]), filter);
}

TEST(Plan, RefusesBrokenNodesWithTheirTexts) {
  Builder b;
  const PlanId scan = b.scan();                     // plan#0
  const ExprId held = b.compare("A", 1);            // e2
  const PlanId filter = b.filter(scan, held);       // plan#1
  const PlanId other = b.scan("Lines");             // plan#2
  const ExprId exists = b.exists(other);            // e3
  const PlanId outer = b.filter(b.scan("X"), exists);  // plan#4 over plan#3
  const PlanId loose = b.scan("Y");                 // plan#5
  const ExprId free = b.field("F");                 // e4
  const ExprId a = b.field("G"), c = b.field("H");  // e5, e6
  const ExprId junction = b.expr(AndExpr{{a, c}});  // e7
  b.expr(AndExpr{{junction, b.field("I")}});        // e9 consumes e7
  const PlanId z = b.scan("Z");                     // plan#6
  struct Case { PlanNode node; std::string_view text; };
  const Case cases[] = {
      {FilterNode{scan, free}, "plan#0 already belongs to plan#1"},
      {UnionNode{{loose, loose}}, "plan#5 already belongs to plan#7"},
      {FilterNode{other, free}, "plan#2 already belongs to expression e3"},
      {FilterNode{PlanId{60}, free}, "plan#60 is not a node of this plan"},
      {FilterNode{loose, a}, "e5 is a child of e9, not an expression root"},
      {FilterNode{loose, junction}, "e7 was spliced into another expression and cannot be used"},
      {FilterNode{loose, held}, "e2 already belongs to plan#1"},
      {JoinNode{{}, {}, loose, z, ExprId{99}, {}}, "e99 is not a node of this plan's expression arena"},
      // An unknown child is reported before a later bad expression root.
      {FilterNode{PlanId{40}, held}, "plan#40 is not a node of this plan"},
  };
  for (const auto& [node, text] : cases) {
    const std::size_t before = b.plan.size();
    auto result = b.plan.add(node);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().text(), text);
    EXPECT_EQ(b.plan.size(), before);
  }
  ProjectNode twice{{NamedExpr{SharedText("a"), free}, NamedExpr{SharedText("b"), free}}, loose};
  EXPECT_EQ(b.plan.add(twice).error().text(), "e4 already belongs to plan#7");
  EXPECT_FALSE(b.plan.owner(loose).has_value());
  (void)filter;
  (void)outer;
}

TEST(Plan, EnforcesTheDepthLimit) {
  Builder b;
  PlanId top = b.scan();
  for (int depth = 2; depth <= 256; ++depth) top = b.node(CountNode{top, CountMode::exact});
  EXPECT_EQ(b.plan.depth(top), 256);
  EXPECT_EQ(b.plan.add(CountNode{top, CountMode::exact}).error().text(), "plan nesting depth exceeds the limit of 256");
}

TEST(Plan, ReplacesInPlace) {
  Builder b;
  const PlanId scan = b.scan();                                    // 0
  const PlanId filter = b.filter(scan, b.compare("A", 1));         // 1
  const PlanId sort = b.node(SortNode{{}, filter});                // 2
  const PlanId spare = b.scan("Other");                            // 3
  EXPECT_EQ(b.plan.replace(PlanId{4}, ScanNode{}).error().text(), "plan#4 does not exist");
  EXPECT_EQ(b.plan.replace(filter, CountNode{filter, {}}).error(), PlanError::cycle(filter, filter));
  EXPECT_EQ(b.plan.replace(filter, CountNode{sort, {}}).error().text(),
            "plan#2 is plan#1 or above it; using it as a child would make a cycle");

  // Same children and roots: accepted, owners kept.
  const ExprId predicate = b.plan.node(filter).expr_roots()[0];
  ASSERT_TRUE(b.plan.replace(filter, FilterNode{scan, predicate}).has_value());
  EXPECT_EQ(b.plan.owner(scan), PlanRef::node(filter));

  // A new child frees the old one and the old expression root; depths above follow.
  ASSERT_TRUE(b.plan.replace(filter, CountNode{spare, CountMode::exact}).has_value());
  EXPECT_FALSE(b.plan.owner(scan).has_value());
  EXPECT_EQ(b.plan.owner(spare), PlanRef::node(filter));
  EXPECT_FALSE(b.plan.expr_owner(predicate).has_value());
  EXPECT_EQ(b.plan.depth(filter), 2);
  EXPECT_EQ(b.plan.depth(sort), 3);
  EXPECT_TRUE(b.plan.add(FilterNode{scan, predicate}).has_value());
}

TEST(Plan, ReplacementKeepsASubPlanUnderANewConjunction) {
  Builder b;
  const PlanId sub = b.scan("Lines");
  const ExprId subquery = b.expr(ScalarSubqueryExpr{SubPlan{sub, {}}});
  const ExprId comparison = b.expr(CompareExpr{CompareOp::gt, subquery, b.expr(LiteralExpr{Value::int64(0)}), {}});
  const PlanId filter = b.filter(b.scan(), comparison);
  EXPECT_EQ(b.plan.owner(sub), PlanRef::expr(subquery));
  const ExprId conjunction = b.expr(AndExpr{{comparison, b.compare("A", 1)}});
  ASSERT_TRUE(b.plan.replace(filter, FilterNode{PlanId{1}, conjunction}).has_value());
  EXPECT_EQ(b.plan.expr_owner(conjunction), filter);
  EXPECT_FALSE(b.plan.expr_owner(comparison).has_value());
  EXPECT_EQ(b.plan.node_of_expr(subquery), filter);
}

TEST(Plan, ReplacementThatPushesAnAncestorTooDeepChangesNothing) {
  Builder b;
  const PlanId bottom = b.scan();
  PlanId top = bottom;
  for (int depth = 2; depth <= 256; ++depth) top = b.node(CountNode{top, CountMode::exact});
  const PlanId deeper = b.node(CountNode{b.scan("B"), CountMode::exact});
  EXPECT_EQ(b.plan.replace(bottom, CountNode{deeper, CountMode::exact}).error(), PlanError::depth_exceeded(256));
  EXPECT_FALSE(b.plan.owner(deeper).has_value());
  EXPECT_EQ(b.plan.depth(top), 256);
}

TEST(PlanWalk, ListsSubtreesInPreOrderWithSubPlans) {
  Builder b;
  const PlanId a = b.scan("A"), a_filter = b.filter(a, b.compare("X", 1));
  const PlanId other = b.scan("B");
  const ExprId both = b.expr(AndExpr{{b.exists(a_filter), b.exists(other)}});
  const PlanId input = b.scan("In");
  const PlanId root = b.filter(input, both);
  EXPECT_EQ(b.plan.subtree_ids(root), (std::vector{root, input, other, a_filter, a}));
  EXPECT_TRUE(b.plan.subtree_ids(PlanId{99}).empty());
}

TEST(PlanWalk, CopiesSubtreesIndependently) {
  Builder b;
  const VarId v = *b.plan.exprs().add_var(SharedText("x"));
  const ExprId body = b.expr(FieldExpr{FieldRef{v, {SharedText("Qty")}}});
  const ExprId lambda = b.expr(LambdaExpr{LambdaKind::any, b.field("Lines"), LambdaPredicate{v, body}});
  const PlanId sub = b.scan("Sub");
  const ExprId predicate = b.expr(AndExpr{{lambda, b.exists(sub)}});
  const PlanId filter = b.filter(b.scan(), predicate);
  const PlanId expand = b.node(ExpandNode{Navigation{}, SharedText("Lines"), filter, b.scan("Each"), 3});

  const auto first = b.plan.copy_subtree(expand);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  const auto second = b.plan.copy_subtree(expand);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(b.plan.node(*first).get_if<ExpandNode>()->slot, 4u);
  EXPECT_EQ(b.plan.node(*second).get_if<ExpandNode>()->slot, 5u);
  EXPECT_FALSE(b.plan.owner(*first).has_value());
  EXPECT_EQ(b.plan.subtree_ids(*first).size(), b.plan.subtree_ids(expand).size());

  const PlanId copied_filter = b.plan.node(*first).get_if<ExpandNode>()->input;
  const ExprId copied_predicate = b.plan.node(copied_filter).get_if<FilterNode>()->predicate;
  const auto& items = b.plan.exprs().node(copied_predicate).get_if<AndExpr>()->items;
  const auto* copied_lambda = b.plan.exprs().node(items[0]).get_if<LambdaExpr>();
  EXPECT_NE(copied_lambda->predicate->var, v);
  EXPECT_EQ(b.plan.exprs().node(copied_lambda->predicate->body).get_if<FieldExpr>()->field.var, copied_lambda->predicate->var);
  const PlanId copied_sub = b.plan.exprs().node(items[1]).get_if<ExistsExpr>()->sub_plan.plan;
  EXPECT_NE(copied_sub, sub);
  EXPECT_EQ(b.plan.owner(copied_sub), PlanRef::expr(items[1]));
  EXPECT_EQ(b.plan.copy_subtree(PlanId{999}).error(), PlanError::unknown_node(PlanId{999}));
}

}  // namespace
}  // namespace vorel::ir
