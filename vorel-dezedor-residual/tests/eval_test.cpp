#include <vorel/residual/eval_kinds.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/regex_cache.hpp>
#include <vorel/residual/resolve.hpp>

namespace vorel::residual {
namespace {

using ir::ExprId;
using ir::Value;
using Storage = Value::Storage;

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// Builds expressions straight into a program's arena, with the tables that resolution would fill.
class Exprs {
 public:
  Exprs() : ctx_(ResidualLimits{}) {}

  ExprId add(ir::ExprNode node, std::uint8_t collation = 255) {
    auto id = program_.plan.exprs().add(std::move(node));
    EXPECT_TRUE(id.has_value());
    auto& tables = program_.tables;
    if (tables.expr_collations.size() <= ir::index(*id)) tables.expr_collations.resize(ir::index(*id) + 1, 255);
    tables.expr_collations[ir::index(*id)] = collation;
    return *id;
  }
  ExprId lit(Value value) { return add(ir::LiteralExpr{std::move(value)}); }
  ExprId null() { return lit(Value::null()); }
  ExprId boolean(bool b) { return lit(Value::boolean(b)); }
  ExprId i(std::int64_t v) { return lit(Value::int64(v)); }
  ExprId s(std::string_view text) { return lit(Value::string(text)); }
  // Fails with "evaluation error: division by zero".
  ExprId div_zero() { return add(ir::ArithExpr{ir::ArithOp::div, i(1), i(0)}); }
  // Fails with "evaluation error: int64 overflow".
  ExprId overflow() { return add(ir::ArithExpr{ir::ArithOp::add, i(int64_max), i(1)}); }
  ExprId column(std::uint32_t position) {
    const ExprId id = add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText("c")}}});
    slot(id) = ResolvedPath{ResolvedPath::Start::row, {}, {position}};
    return id;
  }
  ExprId var(ir::VarId var) {
    const ExprId id = add(ir::FieldExpr{ir::FieldRef{var, {}}});
    slot(id) = ResolvedPath{ResolvedPath::Start::var, var, {}};
    return id;
  }
  ir::VarId new_var() { return *program_.plan.exprs().add_var(ir::SharedText("x")); }
  ExprId cmp(ir::CompareOp op, ExprId a, ExprId b, std::uint8_t collation = 0) {
    return add(ir::CompareExpr{op, a, b, std::nullopt}, collation);
  }
  ExprId and_(std::vector<ExprId> items) { return add(ir::AndExpr{std::move(items)}); }
  ExprId or_(std::vector<ExprId> items) { return add(ir::OrExpr{std::move(items)}); }

  Result<Value> eval(ExprId id, const Row& row = {}) {
    EvalScope scope(program_);
    return eval_expr(scope, id, EvalRow::of(row), ctx_);
  }
  ResidualProgram& program() { return program_; }
  ResidualContext& ctx() { return ctx_; }

 private:
  ResolvedPath& slot(ExprId id) {
    auto& slots = program_.tables.expr_slots;
    if (slots.size() <= ir::index(id)) slots.resize(ir::index(id) + 1);
    return slots[ir::index(id)];
  }
  ResidualProgram program_;
  ResidualContext ctx_;
};

void expect_value(const Result<Value>& result, const Value& expected) {
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, expected) << result->text();
}

void expect_error(const Result<Value>& result, std::string_view text) {
  ASSERT_FALSE(result.has_value()) << result->text();
  EXPECT_EQ(result.error().text(), text);
}

// ---- three-valued logic ----

enum class T3 { f, u, t };
Value v3(T3 t) { return t == T3::u ? Value::null() : Value::boolean(t == T3::t); }

TEST(ThreeValuedLogic, AndOrNotTruthTables) {
  struct Row3 {
    T3 a, b, and_, or_;
  };
  const Row3 table[] = {
      {T3::t, T3::t, T3::t, T3::t}, {T3::t, T3::f, T3::f, T3::t}, {T3::t, T3::u, T3::u, T3::t},
      {T3::f, T3::t, T3::f, T3::t}, {T3::f, T3::f, T3::f, T3::f}, {T3::f, T3::u, T3::f, T3::u},
      {T3::u, T3::t, T3::u, T3::t}, {T3::u, T3::f, T3::f, T3::u}, {T3::u, T3::u, T3::u, T3::u},
  };
  for (const auto& r : table) {
    Exprs e;
    SCOPED_TRACE(v3(r.a).text() + " " + v3(r.b).text());
    expect_value(e.eval(e.and_({e.lit(v3(r.a)), e.lit(v3(r.b))})), v3(r.and_));
    expect_value(e.eval(e.or_({e.lit(v3(r.a)), e.lit(v3(r.b))})), v3(r.or_));
  }
  struct Unary {
    T3 in, not_, is_true, is_null;
  };
  const Unary unary[] = {{T3::t, T3::f, T3::t, T3::f}, {T3::f, T3::t, T3::f, T3::f}, {T3::u, T3::u, T3::f, T3::t}};
  for (const auto& r : unary) {
    Exprs e;
    expect_value(e.eval(e.add(ir::NotExpr{e.lit(v3(r.in))})), v3(r.not_));
    expect_value(e.eval(e.add(ir::IsTrueExpr{e.lit(v3(r.in))})), v3(r.is_true));
    expect_value(e.eval(e.add(ir::IsNullExpr{e.lit(v3(r.in))})), v3(r.is_null));
  }
  Exprs e;
  expect_value(e.eval(e.and_({})), Value::boolean(true));
  expect_value(e.eval(e.or_({})), Value::boolean(false));
  expect_value(e.eval(e.add(ir::IsNullExpr{e.i(5)})), Value::boolean(false));
  expect_error(e.eval(e.add(ir::NotExpr{e.i(5)})), "evaluation error: expected a boolean, found int64");
}

TEST(DeferredErrors, ResultsDoNotDependOnOperandOrder) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "in order");
    auto pair = [&](Exprs&, ExprId a, ExprId b) { return swapped ? std::vector<ExprId>{b, a} : std::vector<ExprId>{a, b}; };
    Exprs e;
    auto cmp_fail = [&](ExprId failing) { return e.cmp(ir::CompareOp::eq, failing, e.i(1)); };
    // Both fail: the smaller text wins.
    expect_error(e.eval(e.or_(pair(e, cmp_fail(e.overflow()), cmp_fail(e.div_zero())))),
                 "evaluation error: division by zero");
    // A deciding operand hides the other's failure.
    expect_value(e.eval(e.and_(pair(e, e.boolean(false), cmp_fail(e.div_zero())))), Value::boolean(false));
    expect_value(e.eval(e.or_(pair(e, e.boolean(true), cmp_fail(e.div_zero())))), Value::boolean(true));
    // Unknown decides nothing, so the failure comes out.
    expect_error(e.eval(e.or_(pair(e, e.null(), cmp_fail(e.div_zero())))), "evaluation error: division by zero");
    expect_error(e.eval(e.and_(pair(e, e.boolean(true), cmp_fail(e.div_zero())))), "evaluation error: division by zero");
    // An unbound parameter defers like an evaluation failure.
    const ExprId param = e.add(ir::ParamExpr{ir::ParamId(4), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::boolean))});
    expect_value(e.eval(e.or_(pair(e, param, e.boolean(true)))), Value::boolean(true));
    const ExprId param2 = e.add(ir::ParamExpr{ir::ParamId(4), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::boolean))});
    expect_error(e.eval(e.or_(pair(e, param2, e.boolean(false)))), "param#4 has no value bound");
  }
}

TEST(DeferredErrors, ANonDeferrableFailureEndsTheOperatorAtOnce) {
  Exprs e;
  e.ctx().limits.max_in_set = 1;
  auto items = *ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::int64), {Value::int64(1), Value::int64(2)});
  const ExprId too_large = e.add(ir::InExpr{e.i(1), ir::InCollection{e.lit(Value(Storage(items)))}, std::nullopt});
  expect_error(e.eval(e.or_({too_large, e.boolean(true)})),
               "query too expensive: an `in` set has more than 1 elements; filter it in the backend or raise "
               "`limits.max_in_set`");
}

// ---- comparisons ----

TEST(EvalCompare, NullsNaNAndDistinctness) {
  using Op = ir::CompareOp;
  struct Case {
    Op op;
    Value a, b;
    Value expected;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {Op::eq, Value::null(), Value::int64(1), Value::null()},
      {Op::lt, Value::int64(1), Value::null(), Value::null()},
      {Op::not_distinct, Value::null(), Value::null(), Value::boolean(true)},
      {Op::not_distinct, Value::null(), Value::int64(1), Value::boolean(false)},
      {Op::distinct, Value::null(), Value::int64(1), Value::boolean(true)},
      {Op::distinct, Value::null(), Value::null(), Value::boolean(false)},
      {Op::eq, Value::double_(nan), Value::double_(1), Value::boolean(false)},
      {Op::ne, Value::double_(nan), Value::double_(1), Value::boolean(true)},
      {Op::lt, Value::double_(nan), Value::double_(1), Value::boolean(false)},
      {Op::le, Value::double_(nan), Value::double_(1), Value::boolean(false)},
      {Op::gt, Value::double_(nan), Value::double_(1), Value::boolean(false)},
      {Op::ge, Value::double_(nan), Value::double_(1), Value::boolean(false)},
      {Op::eq, Value::int64(2), Value::decimal({20, 1, false}), Value::boolean(true)},
      {Op::le, Value::int64(2), Value::int64(2), Value::boolean(true)},
      {Op::gt, Value::string("b"), Value::string("a"), Value::boolean(true)},
  };
  for (const auto& c : cases) {
    Exprs e;
    SCOPED_TRACE(c.a.text() + " " + std::string(ir::op_name(c.op)) + " " + c.b.text());
    expect_value(e.eval(e.cmp(c.op, e.lit(c.a), e.lit(c.b))), c.expected);
  }
  Exprs e;
  expect_value(e.eval(e.cmp(Op::eq, e.s("ABC"), e.s("abc"), 1)), Value::boolean(true));
  expect_error(e.eval(e.cmp(Op::eq, e.s("a"), e.s("a"), 255)),
               "evaluation error: a string comparison without a collation reached the executor");
}

// ---- in ----

TEST(EvalIn, ListsCollectionsAndTheSetLimit) {
  auto ints = [](std::vector<Value> items) {
    return Value(Storage(*ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::int64), std::move(items))));
  };
  {
    Exprs e;
    expect_value(e.eval(e.add(ir::InExpr{e.div_zero(), ir::InList{}, std::nullopt})), Value::boolean(false));
    expect_value(e.eval(e.add(ir::InExpr{e.null(), ir::InList{{e.i(1), e.i(2)}}, std::nullopt})), Value::null());
    expect_value(e.eval(e.add(ir::InExpr{e.i(1), ir::InList{{e.null(), e.i(1)}}, std::nullopt})), Value::boolean(true));
    expect_value(e.eval(e.add(ir::InExpr{e.i(1), ir::InList{{e.null(), e.i(2)}}, std::nullopt})), Value::null());
    expect_value(e.eval(e.add(ir::InExpr{e.i(1), ir::InList{{e.div_zero(), e.i(1)}}, std::nullopt})),
                 Value::boolean(true));
    expect_error(e.eval(e.add(ir::InExpr{e.i(1), ir::InList{{e.div_zero(), e.i(2)}}, std::nullopt})),
                 "evaluation error: division by zero");
    expect_error(e.eval(e.add(ir::InExpr{e.div_zero(), ir::InList{{e.i(1)}}, std::nullopt})),
                 "evaluation error: division by zero");
    expect_value(e.eval(e.add(ir::InExpr{e.div_zero(), ir::InCollection{e.lit(ints({}))}, std::nullopt})),
                 Value::boolean(false));
    expect_value(e.eval(e.add(ir::InExpr{e.div_zero(), ir::InCollection{e.null()}, std::nullopt})), Value::null());
    expect_value(e.eval(e.add(ir::InExpr{e.i(2), ir::InCollection{e.lit(ints({Value::int64(1), Value::int64(2)}))},
                                         std::nullopt})),
                 Value::boolean(true));
    expect_error(e.eval(e.add(ir::InExpr{e.i(2), ir::InCollection{e.i(3)}, std::nullopt})),
                 "evaluation error: `in` over a int64 value");
  }
  std::vector<Value> thousand;
  for (int k = 0; k < 1000; ++k) thousand.push_back(Value::int64(k));
  std::vector<Value> thousand_one = thousand;
  thousand_one.push_back(Value::int64(5));
  Exprs e;
  e.ctx().limits.max_in_set = 1000;
  expect_value(e.eval(e.add(ir::InExpr{e.i(999), ir::InCollection{e.lit(ints(thousand))}, std::nullopt})),
               Value::boolean(true));
  // Refused before the first element is compared, although the first would match.
  expect_error(e.eval(e.add(ir::InExpr{e.i(0), ir::InCollection{e.lit(ints(thousand_one))}, std::nullopt})),
               "query too expensive: an `in` set has more than 1000 elements; filter it in the backend or raise "
               "`limits.max_in_set`");
}

// ---- case, cast, is-of ----

TEST(EvalCaseCastIsOf, Table) {
  Exprs e;
  expect_value(e.eval(e.add(ir::CaseExpr{{{e.boolean(false), e.i(1)}, {e.null(), e.i(2)}}})), Value::null());
  expect_value(e.eval(e.add(ir::CaseExpr{{{e.null(), e.i(1)}, {e.boolean(true), e.i(2)}}})), Value::int64(2));
  expect_error(e.eval(e.add(ir::CaseExpr{{{e.i(1), e.i(1)}}})), "evaluation error: expected a boolean, found int64");
  // The first true arm decides; later arms are not evaluated.
  expect_value(e.eval(e.add(ir::CaseExpr{{{e.boolean(true), e.i(1)}, {e.div_zero(), e.i(2)}}})), Value::int64(1));

  const auto int64_type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64));
  expect_value(e.eval(e.add(ir::CastExpr{e.i(300), int64_type, ir::IntWidth::byte})), Value::null());
  expect_value(e.eval(e.add(ir::CastExpr{e.i(255), int64_type, ir::IntWidth::byte})), Value::int64(255));
  expect_value(e.eval(e.add(ir::CastExpr{e.i(-129), int64_type, ir::IntWidth::sbyte})), Value::null());
  expect_value(e.eval(e.add(ir::CastExpr{e.i(40000), int64_type, ir::IntWidth::int16})), Value::null());
  expect_value(e.eval(e.add(ir::CastExpr{e.null(), int64_type, std::nullopt})), Value::null());
  expect_value(e.eval(e.add(ir::CastExpr{e.boolean(true), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::date)),
                                         std::nullopt})),
               Value::null());
  auto list = *ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::int64), {Value::int64(1), Value::int64(300)});
  auto expected = *ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::int64), {Value::int64(1), Value::null()});
  expect_value(e.eval(e.add(ir::CastExpr{e.lit(Value(Storage(list))),
                                         ir::IrType::collection_of(ir::ScalarType::of(ir::ScalarKind::int64)),
                                         ir::IntWidth::byte})),
               Value(Storage(expected)));
  expect_value(e.eval(e.add(ir::IsOfExpr{e.null(), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::date))})),
               Value::boolean(true));
  expect_value(e.eval(e.add(ir::IsOfExpr{e.boolean(true), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::date))})),
               Value::boolean(false));
  expect_value(e.eval(e.add(ir::IsOfExpr{e.i(1), int64_type})), Value::boolean(true));
}

// ---- lambdas ----

TEST(EvalLambda, AnyAllCountWithNullsAndFailures) {
  auto bools = [](std::vector<Value> items) {
    return Value(Storage(*ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::boolean), std::move(items))));
  };
  const Value t = Value::boolean(true), f = Value::boolean(false), n = Value::null();
  struct Case {
    ir::LambdaKind kind;
    Value items;
    bool with_predicate;
    Value expected;
  };
  const Case cases[] = {
      {ir::LambdaKind::any, bools({}), true, f},
      {ir::LambdaKind::all, bools({}), true, t},
      {ir::LambdaKind::count, bools({}), true, Value::int64(0)},
      {ir::LambdaKind::all, bools({t, n, t}), true, n},
      {ir::LambdaKind::all, bools({t, n, f}), true, f},
      {ir::LambdaKind::any, bools({f, n}), true, n},
      {ir::LambdaKind::any, bools({n, t}), true, t},
      {ir::LambdaKind::count, bools({t, n, t, f}), true, Value::int64(2)},
      {ir::LambdaKind::any, bools({f}), false, t},
      {ir::LambdaKind::count, bools({f, f}), false, Value::int64(2)},
      {ir::LambdaKind::any, n, true, n},
  };
  for (const auto& c : cases) {
    Exprs e;
    SCOPED_TRACE(std::string(ir::op_name(c.kind)) + " " + c.items.text());
    const ir::VarId x = e.new_var();
    std::optional<ir::LambdaPredicate> predicate;
    if (c.with_predicate) predicate = ir::LambdaPredicate{x, e.var(x)};
    expect_value(e.eval(e.add(ir::LambdaExpr{c.kind, e.lit(c.items), predicate})), c.expected);
  }
  Exprs e;
  const ir::VarId x = e.new_var();
  expect_error(e.eval(e.add(ir::LambdaExpr{ir::LambdaKind::any, e.i(1), ir::LambdaPredicate{x, e.var(x)}})),
               "evaluation error: lambda over a int64 value");
  // A failing element is deferred until the end, unless a later element decides.
  auto ints = *ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::int64), {Value::int64(0), Value::int64(1)});
  const ir::VarId y = e.new_var();
  const ExprId body = e.cmp(ir::CompareOp::eq, e.add(ir::ArithExpr{ir::ArithOp::div, e.i(1), e.var(y)}), e.i(1));
  expect_value(e.eval(e.add(ir::LambdaExpr{ir::LambdaKind::any, e.lit(Value(Storage(ints))), ir::LambdaPredicate{y, body}})),
               Value::boolean(true));
}

// ---- pattern matches ----

TEST(EvalPatternMatch, NullsTypesStoredAndComputedPatterns) {
  Exprs e;
  // A literal pattern that does not compile is kept by resolution and raised only for a row.
  const ExprId bad = e.add(ir::RegexExpr{e.column(0), e.s("(a"), ir::RegexSyntax::pcre, ir::CaseMode::sensitive});
  auto outcome = translate_literal_pattern("(a", ir::RegexSyntax::pcre, ir::CaseMode::sensitive);
  ASSERT_TRUE(outcome.has_value());
  e.program().tables.regexes.emplace(ir::index(bad), *outcome);
  expect_value(e.eval(bad, {Value::null()}), Value::null());
  expect_error(e.eval(bad, {Value::string("a")}),
               "evaluation error: regex pattern does not compile as Pcre: unbalanced `(`");
  // Outside the subset: refused when the program is compiled.
  auto refused = translate_literal_pattern("a(?=b)", ir::RegexSyntax::pcre, ir::CaseMode::sensitive);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), ErrorCode::unsupported);

  const ExprId computed = e.add(ir::RegexExpr{e.column(0), e.column(1), ir::RegexSyntax::pcre, ir::CaseMode::sensitive});
  expect_value(e.eval(computed, {Value::string("abc"), Value::string("b")}), Value::boolean(true));
  expect_value(e.eval(computed, {Value::string("abc"), Value::string("^b")}), Value::boolean(false));
  expect_value(e.eval(computed, {Value::string("xbx"), Value::string("b")}), Value::boolean(true));
  EXPECT_EQ(e.ctx().regex_cache().translations(), 2u);
  expect_error(e.eval(computed, {Value::int64(1), Value::string("b")}), "evaluation error: a pattern match on a non-string");

  const ExprId like = e.add(ir::LikeExpr{e.column(0), e.s("a%"), std::nullopt}, 1);
  expect_value(e.eval(like, {Value::string("Abc")}), Value::boolean(true));
  const ExprId like_without = e.add(ir::LikeExpr{e.column(0), e.s("a%"), std::nullopt}, 255);
  expect_error(e.eval(like_without, {Value::string("Abc")}), "evaluation error: like without a collation");
  expect_value(e.eval(like_without, {Value::null()}), Value::null());
}

// ---- calls and arithmetic through the evaluator ----

TEST(EvalCall, ArgumentsInOrderAndTheRunsNow) {
  Exprs e;
  const ir::DateTimeOffset now{ir::Date{19000}, ir::TimeOfDay{10, 0}, 0};
  e.ctx().now = now;
  expect_value(e.eval(e.add(ir::CallExpr{ir::Function::now, {}, std::nullopt})), Value(Storage(now)));
  // The first failing argument is returned, not a later one, and nulls do not hide it.
  expect_error(e.eval(e.add(ir::CallExpr{ir::Function::concat, {e.overflow(), e.div_zero()}, std::nullopt})),
               "evaluation error: int64 overflow");
  expect_value(e.eval(e.add(ir::CallExpr{ir::Function::contains, {e.s("Hello"), e.s("LL")}, std::nullopt}, 1)),
               Value::boolean(true));
  expect_error(e.eval(e.add(ir::NegExpr{e.lit(Value::uint128(1))})),
               "evaluation error: negation is not defined for uint128");
  expect_error(e.eval(e.add(ir::ArithExpr{ir::ArithOp::add, e.s("a"), e.i(1)})),
               "evaluation error: Add is not defined for string and int64");
}

// ---- sub-plans over bound Input rows ----

ir::ColumnDecl int_column(std::string_view name) {
  return ir::ColumnDecl{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), std::nullopt, ir::SharedText(name)};
}

class SubPlans : public ::testing::Test {
 protected:
  // An Input leaf of two columns (K, V) bound to `rows`.
  ir::PlanId input(std::vector<Row> rows) {
    auto id = e.program().plan.add(ir::InputNode{{int_column("K"), int_column("V")}, slot_});
    EXPECT_TRUE(id.has_value());
    e.ctx().inputs[slot_] = InputBinding{std::make_shared<const RowList>(std::move(rows)), nullptr};
    ++slot_;
    return *id;
  }
  Exprs e;
  std::uint32_t slot_ = 0;
};

TEST_F(SubPlans, ExistsScalarAndInOverAnUncorrelatedSubPlanThatRunsOnce) {
  const ir::PlanId leaf = input({{Value::int64(1), Value::int64(10)}, {Value::int64(2), Value::int64(20)}});
  const ExprId exists = e.add(ir::ExistsExpr{ir::SubPlan{leaf, {}}});
  expect_value(e.eval(exists), Value::boolean(true));
  const ExprId in = e.add(ir::InExpr{e.column(0), ir::SubPlan{leaf, {}}, std::nullopt});
  for (int row = 0; row < 100; ++row) expect_value(e.eval(in, {Value::int64(2)}), Value::boolean(true));
  expect_value(e.eval(in, {Value::int64(3)}), Value::boolean(false));
  EXPECT_EQ(e.ctx().held_rows, 2u);  // materialized once, charged once
  expect_error(e.eval(e.add(ir::ScalarSubqueryExpr{ir::SubPlan{leaf, {}}})),
               "evaluation error: scalar sub-plan plan#0 returned more than one row");

  const ir::PlanId empty = input({});
  expect_value(e.eval(e.add(ir::ScalarSubqueryExpr{ir::SubPlan{empty, {}}})), Value::null());
  expect_value(e.eval(e.add(ir::ExistsExpr{ir::SubPlan{empty, {}}})), Value::boolean(false));
  expect_value(e.eval(e.add(ir::InExpr{e.div_zero(), ir::SubPlan{empty, {}}, std::nullopt})), Value::boolean(false));
}

TEST_F(SubPlans, UncorrelatedRowsCountAgainstTheBudgetAndTheInLimit) {
  const ir::PlanId leaf = input({{Value::int64(1), Value::null()}, {Value::int64(2), Value::null()},
                                 {Value::int64(3), Value::null()}});
  e.ctx().limits.max_in_set = 2;
  // The oversized set is refused while it is read: its third row is never held.
  expect_error(e.eval(e.add(ir::InExpr{e.i(3), ir::SubPlan{leaf, {}}, std::nullopt})),
               "query too expensive: an `in` set has more than 2 elements; filter it in the backend or raise "
               "`limits.max_in_set`");
  EXPECT_EQ(e.ctx().held_rows, 2u);
  EXPECT_TRUE(e.ctx().subplan_rows.empty());
  Exprs small;
  small.ctx().limits.residual_rows = 2;
  auto id = small.program().plan.add(ir::InputNode{{int_column("K")}, 0});
  small.ctx().inputs[0] = InputBinding{std::make_shared<const RowList>(std::vector<Row>{{Value::int64(1)}, {Value::int64(2)}, {Value::int64(3)}}), nullptr};
  expect_error(small.eval(small.add(ir::ExistsExpr{ir::SubPlan{*id, {}}})),
               "query too expensive: the request would hold more than 2 rows in memory (rows of uncorrelated sub-plan "
               "plan#0). Filter, sort or page it so the database does the work, narrow the request, or raise "
               "`limits.residual_rows`");
}

TEST_F(SubPlans, CorrelatedSubPlansSeeOnlyTheirGroup) {
  const ir::PlanId leaf = input({{Value::int64(1), Value::int64(10)},
                                 {Value::int64(2), Value::int64(20)},
                                 {Value::int64(1), Value::int64(11)},
                                 {Value::null(), Value::int64(99)}});
  e.program().tables.correlations[leaf] = Correlation{{0}, {0}, {0}, {255}, leaf};
  const ir::SubPlan correlated{leaf, {ir::KeyPair{ir::SharedText("K"), ir::SharedText("K"), std::nullopt}}};
  const ExprId in = e.add(ir::InExpr{e.column(1), correlated, std::nullopt});
  // The sub-plan's first column is K: the outer row (1, 1) finds its group {1, 1}.
  expect_value(e.eval(in, {Value::int64(1), Value::int64(1)}), Value::boolean(true));
  expect_value(e.eval(in, {Value::int64(2), Value::int64(1)}), Value::boolean(false));
  const ExprId exists = e.add(ir::ExistsExpr{correlated});
  expect_value(e.eval(exists, {Value::int64(3), Value::null()}), Value::boolean(false));
  expect_value(e.eval(exists, {Value::null(), Value::null()}), Value::boolean(false));  // a null key matches nothing
  expect_error(e.eval(e.add(ir::ScalarSubqueryExpr{correlated}), {Value::int64(1), Value::null()}),
               "evaluation error: scalar sub-plan plan#0 returned more than one row");
  expect_value(e.eval(e.add(ir::ScalarSubqueryExpr{correlated}), {Value::int64(2), Value::null()}), Value::int64(2));
  // Over a join's paired row there is no single outer row to correlate with.
  EvalScope scope(e.program());
  const Row left{Value::int64(1)};
  auto paired = eval_expr(scope, exists, EvalRow::pair(&left, &left), e.ctx());
  ASSERT_FALSE(paired.has_value());
  EXPECT_EQ(paired.error().text(), "unsupported: a correlated sub-plan evaluated over a join's paired row");
  e.program().tables.correlations.clear();
  auto unprepared = e.eval(e.add(ir::ExistsExpr{correlated}), {Value::int64(1), Value::null()});
  ASSERT_FALSE(unprepared.has_value());
  EXPECT_EQ(unprepared.error().text(), "internal error at plan#0: correlation was not prepared");
}

}  // namespace
}  // namespace vorel::residual
