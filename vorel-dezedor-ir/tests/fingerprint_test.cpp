#include <vorel/ir/fingerprint.hpp>

#include <gtest/gtest.h>

#include "plan_builder.hpp"

#include <functional>

#include <xxhash.h>

#include <vorel/ir/plan.hpp>

namespace vorel::ir {
namespace {


using testing::Builder;
using testing::source;

Fingerprint of_expr(Builder& b, ExprId id) {
  FingerprintContext context = FingerprintContext::for_plan(b.plan);
  auto result = fingerprint::expr(context, id);
  EXPECT_TRUE(result.has_value());
  return result.value_or(Fingerprint{});
}

Fingerprint of_plan(Builder& b, PlanId id) {
  auto result = fingerprint::of_plan(b.plan, id);
  EXPECT_TRUE(result.has_value());
  return result.value_or(Fingerprint{});
}

std::string le32(std::uint32_t n) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(char(n >> (8 * i)));
  return bytes;
}
std::string le64(std::uint64_t n) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(char(n >> (8 * i)));
  return bytes;
}
std::string str(std::string_view s) { return le32(std::uint32_t(s.size())) + std::string(s); }
std::uint64_t xxh3(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

TEST(Fingerprint, WritesTheRecordsByteForByte) {
  Builder b;
  const ExprId price = b.field("Price");
  const ExprId five = b.integer(5);
  const PlanId filter = b.node(FilterNode{b.scan(), b.compare(CompareOp::lt, price, five)});

  const std::uint64_t field = xxh3(str("field") + str("$") + str("Price"));
  const std::uint64_t hole = xxh3(str("lit") + "?\xFE\x01");
  const std::uint64_t compare = xxh3(str("lt") + str("-") + le64(field) + le64(hole)) +
                                xxh3(str("gt") + str("-") + le64(hole) + le64(field));
  const std::uint64_t scan = xxh3(str("scan") + "Orders@main\xFF");
  const Fingerprint result = of_plan(b, filter);
  EXPECT_EQ(result.hash, xxh3(str("filter") + le64(compare) + le64(scan)));

  // Only the hole's values word carries the literal: lt and gt each fold it in once.
  const std::uint64_t oriented_values = fold_values(fold_values(0, 0), value_hash(Value::int64(5)));
  const std::uint64_t mirrored_values = fold_values(fold_values(0, value_hash(Value::int64(5))), 0);
  EXPECT_EQ(result.values, fold_values(fold_values(0, oriented_values + mirrored_values), 0));
  EXPECT_EQ(fingerprint::shape_key(result), XXH3_64bits_withSeed(le64(result.hash).data(), 8, 1));
}

// Each case builds two expressions in one arena; `equal` says whether their hashes agree.
struct ExprPair {
  std::string_view name;
  std::function<std::pair<ExprId, ExprId>(Builder&)> build;
  bool equal;
};

std::vector<ExprId> distinct_fields(Builder& b, int count) {
  std::vector<ExprId> ids;
  for (int i = 0; i < count; ++i) ids.push_back(b.field("F" + std::to_string(i)));
  return ids;
}

TEST(Fingerprint, IgnoresWhatDoesNotMakeTheShape) {
  using C = CompareOp;
  auto var_field = [](Builder& b, VarId v) { return b.expr(FieldExpr{FieldRef{v, {SharedText("Qty")}}}); };
  auto lambda = [&](Builder& b, VarId v) {
    return b.expr(LambdaExpr{LambdaKind::any, b.field("Lines"),
                             LambdaPredicate{v, b.compare(C::gt, var_field(b, v), b.integer(1))}});
  };
  const ExprPair cases[] = {
      {"a lt 5 = 5 gt a", [](Builder& b) {
         return std::pair{b.compare(C::lt, b.field("A"), b.integer(5)), b.compare(C::gt, b.integer(5), b.field("A"))};
       }, true},
      {"a lt 5 = a lt 6", [](Builder& b) {
         return std::pair{b.compare(C::lt, b.field("A"), b.integer(5)), b.compare(C::lt, b.field("A"), b.integer(6))};
       }, true},
      {"a lt 5 != a le 5", [](Builder& b) {
         return std::pair{b.compare(C::lt, b.field("A"), b.integer(5)), b.compare(C::le, b.field("A"), b.integer(5))};
       }, false},
      {"a le 5 = 5 ge a", [](Builder& b) {
         return std::pair{b.compare(C::le, b.field("A"), b.integer(5)), b.compare(C::ge, b.integer(5), b.field("A"))};
       }, true},
      {"a eq b = b eq a", [](Builder& b) {
         return std::pair{b.compare(C::eq, b.field("A"), b.field("B")), b.compare(C::eq, b.field("B"), b.field("A"))};
       }, true},
      {"and(p, q) = and(q, p)", [](Builder& b) {
         return std::pair{b.expr(AndExpr{{b.field("P"), b.field("Q")}}), b.expr(AndExpr{{b.field("Q"), b.field("P")}})};
       }, true},
      {"and(p, p) = p", [](Builder& b) { return std::pair{b.expr(AndExpr{{b.field("P"), b.field("P")}}), b.field("P")}; },
       true},
      {"and(p, q, p) = and(p, q)", [](Builder& b) {
         return std::pair{b.expr(AndExpr{{b.field("P"), b.field("Q"), b.field("P")}}),
                          b.expr(AndExpr{{b.field("P"), b.field("Q")}})};
       }, true},
      {"and(p, q) != or(p, q)", [](Builder& b) {
         return std::pair{b.expr(AndExpr{{b.field("P"), b.field("Q")}}), b.expr(OrExpr{{b.field("P"), b.field("Q")}})};
       }, false},
      {"or(x eq 1, x eq 2) counts two operands", [](Builder& b) {
         return std::pair{b.expr(OrExpr{{b.compare(C::eq, b.field("X"), b.integer(1)), b.compare(C::eq, b.field("X"), b.integer(2))}}),
                          b.compare(C::eq, b.field("X"), b.integer(1))};
       }, false},
      {"or(x eq 1, x eq 1) is one operand", [](Builder& b) {
         return std::pair{b.expr(OrExpr{{b.compare(C::eq, b.field("X"), b.integer(1)), b.compare(C::eq, b.field("X"), b.integer(1))}}),
                          b.compare(C::eq, b.field("X"), b.integer(1))};
       }, true},
      {"a repeat among the first 32 is dropped", [](Builder& b) {
         auto with_repeat = distinct_fields(b, 31);
         with_repeat.push_back(b.field("F0"));
         return std::pair{b.expr(AndExpr{std::move(with_repeat)}), b.expr(AndExpr{distinct_fields(b, 31)})};
       }, true},
      {"a repeat after the 32nd counts again", [](Builder& b) {
         auto with_repeat = distinct_fields(b, 32);
         with_repeat.push_back(b.field("F0"));
         return std::pair{b.expr(AndExpr{std::move(with_repeat)}), b.expr(AndExpr{distinct_fields(b, 32)})};
       }, false},
      {"x in (1, 2, 3) = x in (7, 8)", [](Builder& b) {
         return std::pair{b.in({b.integer(1), b.integer(2), b.integer(3)}), b.in({b.integer(7), b.integer(8)})};
       }, true},
      {"x in (null, 1) is a list hole", [](Builder& b) {
         return std::pair{b.in({b.lit(Value::null()), b.integer(1)}), b.in({b.integer(4)})};
       }, true},
      {"decimals of any scale share a list hole", [](Builder& b) {
         return std::pair{b.in({b.lit(Value::decimal(Decimal{15, 1, false})), b.lit(Value::decimal(Decimal{150, 2, false}))}),
                          b.in({b.lit(Value::decimal(Decimal{3, 0, false}))})};
       }, true},
      {"x in (1, 'a') is a set of holes, order-free", [](Builder& b) {
         return std::pair{b.in({b.integer(1), b.lit(Value::string("a"))}), b.in({b.lit(Value::string("b")), b.integer(2)})};
       }, true},
      {"x in (1, 'a') is not a list hole", [](Builder& b) {
         return std::pair{b.in({b.integer(1), b.lit(Value::string("a"))}), b.in({b.integer(1)})};
       }, false},
      {"x in (null) is a set, not a hole", [](Builder& b) {
         return std::pair{b.in({b.lit(Value::null())}), b.in({b.lit(Value::null()), b.lit(Value::null())})};
       }, true},
      {"x in (null) differs from x in (null, 1)", [](Builder& b) {
         return std::pair{b.in({b.lit(Value::null())}), b.in({b.lit(Value::null()), b.integer(1)})};
       }, false},
      {"in-list of fields is order-free", [](Builder& b) {
         return std::pair{b.in({b.field("A"), b.field("B")}), b.in({b.field("B"), b.field("A"), b.field("B")})};
       }, true},
      {"true != false", [](Builder& b) { return std::pair{b.lit(Value::boolean(true)), b.lit(Value::boolean(false))}; },
       false},
      {"string hole != int64 hole", [](Builder& b) { return std::pair{b.lit(Value::string("5")), b.integer(5)}; }, false},
      {"decimal scales share a hole", [](Builder& b) {
         return std::pair{b.lit(Value::decimal(Decimal{15, 1, false})), b.lit(Value::decimal(Decimal{150, 2, false}))};
       }, true},
      {"enum holes by type name", [](Builder& b) {
         return std::pair{b.lit(Value::enumeration(SharedText("Color"), 1)), b.lit(Value::enumeration(SharedText("Size"), 1))};
       }, false},
      {"enum members A, B = B, A", [](Builder& b) {
         return std::pair{b.expr(EnumLiteralExpr{SharedText("T"), {SharedText("A"), SharedText("B")}}),
                          b.expr(EnumLiteralExpr{SharedText("T"), {SharedText("B"), SharedText("A")}})};
       }, true},
      {"enum members A, B, A = A, B", [](Builder& b) {
         return std::pair{b.expr(EnumLiteralExpr{SharedText("T"), {SharedText("A"), SharedText("B"), SharedText("A")}}),
                          b.expr(EnumLiteralExpr{SharedText("T"), {SharedText("A"), SharedText("B")}})};
       }, true},
      {"enum members A != A, B", [](Builder& b) {
         return std::pair{b.expr(EnumLiteralExpr{SharedText("T"), {SharedText("A")}}),
                          b.expr(EnumLiteralExpr{SharedText("T"), {SharedText("A"), SharedText("B")}})};
       }, false},
      {"lambdas with other variable ids", [&](Builder& b) {
         const VarId first = *b.plan.exprs().add_var(SharedText("x"));
         const VarId second = *b.plan.exprs().add_var(SharedText("y"));
         return std::pair{lambda(b, first), lambda(b, second)};
       }, true},
      {"nested lambda levels differ", [&](Builder& b) {
         const VarId outer = *b.plan.exprs().add_var(SharedText("o"));
         const VarId inner = *b.plan.exprs().add_var(SharedText("i"));
         const VarId other_outer = *b.plan.exprs().add_var(SharedText("o2"));
         const VarId other_inner = *b.plan.exprs().add_var(SharedText("i2"));
         // any(o: any(i: o.Qty gt 1)) against any(o: any(i: i.Qty gt 1))
         const ExprId uses_outer = b.expr(LambdaExpr{LambdaKind::any, b.field("A"), LambdaPredicate{
             outer, b.expr(LambdaExpr{LambdaKind::any, b.field("B"), LambdaPredicate{
                 inner, b.compare(C::gt, var_field(b, outer), b.integer(1))}})}});
         const ExprId uses_inner = b.expr(LambdaExpr{LambdaKind::any, b.field("A"), LambdaPredicate{
             other_outer, b.expr(LambdaExpr{LambdaKind::any, b.field("B"), LambdaPredicate{
                 other_inner, b.compare(C::gt, var_field(b, other_inner), b.integer(1))}})}});
         return std::pair{uses_outer, uses_inner};
       }, false},
      {"cast widths", [](Builder& b) {
         const IrType int32 = IrType::of(ScalarType::of(ScalarKind::int64));
         return std::pair{b.expr(CastExpr{b.field("A"), int32, IntWidth::int32}), b.expr(CastExpr{b.field("A"), int32, {}})};
       }, false},
      {"arith keeps operand order", [](Builder& b) {
         return std::pair{b.expr(ArithExpr{ArithOp::sub, b.field("A"), b.field("B")}),
                          b.expr(ArithExpr{ArithOp::sub, b.field("B"), b.field("A")})};
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto [first, second] = c.build(b);
    EXPECT_EQ(of_expr(b, first).hash == of_expr(b, second).hash, c.equal);
  }
}

TEST(Fingerprint, KeepsLiteralValuesInTheValuesWord) {
  Builder b;
  const Fingerprint one_half = of_expr(b, b.lit(Value::decimal(Decimal{15, 1, false})));
  const Fingerprint one_half_again = of_expr(b, b.lit(Value::decimal(Decimal{150, 2, false})));
  EXPECT_EQ(one_half.hash, one_half_again.hash);
  EXPECT_EQ(one_half.values, value_hash(Value::decimal(Decimal{15, 1, false})));
  EXPECT_NE(one_half.values, one_half_again.values);

  // A list hole's word sums the distinct items; over 64 items it is the item count.
  const Fingerprint needle = of_expr(b, b.field("X"));
  const Fingerprint list = of_expr(b, b.in({b.integer(1), b.integer(2), b.integer(1)}));
  EXPECT_EQ(list.values, fold_values(fold_values(0, needle.values),
                                     mix64(value_hash(Value::int64(1))) + mix64(value_hash(Value::int64(2)))));
  std::vector<ExprId> long_list;
  for (int i = 0; i < 65; ++i) long_list.push_back(b.integer(i % 3));
  EXPECT_EQ(of_expr(b, b.in(long_list)).values, fold_values(fold_values(0, needle.values), 65));
}

TEST(Fingerprint, HidesLambdaVariablesInsideSubPlans) {
  // any(x: exists(filter x.Qty over Lines)): inside the sub-plan x is unbound and written by id.
  auto build = [](Builder& b, int spare_vars) {
    for (int i = 0; i < spare_vars; ++i) (void)b.plan.exprs().add_var(SharedText("spare"));
    const VarId v = *b.plan.exprs().add_var(SharedText("x"));
    const PlanId sub = b.node(FilterNode{b.scan("Lines"), b.expr(FieldExpr{FieldRef{v, {SharedText("Qty")}}})});
    const ExprId body = b.expr(ExistsExpr{SubPlan{sub, {}}});
    return b.node(FilterNode{b.scan(), b.expr(LambdaExpr{LambdaKind::any, b.field("Items"), LambdaPredicate{v, body}})});
  };
  Builder first, second, same;
  const auto a = of_plan(first, build(first, 0));
  EXPECT_NE(a.hash, of_plan(second, build(second, 1)).hash);
  EXPECT_EQ(a.hash, of_plan(same, build(same, 0)).hash);
}

TEST(Fingerprint, RecordsSixteenLambdaLevels) {
  // 17 nested lambdas whose innermost body reads the variable of level `pick`.
  auto build = [](Builder& b, int spare_vars, std::size_t pick) {
    for (int i = 0; i < spare_vars; ++i) (void)b.plan.exprs().add_var(SharedText("spare"));
    std::vector<VarId> vars;
    for (int i = 0; i < 17; ++i) vars.push_back(*b.plan.exprs().add_var(SharedText("v")));
    ExprId body = b.compare(CompareOp::gt, b.expr(FieldExpr{FieldRef{vars[pick], {SharedText("N")}}}), b.integer(1));
    for (std::size_t level = vars.size(); level-- > 0;) {
      body = b.expr(LambdaExpr{LambdaKind::any, b.field("L"), LambdaPredicate{vars[level], body}});
    }
    return body;
  };
  for (const auto& [pick, equal] : {std::pair{std::size_t(15), true}, std::pair{std::size_t(16), false}}) {
    SCOPED_TRACE(pick);
    Builder first, second;
    EXPECT_EQ(of_expr(first, build(first, 0, pick)).hash == of_expr(second, build(second, 3, pick)).hash, equal);
  }
}

// Each case builds two plans; `equal` says whether their fingerprints agree.
struct PlanPair {
  std::string_view name;
  std::function<PlanId(Builder&)> first;
  std::function<PlanId(Builder&)> second;
  bool equal;
};

PlanId search(Builder& b, SearchSpec spec) { return b.node(SearchNode{std::move(spec), SharedText("Score"), b.scan()}); }
PlanId aggregate(Builder& b, MeasureFn func, bool distinct) {
  return b.node(AggregateNode{{}, {Measure{.func = func, .arg = b.field("Qty"), .name = SharedText("m"), .distinct = distinct}}, b.scan()});
}
PlanId window(Builder& b, WindowFn func) {
  return b.node(WindowNode{{}, {}, {WindowItem{func, {}, SharedText("w")}}, b.scan()});
}
PlanId batch(Builder& b, std::vector<BatchDependency> dependencies, std::vector<std::vector<std::uint32_t>> atomic) {
  return b.node(BatchNode{{b.scan("A"), b.scan("B"), b.scan("C")}, std::move(dependencies), std::move(atomic), OnError::stop});
}

TEST(Fingerprint, KeepsPlanLevelOrderAndParts) {
  const PlanPair cases[] = {
      {"union order", [](Builder& b) { return b.node(UnionNode{{b.scan("A"), b.scan("B")}}); },
       [](Builder& b) { return b.node(UnionNode{{b.scan("B"), b.scan("A")}}); }, false},
      {"join sides", [](Builder& b) { return b.node(JoinNode{{}, {}, b.scan("A"), b.scan("B"), b.field("On"), JoinKind::inner}); },
       [](Builder& b) { return b.node(JoinNode{{}, {}, b.scan("B"), b.scan("A"), b.field("On"), JoinKind::inner}); }, false},
      {"filter literal value", [](Builder& b) { return b.node(FilterNode{b.scan(), b.compare(CompareOp::eq, b.field("P"), b.integer(5))}); },
       [](Builder& b) { return b.node(FilterNode{b.scan(), b.compare(CompareOp::eq, b.field("P"), b.integer(7))}); }, true},
      {"filter source", [](Builder& b) { return b.node(FilterNode{b.scan("A"), b.field("P")}); },
       [](Builder& b) { return b.node(FilterNode{b.scan("B"), b.field("P")}); }, false},
      {"page without take", [](Builder& b) { return b.node(PageNode{OffsetPaging{b.integer(1), {}}, b.scan()}); },
       [](Builder& b) { return b.node(PageNode{OffsetPaging{b.integer(1), b.integer(2)}, b.scan()}); }, false},
      {"token page from start", [](Builder& b) { return b.node(PageNode{TokenPaging{b.integer(1), {}}, b.scan()}); },
       [](Builder& b) { return b.node(PageNode{TokenPaging{b.integer(1), std::vector<ExprId>{}}, b.scan()}); }, false},
      {"text against vector search", [](Builder& b) { return search(b, TextSearch{TextMode::plain, SharedText("q"), {}}); },
       [](Builder& b) { return search(b, VectorSearch{VectorMetric::cosine, SharedText("q"), {1.0f}}); }, false},
      {"text searches differ in query only", [](Builder& b) { return search(b, TextSearch{TextMode::plain, SharedText("red"), {SharedText("Name")}}); },
       [](Builder& b) { return search(b, TextSearch{TextMode::plain, SharedText("blue"), {SharedText("Name")}}); }, true},
      {"text searches differ in columns", [](Builder& b) { return search(b, TextSearch{TextMode::plain, SharedText("red"), {SharedText("Name")}}); },
       [](Builder& b) { return search(b, TextSearch{TextMode::plain, SharedText("red"), {SharedText("Note")}}); }, false},
      {"vector searches differ in vector only", [](Builder& b) { return search(b, VectorSearch{VectorMetric::cosine, SharedText("V"), {1.0f}}); },
       [](Builder& b) { return search(b, VectorSearch{VectorMetric::cosine, SharedText("V"), {0.5f, 2.0f}}); }, true},
      {"distinct measure", [](Builder& b) { return aggregate(b, MeasureFn{MeasureFn::Kind::count, {}}, true); },
       [](Builder& b) { return aggregate(b, MeasureFn{MeasureFn::Kind::count, {}}, false); }, false},
      {"count against sum", [](Builder& b) { return aggregate(b, MeasureFn{MeasureFn::Kind::count, {}}, false); },
       [](Builder& b) { return aggregate(b, MeasureFn{MeasureFn::Kind::sum, {}}, false); }, false},
      {"concat separators", [](Builder& b) { return aggregate(b, MeasureFn{MeasureFn::Kind::concat, SharedText(",")}, false); },
       [](Builder& b) { return aggregate(b, MeasureFn{MeasureFn::Kind::concat, SharedText(";")}, false); }, false},
      {"lag offsets", [](Builder& b) { return window(b, WindowFn{WindowFn::Kind::lag, 1, {}}); },
       [](Builder& b) { return window(b, WindowFn{WindowFn::Kind::lag, 2, {}}); }, false},
      {"batch dependency", [](Builder& b) { return batch(b, {BatchDependency{{}, 1, 0}}, {}); },
       [](Builder& b) { return batch(b, {BatchDependency{{}, 2, 0}}, {}); }, false},
      {"batch binding", [](Builder& b) { return batch(b, {BatchDependency{{BatchBinding{SharedText("ID"), 0}}, 1, 0}}, {}); },
       [](Builder& b) { return batch(b, {BatchDependency{{BatchBinding{SharedText("ID"), 1}}, 1, 0}}, {}); }, false},
      {"batch atomic group", [](Builder& b) { return batch(b, {}, {{0, 1}}); },
       [](Builder& b) { return batch(b, {}, {{0, 1, 2}}); }, false},
      {"batch equal", [](Builder& b) { return batch(b, {BatchDependency{{}, 1, 0}}, {{0, 1}}); },
       [](Builder& b) { return batch(b, {BatchDependency{{}, 1, 0}}, {{0, 1}}); }, true},
      {"update increments", [](Builder& b) {
         return b.node(UpdateNode{{}, source("A"), {}, {Increment{SharedText("N"), 1}}, WhereSelector{b.field("P")}, {}});
       }, [](Builder& b) {
         return b.node(UpdateNode{{}, source("A"), {}, {Increment{SharedText("N"), -1}}, WhereSelector{b.field("P")}, {}});
       }, false},
      {"delete preconditions", [](Builder& b) {
         return b.node(DeleteNode{IfMatch{EtagSet{false, {SharedText("a1")}}}, source("A"), WhereSelector{b.field("P")}});
       }, [](Builder& b) {
         return b.node(DeleteNode{IfMatch{EtagSet{false, {SharedText("a2")}}}, source("A"), WhereSelector{b.field("P")}});
       }, false},
      {"values cells are holes", [](Builder& b) {
         return b.node(ValuesNode{{ColumnDecl{IrType::of(ScalarType::of(ScalarKind::int64)), {}, SharedText("ID")}}, {{b.integer(1)}}});
       }, [](Builder& b) {
         return b.node(ValuesNode{{ColumnDecl{IrType::of(ScalarType::of(ScalarKind::int64)), {}, SharedText("ID")}}, {{b.integer(2)}}});
       }, true},
      {"values row count", [](Builder& b) {
         return b.node(ValuesNode{{}, {{b.integer(1)}}});
       }, [](Builder& b) { return b.node(ValuesNode{{}, {{b.integer(1)}, {b.integer(1)}}}); }, false},
      {"input slot", [](Builder& b) { return b.node(InputNode{{}, 0}); },
       [](Builder& b) { return b.node(InputNode{{}, 1}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder first, second;
    EXPECT_EQ(of_plan(first, c.first(first)).hash == of_plan(second, c.second(second)).hash, c.equal);
  }
}

TEST(Fingerprint, WritesNoneAndDashesForAbsentParts) {
  const Fingerprint none{XXH3_64bits(str("none").data(), 8), 0};
  Builder b;
  const PlanId invoke = b.node(InvokeNode{std::nullopt, SharedText("Ping"), std::nullopt, {}, {}});
  EXPECT_EQ(of_plan(b, invoke).hash, xxh3(str("invoke") + str("Ping") + str("-") + "[]" + "[]" + le64(none.hash)));

  const PlanId hierarchy = b.scan("H"), start = b.scan("S");
  TraverseSpec spec{.key = SharedText("ID"), .from = SharedText("F"), .via = SharedText("P"), .target = SharedText("D")};
  const PlanId traverse = b.node(TraverseNode{std::nullopt, spec, hierarchy, start});
  const std::uint64_t expected = xxh3(str("traverse") + "Up\xFF" + str("F") + str("ID") + str("P") + str("-") + str("-") +
                                      str("-") + str("D") + le64(none.hash) + le64(none.hash) +
                                      le64(of_plan(b, hierarchy).hash) + le64(of_plan(b, start).hash));
  EXPECT_EQ(of_plan(b, traverse).hash, expected);

  const PlanId page = b.node(PageNode{TokenPaging{b.integer(9), std::nullopt}, b.scan()});
  const std::uint64_t take = xxh3(str("lit") + "?\xFE\x01");
  EXPECT_EQ(of_plan(b, page).hash,
            xxh3(str("page") + str("token") + str("start") + le64(take) + le64(xxh3(str("scan") + "Orders@main\xFF"))));
}

TEST(Fingerprint, SearchValuesWordIsTheQuery) {
  Builder b;
  const PlanId text = search(b, TextSearch{TextMode::boolean, SharedText("red shoes"), {}});
  const PlanId vector = search(b, VectorSearch{VectorMetric::euclidean, SharedText("V"), {1.0f, 0.25f, 1e-5f}});
  const std::uint64_t scan_values = 0;
  EXPECT_EQ(of_plan(b, text).values, fold_values(xxh3("red shoes"), scan_values));
  EXPECT_EQ(of_plan(b, vector).values, fold_values(xxh3("1.0 0.25 1e-5 "), scan_values));
}

TEST(Fingerprint, StopsAtTheDepthLimitAndMissingIds) {
  Builder b;
  PlanId top = b.scan();
  for (int depth = 2; depth <= 256; ++depth) top = b.node(CountNode{top, CountMode::exact});
  EXPECT_TRUE(fingerprint::of_plan(b.plan, top).has_value());  // 256 deep under a limit of 257

  // A predicate three levels deep under a filter: four levels in all.
  Builder nested;
  const ExprId predicate = nested.expr(NotExpr{nested.expr(NotExpr{nested.field("A")})});
  const PlanId filter = nested.node(FilterNode{nested.scan(), predicate});
  for (const auto& [limit, ok] : {std::pair{4u, true}, std::pair{3u, false}}) {
    FingerprintContext context = FingerprintContext::for_plan(nested.plan);
    context.limit = limit;
    auto result = fingerprint::plan(context, filter);
    EXPECT_EQ(result.has_value(), ok) << limit;
    if (!ok) {
      EXPECT_EQ(result.error().kind, FingerprintError::Kind::too_deep);
    }
    EXPECT_EQ(context.depth, 1u);
  }

  FingerprintContext context = FingerprintContext::for_plan(b.plan);
  EXPECT_EQ(fingerprint::of_plan(b.plan, PlanId{999}).error(),
            (FingerprintError{FingerprintError::Kind::missing_plan_node, 999}));
  EXPECT_EQ(fingerprint::expr(context, ExprId{5}).error(), (FingerprintError{FingerprintError::Kind::missing_expr, 5}));
  EXPECT_EQ(fingerprint::sub_plan(context, SubPlan{PlanId{777}, {}}).error(),
            (FingerprintError{FingerprintError::Kind::missing_plan_node, 777}));
}

}  // namespace
}  // namespace vorel::ir
