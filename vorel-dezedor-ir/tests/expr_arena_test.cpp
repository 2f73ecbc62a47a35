#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/expr_walk.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

ExprId add(ExprArena& arena, ExprNode node) {
  auto id = arena.add(std::move(node));
  EXPECT_TRUE(id.has_value()) << id.error().text();
  return id.value_or(ExprId{});
}
ExprId lit(ExprArena& arena, std::int64_t v) { return add(arena, LiteralExpr{Value::int64(v)}); }
ExprId field(ExprArena& arena, std::string_view name, std::optional<VarId> var = {}) {
  return add(arena, FieldExpr{FieldRef{var, {SharedText(name)}}});
}

TEST(ExprNode, ListsAndReplacesOperandsInOrder) {
  const ExprId e0{0}, e1{1}, e2{2}, e3{3};
  struct Case { ExprNode node; std::size_t count; };
  const Case cases[] = {
      {InExpr{e0, InList{{e1, e2, e3}}, {}}, 4},
      {InExpr{e0, SubPlan{PlanId{1}, {}}, {}}, 1},
      {InExpr{e0, InCollection{e1}, {}}, 2},
      {LambdaExpr{LambdaKind::any, e0, std::nullopt}, 1},
      {LambdaExpr{LambdaKind::any, e0, LambdaPredicate{VarId{0}, e1}}, 2},
      {CaseExpr{{{e0, e1}, {e2, e3}}}, 4},
      {ExistsExpr{SubPlan{PlanId{0}, {}}}, 0},
      {ScalarSubqueryExpr{SubPlan{PlanId{0}, {}}}, 0},
      {EnumLiteralExpr{SharedText("T"), {SharedText("A")}}, 0},
  };
  for (const auto& [node, count] : cases) {
    SCOPED_TRACE(int(node.kind()));
    EXPECT_EQ(node.child_count(), count);
    std::vector<ExprId> ids;
    for (std::uint32_t i = 0; i < count; ++i) ids.push_back(ExprId(10 + i));
    const auto rebuilt = node.with_children(ids);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(rebuilt->children(), ids);
    ids.push_back(ExprId{99});
    EXPECT_FALSE(node.with_children(ids).has_value());
  }
  const auto arms = CaseExpr{{{e0, e1}, {e2, e3}}};
  const auto swapped = ExprNode(arms).with_children(std::vector{e3, e2, e1, e0});
  EXPECT_EQ(swapped->get_if<CaseExpr>()->arms[0].when, e3);
  EXPECT_EQ(swapped->get_if<CaseExpr>()->arms[1].then, e0);
}

TEST(FoldCase, CopiesOnlyWhenSomethingChanges) {
  EXPECT_EQ(fold_case(CaseMode::ascii_insensitive, "\xC3\x84pFEL").view(), "\xC3\x84pfel");
  EXPECT_EQ(fold_case(CaseMode::insensitive, "\xC3\x84pFEL").view(), "\xC3\xA4pfel");
  for (CaseMode mode : {CaseMode::sensitive, CaseMode::ascii_insensitive, CaseMode::insensitive}) {
    const std::string_view text = "already lower";
    const FoldedText folded = fold_case(mode, text);
    EXPECT_FALSE(folded.is_copy());
    EXPECT_EQ(folded.view().data(), text.data());
  }
  EXPECT_FALSE(fold_case(CaseMode::sensitive, "ABC").is_copy());
}

TEST(Collation, WritesItsText) {
  using Name = CollationName::Kind;
  struct Case { Collation collation; std::string_view text; };
  const Case cases[] = {
      {{{Name::codepoint, {}}, CaseMode::sensitive}, "{codepoint}"},
      {{{Name::unresolved, {}}, CaseMode::ascii_insensitive}, "{unresolved ascii-ci}"},
      {{{Name::named, SharedText("de\"x")}, CaseMode::insensitive}, "{\"de\"\"x\" ci}"},
  };
  for (const auto& [collation, text] : cases) EXPECT_EQ(collation.text(), text);
  EXPECT_EQ(db_op_from_name("round"), DbOp::round);
  EXPECT_FALSE(db_op_from_name("Round").has_value());
}

TEST(ExprArena, FlattensAndOrAndConsumesTheSplicedNode) {
  ExprArena arena;
  const ExprId a = field(arena, "A"), b = field(arena, "B"), c = field(arena, "C");
  const ExprId first = add(arena, AndExpr{{a, b}});
  const ExprId second = add(arena, AndExpr{{first, c}});
  EXPECT_EQ(arena.node(second).children(), (std::vector{a, b, c}));
  EXPECT_EQ(arena.depth(second), 2);
  EXPECT_EQ(arena.link(first).kind, Link::Kind::consumed);
  EXPECT_EQ(arena.link(a), (Link{Link::Kind::child, second}));
  const auto reuse = arena.add(NotExpr{first});
  ASSERT_FALSE(reuse.has_value());
  EXPECT_EQ(reuse.error().text(), "e3 was spliced into another node and cannot be used");

  const ExprId d = field(arena, "D"), e = field(arena, "E");
  const ExprId either = add(arena, OrExpr{{d, e}});
  const ExprId mixed = add(arena, AndExpr{{either, add(arena, LiteralExpr{Value::boolean(true)})}});
  EXPECT_EQ(arena.node(mixed).children().front(), either);
}

TEST(ExprArena, WalksDepthFirstLastChildFirstAndSkipsWhatTheVisitorPrunes) {
  ExprArena arena;
  const ExprId a = field(arena, "A"), b = field(arena, "B"), c = field(arena, "C");
  const ExprId left = add(arena, NotExpr{a});
  const ExprId right = add(arena, OrExpr{{b, c}});
  const ExprId root = add(arena, AndExpr{{left, right}});
  std::vector<ExprId> seen;
  walk_expr(arena, root, [&](ExprId id, const ExprNode&) {
    seen.push_back(id);
    return true;
  });
  EXPECT_EQ(seen, (std::vector{root, right, c, b, left, a}));
  seen.clear();
  walk_expr(arena, root, [&](ExprId id, const ExprNode& node) {
    seen.push_back(id);
    return !node.get_if<OrExpr>();
  });
  EXPECT_EQ(seen, (std::vector{root, right, left, a}));
}

TEST(ExprArena, RefusesBadNodesWithTheirTexts) {
  ExprArena arena;
  const ExprId e0 = lit(arena, 1), e1 = lit(arena, 2);
  const ExprId e2 = add(arena, CompareExpr{CompareOp::eq, e0, e1, {}});
  const VarId v0 = *arena.add_var(SharedText("x"));
  const ExprId e3 = field(arena, "Lines");
  const ExprId e4 = field(arena, "Qty", v0);
  add(arena, LambdaExpr{LambdaKind::any, e3, LambdaPredicate{v0, e4}});
  const ExprId free = lit(arena, 3);
  const ExprId free2 = field(arena, "Other");
  struct Case { ExprNode node; std::string_view text; };
  const Case cases[] = {
      {CompareExpr{CompareOp::eq, free, free, {}}, "e6 already has parent e6; copy it to use it twice"},
      {NotExpr{e0}, "e0 already has parent e2; copy it to use it twice"},
      {NotExpr{ExprId{99}}, "e99 is not a node of this arena"},
      {LambdaExpr{LambdaKind::all, free, std::nullopt}, "`all` needs a predicate"},
      {CaseExpr{}, "`case` needs at least one arm"},
      {LambdaExpr{LambdaKind::any, free, LambdaPredicate{v0, free2}}, "v0 is already bound by another lambda"},
      {FieldExpr{FieldRef{VarId{5}, {}}}, "v5 is not a variable of this arena"},
  };
  const std::size_t before = arena.size();
  for (const auto& [node, text] : cases) {
    auto result = arena.add(node);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().text(), text);
  }
  EXPECT_EQ(arena.size(), before);
  EXPECT_EQ(arena.link(free).kind, Link::Kind::root);
  EXPECT_EQ(arena.var(v0).bound_by, ExprId{5});
  // A copy of a used operand may be used again.
  const auto copy = arena.copy(e0);
  ASSERT_TRUE(copy.has_value());
  EXPECT_TRUE(arena.add(CompareExpr{CompareOp::eq, free, *copy, {}}).has_value());
  (void)e2;
}

TEST(ExprArena, EnforcesTheDepthLimit) {
  ExprArena arena;
  ExprId top = lit(arena, 1);
  for (int depth = 2; depth <= 64; ++depth) top = add(arena, NotExpr{top});
  EXPECT_EQ(arena.depth(top), 64);
  const auto too_deep = arena.add(NotExpr{top});
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().text(), "expression nesting depth exceeds the limit of 64");
  EXPECT_EQ(arena.link(top).kind, Link::Kind::root);
}

TEST(ExprArena, ReplacesInPlace) {
  ExprArena arena;
  const ExprId a = field(arena, "A"), b = field(arena, "B");
  const ExprId cmp = add(arena, CompareExpr{CompareOp::lt, a, b, {}});  // e2
  const ExprId top = add(arena, NotExpr{cmp});                          // e3

  // Cycles: the node itself, or an ancestor.
  auto self = arena.replace(top, NotExpr{top});
  EXPECT_EQ(self.error().text(), "e3 is an ancestor of e3; using it as a child would make a cycle");
  // An operand held by another parent is refused before any cycle test.
  EXPECT_EQ(arena.replace(cmp, NotExpr{cmp}).error(), ExprError::already_has_parent(cmp, top));
  auto ancestor = arena.replace(cmp, NotExpr{top});
  EXPECT_EQ(ancestor.error(), ExprError::cycle(cmp, top));
  EXPECT_EQ(arena.replace(ExprId{50}, NotExpr{a}).error(), ExprError::unknown_expr(ExprId{50}));

  // Keeping one operand frees the other.
  ASSERT_TRUE(arena.replace(cmp, IsNullExpr{a}).has_value());
  EXPECT_EQ(arena.link(a), (Link{Link::Kind::child, cmp}));
  EXPECT_EQ(arena.link(b).kind, Link::Kind::root);
  EXPECT_EQ(arena.depth(cmp), 2);
  EXPECT_EQ(arena.depth(top), 3);
  EXPECT_TRUE(arena.add(NotExpr{b}).has_value());
}

TEST(ExprArena, ReplacingAConjunctWithAConjunctionSplicesIt) {
  ExprArena arena;
  const ExprId a = field(arena, "A"), b = field(arena, "B"), c = field(arena, "C"), d = field(arena, "D");
  const ExprId conjunction = add(arena, AndExpr{{a, b}});
  const ExprId inner = add(arena, NotExpr{c});
  ASSERT_TRUE(arena.replace(a, AndExpr{{inner, d}}).has_value());
  EXPECT_EQ(arena.node(conjunction).children(), (std::vector{inner, d, b}));
  EXPECT_EQ(arena.link(a).kind, Link::Kind::consumed);
  EXPECT_EQ(arena.link(inner), (Link{Link::Kind::child, conjunction}));
  EXPECT_EQ(arena.depth(conjunction), 3);
}

TEST(ExprArena, ReplacementThatPushesAnAncestorTooDeepChangesNothing) {
  ExprArena arena;
  ExprId top = lit(arena, 1);
  const ExprId bottom = top;
  for (int depth = 2; depth <= 64; ++depth) top = add(arena, NotExpr{top});
  const ExprId extra = add(arena, NotExpr{lit(arena, 2)});
  const auto result = arena.replace(bottom, NegExpr{extra});
  EXPECT_EQ(result.error(), ExprError::depth_exceeded(64));
  EXPECT_EQ(arena.link(extra).kind, Link::Kind::root);
  EXPECT_EQ(arena.depth(top), 64);
}

TEST(ExprArena, CopiesGiveLambdasFreshVariables) {
  ExprArena arena;
  const VarId outer = *arena.add_var(SharedText("o"));
  const VarId inner = *arena.add_var(SharedText("i"));
  const ExprId body = add(arena, CompareExpr{CompareOp::eq, field(arena, "Qty", inner), field(arena, "Qty", outer), {}});
  const ExprId lambda = add(arena, LambdaExpr{LambdaKind::any, field(arena, "Lines"), LambdaPredicate{inner, body}});
  const auto copy = arena.copy(lambda);
  ASSERT_TRUE(copy.has_value());
  const auto* copied = arena.node(*copy).get_if<LambdaExpr>();
  const VarId fresh = copied->predicate->var;
  EXPECT_NE(fresh, inner);
  EXPECT_EQ(arena.var(fresh).name, "i");
  EXPECT_EQ(arena.var(fresh).bound_by, *copy);
  const auto* compare = arena.node(copied->predicate->body).get_if<CompareExpr>();
  EXPECT_EQ(arena.node(compare->lhs).get_if<FieldExpr>()->field.var, fresh);
  EXPECT_EQ(arena.node(compare->rhs).get_if<FieldExpr>()->field.var, outer);

  ExprArena other;
  EXPECT_EQ(other.copy_from(arena, lambda).error(), ExprError::unknown_var(outer));
  EXPECT_EQ(other.copy_from(arena, compare->lhs).error(), ExprError::unknown_var(fresh));
  const ExprId consumed_source = add(arena, AndExpr{{field(arena, "X"), field(arena, "Y")}});
  add(arena, AndExpr{{consumed_source, field(arena, "Z")}});
  EXPECT_EQ(arena.copy(consumed_source).error(), ExprError::consumed(consumed_source));
}

}  // namespace
}  // namespace vorel::ir
