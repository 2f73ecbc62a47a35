#include <vorel/ir/canon.hpp>

#include <gtest/gtest.h>

#include "plan_builder.hpp"

#include <functional>

#include <vorel/ir/plan.hpp>

namespace vorel::ir {
namespace {

using testing::Builder;
using testing::source;

std::string render(Builder& b, ExprId id, std::vector<Value>* params = nullptr) {
  CanonContext context{.plan = &b.plan, .limit = 300};
  auto form = canon::expr(context, id);
  EXPECT_TRUE(form.has_value());
  if (!form) return {};
  if (params) *params = form->params;
  return form->text;
}

// Each case builds one expression; the text is its canonical form.
struct ExprCase {
  std::string_view name;
  std::function<ExprId(Builder&)> build;
  std::string_view text;
};

TEST(CanonExpr, NormalisesAsDefined) {
  const ExprCase cases[] = {
      {"gt swaps", [](Builder& b) { return b.compare(CompareOp::gt, b.lit(Value::int64(5)), b.field("Price")); },
       "(lt - (field $ Price) (lit ?int64))"},
      {"lt kept", [](Builder& b) { return b.compare(CompareOp::lt, b.field("Price"), b.lit(Value::int64(5))); },
       "(lt - (field $ Price) (lit ?int64))"},
      {"equal sides", [](Builder& b) { return b.compare(CompareOp::ge, b.field("Price"), b.field("Price")); },
       "(le - (field $ Price) (field $ Price))"},
      {"literal order by text",
       [](Builder& b) { return b.compare(CompareOp::eq, b.lit(Value::int64(10)), b.lit(Value::int64(9))); },
       "(eq - (lit ?int64) (lit ?int64))"},
      {"and of repeats", [](Builder& b) { return b.expr(AndExpr{{b.field("A"), b.field("A")}}); }, "(field $ A)"},
      {"and sorted", [](Builder& b) { return b.expr(AndExpr{{b.field("B"), b.field("A"), b.field("B")}}); },
       "(and [ (field $ A) (field $ B) ])"},
      {"empty and", [](Builder& b) { return b.expr(AndExpr{}); }, "(and [ ])"},
      {"null and booleans", [](Builder& b) { return b.expr(OrExpr{{b.lit(Value()), b.lit(Value::boolean(false))}}); },
       "(or [ (lit false) (lit null) ])"},
      {"literal in-list",
       [](Builder& b) {
         return b.expr(InExpr{b.field("Id"), InList{{b.lit(Value::int64(3)), b.lit(Value::int64(1)), b.lit(Value::int64(3))}}, {}});
       },
       "(in - (field $ Id) listparam ?collection<int64>)"},
      {"mixed in-list",
       [](Builder& b) { return b.expr(InExpr{b.field("Id"), InList{{b.field("Other"), b.lit(Value::int64(1))}}, {}}); },
       "(in - (field $ Id) list [ (field $ Other) (lit ?int64) ])"},
      {"null in-list",
       [](Builder& b) { return b.expr(InExpr{b.field("Id"), InList{{b.lit(Value()), b.lit(Value())}}, {}}); },
       "(in - (field $ Id) list [ (lit null) ])"},
      {"enum members", [](Builder& b) {
         return b.expr(EnumLiteralExpr{SharedText("T"), {SharedText("B"), SharedText("A"), SharedText("B")}});
       }, "(enummember T A B)"},
      {"odd atoms", [](Builder& b) { return b.expr(FieldExpr{FieldRef{{}, {SharedText("a b"), SharedText("")}}}); },
       "(field $ 3:a b 0:)"},
      {"collation", [](Builder& b) {
         Collation collation{{CollationName::Kind::codepoint, {}}, CaseMode::insensitive};
         return b.expr(CallExpr{Function::contains, {b.field("Name"), b.lit(Value::string("x"))}, collation});
       }, "(contains 14:{codepoint ci} [ (field $ Name) (lit ?string) ])"},
      {"lambda", [](Builder& b) {
         const VarId v = *b.plan.exprs().add_var(SharedText("x"));
         const ExprId body = b.compare(CompareOp::gt, b.expr(FieldExpr{FieldRef{v, {SharedText("Qty")}}}), b.lit(Value::int64(1)));
         return b.expr(LambdaExpr{LambdaKind::any, b.field("Lines"), LambdaPredicate{v, body}});
       }, "(any (field $ Lines) %0 (gt - (field %0 Qty) (lit ?int64)))"},
      {"count without predicate", [](Builder& b) { return b.expr(LambdaExpr{LambdaKind::count, b.field("Lines"), {}}); },
       "(count (field $ Lines))"},
      {"unbound variable", [](Builder& b) {
         const VarId v = *b.plan.exprs().add_var(SharedText("x"));
         return b.expr(FieldExpr{FieldRef{v, {SharedText("Qty")}}});
       }, "(field %unbound0 Qty)"},
      {"param and cast", [](Builder& b) {
         const ExprId param = b.expr(ParamExpr{ParamId{0}, IrType::of(ScalarType::of(ScalarKind::int64))});
         return b.expr(CastExpr{param, IrType::of(ScalarType::decimal(10, 2)), IntWidth::int32});
       }, "(cast decimal<10,2> Int32 (param 0 int64))"},
      {"database op", [](Builder& b) { return b.expr(DatabaseExpr{DbOp::to_text, {b.field("A")}}); },
       "(db.totext [ (field $ A) ])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    EXPECT_EQ(render(b, c.build(b)), c.text);
  }
}

TEST(CanonExpr, CarriesParametersInHoleOrder) {
  Builder b;
  std::vector<Value> params;
  const ExprId in = b.expr(InExpr{b.field("Id"), InList{{b.lit(Value::int64(3)), b.lit(Value::int64(1)), b.lit(Value::int64(3))}}, {}});
  render(b, in, &params);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].text(), "[int64: 1 3]");
  const ExprId both = b.expr(AndExpr{{b.compare(CompareOp::eq, b.field("B"), b.lit(Value::string("x"))),
                                      b.compare(CompareOp::eq, b.field("A"), b.lit(Value::int64(7)))}});
  render(b, both, &params);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].text(), "7");
  EXPECT_EQ(params[1].text(), "'x'");
}

TEST(CanonExpr, ReportsMissingAndTooDeep) {
  Builder b;
  ExprId top = b.field("A");
  const ExprId bottom = top;
  for (int i = 0; i < 3; ++i) top = b.expr(NotExpr{top});
  CanonContext context{.plan = &b.plan, .limit = 3};
  EXPECT_EQ(canon::expr(context, top).error(), (CanonError{CanonError::Kind::too_deep, index(bottom)}));
  CanonContext fresh{.plan = &b.plan, .limit = 10};
  EXPECT_EQ(canon::expr(fresh, ExprId{77}).error(), (CanonError{CanonError::Kind::missing_expr, 77}));
}

TEST(PlanShape, RendersPlansAndHashesTheirText) {
  Builder b;
  const PlanId scan = b.scan();
  const PlanId filter = b.node(FilterNode{scan, b.compare(CompareOp::eq, b.field("Price"), b.lit(Value::int64(5)))});
  const auto shape = fingerprint::shape_hash(b.plan, filter);
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(*shape->text, "(filter (eq - (field $ Price) (lit ?int64)) (scan Orders@main))");
  EXPECT_EQ(shape->hash, fnv1a_128(*shape->text));
  EXPECT_EQ(fnv1a_128(""), (UInt128(0x6c62272e07bb0142ULL) << 64 | 0x62b821756295c58dULL));

  Builder other;
  const PlanId other_filter = other.node(
      FilterNode{other.scan(), other.compare(CompareOp::eq, other.field("Price"), other.lit(Value::int64(7)))});
  const auto other_shape = fingerprint::shape_hash(other.plan, other_filter);
  EXPECT_EQ(other_shape->hash, shape->hash);
  EXPECT_FALSE(*other_shape == *shape);  // same text, other parameter
  EXPECT_FALSE(fingerprint::shape_hash(b.plan, PlanId{9}).has_value());

  Builder values;
  const ExprId cells[] = {values.lit(Value::int64(1)), values.lit(Value::string("a")), values.lit(Value::int64(2)),
                          values.lit(Value::string("b"))};
  const PlanId rows = values.node(ValuesNode{
      {ColumnDecl{IrType::of(ScalarType::of(ScalarKind::int64)), {}, SharedText("ID")},
       ColumnDecl{IrType::of(ScalarType::of(ScalarKind::string)), {}, SharedText("Name")}},
      {{cells[0], cells[1]}, {cells[2], cells[3]}}});
  const auto values_shape = fingerprint::shape_hash(values.plan, rows);
  EXPECT_EQ(*values_shape->text,
            "(values 20:ID:int64,Name:string [ (lit ?int64) (lit ?string) ] [ (lit ?int64) (lit ?string) ])");
  EXPECT_EQ(values_shape->params->size(), 4u);
}

TEST(PlanShape, KeepsPlanLevelOrderAndOptionalParts) {
  struct Case { std::string_view name; std::function<PlanId(Builder&)> build; std::string_view text; };
  const Case cases[] = {
      {"source with blank", [](Builder& b) { return b.scan("Order Line"); }, "(scan 15:Order Line@main)"},
      {"union keeps order", [](Builder& b) { return b.node(UnionNode{{b.scan("B"), b.scan("A")}}); },
       "(union [ (scan B@main) (scan A@main) ])"},
      {"page without take", [](Builder& b) {
         return b.node(PageNode{OffsetPaging{b.lit(Value::int64(10)), std::nullopt}, b.scan()});
       }, "(page offset (lit ?int64) all (scan Orders@main))"},
      {"token page from start", [](Builder& b) {
         return b.node(PageNode{TokenPaging{b.lit(Value::int64(10)), std::nullopt}, b.scan()});
       }, "(page token start (lit ?int64) (scan Orders@main))"},
      {"invoke without default", [](Builder& b) {
         return b.node(InvokeNode{std::nullopt, SharedText("Ping"), std::nullopt, {}, {}});
       }, "(invoke Ping - 0: [ ] (none))"},
      {"bare traverse", [](Builder& b) {
         TraverseSpec spec{.key = SharedText("ID"), .from = SharedText("Start"), .via = SharedText("Parent"),
                           .target = SharedText("Distance")};
         return b.node(TraverseNode{std::nullopt, spec, b.scan("H"), b.scan("S")});
       }, "(traverse Up Start ID Parent - - - Distance (none) (none) (scan H@main) (scan S@main))"},
      {"batch", [](Builder& b) {
         BatchNode batch{{b.scan("A"), b.scan("B")}, {BatchDependency{{BatchBinding{SharedText("ID"), 0}}, 1, 0}},
                         {{0, 1}}, OnError::stop};
         return b.node(std::move(batch));
       }, "(batch Stop [ (scan A@main) (scan B@main) ] dep1<0,param#0=ID 11:atomic[0,1])"},
      {"exists sub-plan with outer lambda variable", [](Builder& b) {
         const VarId v = *b.plan.exprs().add_var(SharedText("x"));
         const ExprId inner_field = b.expr(FieldExpr{FieldRef{v, {SharedText("Qty")}}});
         const PlanId sub = b.node(FilterNode{b.scan("Lines"), inner_field});
         const ExprId body = b.expr(ExistsExpr{SubPlan{sub, {KeyPair{SharedText("ID"), SharedText("OrderID"), {}}}}});
         const ExprId lambda = b.expr(LambdaExpr{LambdaKind::any, b.field("Items"), LambdaPredicate{v, body}});
         return b.node(FilterNode{b.scan(), lambda});
       },
       "(filter (any (field $ Items) %0 (exists (sub ID=OrderID (filter (field %unbound0 Qty) (scan Lines@main))))) "
       "(scan Orders@main))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto shape = fingerprint::shape_hash(b.plan, c.build(b));
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(*shape->text, c.text);
  }
}

TEST(PlanShape, ReachesExactlyTheDepthLimitPlusOne) {
  Builder b;
  PlanId top = b.scan();
  for (int depth = 2; depth <= 256; ++depth) top = b.node(CountNode{top, CountMode::exact});
  EXPECT_TRUE(fingerprint::shape_hash(b.plan, top).has_value());
  CanonContext context{.plan = &b.plan, .limit = 255};
  EXPECT_EQ(canon::plan(context, top).error().kind, CanonError::Kind::too_deep);
}

}  // namespace
}  // namespace vorel::ir
