#include <vorel/residual/eval.hpp>

#include <gtest/gtest.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/program.hpp>

#include "exec_fixture.hpp"

namespace vorel::residual {
namespace {

using testing::row;
using testing::value;

struct PathCase {
  const char* what;
  ResolvedPath path;
  enum class Over { none, single, pair_left_only } over;
  Row values;
  std::string expected;
};

ir::Value nested(Row fields) { return ir::Value(ir::Value::Storage(ir::RowValue{std::move(fields)})); }

TEST(ResidualEvalEntry, ReadsPathsOverEveryRowShape) {
  using S = ResolvedPath::Start;
  using O = PathCase::Over;
  const PathCase cases[] = {
      {"a whole row without a row is null", {S::row, {}, {}}, O::none, {}, "null"},
      {"a column without a row fails", {S::row, {}, {0}}, O::none, {},
       "evaluation error: a row field in a constant expression"},
      {"a whole single row", {S::row, {}, {}}, O::single, row({"1", "'x'"}), "row(1 'x')"},
      {"a column of a row", {S::row, {}, {1}}, O::single, row({"1", "'x'"}), "'x'"},
      {"a column beyond the row", {S::row, {}, {2}}, O::single, row({"1", "'x'"}),
       "evaluation error: row is narrower than its type"},
      {"a path through a null nested row", {S::row, {}, {0, 3, 1}}, O::single, row({"null"}), "null"},
      {"a path into an integer", {S::row, {}, {0, 1}}, O::single, row({"5"}),
       "evaluation error: path steps into a int64 value"},
      {"a step beyond a nested row", {S::row, {}, {0, 3}}, O::single, Row{nested(row({"1"}))},
       "evaluation error: nested row is narrower than its type"},
      {"a step into a nested row", {S::row, {}, {0, 0}}, O::single, Row{nested(row({"7"}))}, "7"},
      {"the missing side of a pair", {S::row, {}, {1, 0}}, O::pair_left_only, row({"1"}), "null"},
      {"the missing side as a whole", {S::row, {}, {1}}, O::pair_left_only, row({"1"}), "null"},
      {"a column of the present side", {S::row, {}, {0, 0}}, O::pair_left_only, row({"1"}), "1"},
      {"both sides as a whole row", {S::row, {}, {}}, O::pair_left_only, row({"1"}), "row(row(1) null)"},
      {"an unresolved path", {S::unresolved, {}, {}}, O::single, row({"1"}), "evaluation error: field e0 was not resolved"},
      {"the innermost binding of a variable", {S::var, ir::VarId(0), {}}, O::none, {}, "2"},
      {"a variable without a binding", {S::var, ir::VarId(1), {}}, O::none, {},
       "evaluation error: lambda variable v1 is unbound"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    ResidualProgram program;
    auto id = ir::text::parse_values(program.plan.exprs(), "$a");
    ASSERT_TRUE(id.has_value());
    program.tables.expr_slots.assign(program.plan.exprs().size(), ResolvedPath{});
    program.tables.expr_slots[ir::index(*id)] = test.path;
    ResidualContext ctx(ResidualLimits{});
    EvalScope scope(program);
    scope.bindings.emplace_back(ir::VarId(0), ir::Value::int64(1));
    scope.bindings.emplace_back(ir::VarId(0), ir::Value::int64(2));
    EvalRow over;
    if (test.over == O::single) over = EvalRow::of(test.values);
    if (test.over == O::pair_left_only) over = EvalRow::pair(&test.values, nullptr);
    auto result = eval_expr(scope, *id, over, ctx);
    EXPECT_EQ(result ? result->text() : result.error().text(), test.expected);
  }
}

TEST(ResidualEvalEntry, ParametersComeFromTheRunAndNameTheMissingOne) {
  ResidualProgram program;
  auto bound = ir::text::parse_values(program.plan.exprs(), "(param 0 int64)");
  auto unbound = ir::text::parse_values(program.plan.exprs(), "(param 4 int64)");
  ASSERT_TRUE(bound && unbound);
  ResidualContext ctx(ResidualLimits{});
  ctx.params.emplace(ir::ParamId(0), ir::Value::int64(42));
  EvalScope scope(program);
  EXPECT_EQ(eval_expr(scope, *bound, EvalRow::none(), ctx)->text(), "42");
  auto missing = eval_expr(scope, *unbound, EvalRow::none(), ctx);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "param#4 has no value bound");
}

TEST(ResidualEvalEntry, NamesTypesOfRowsAndNulls) {
  EXPECT_EQ(value_type_name(ir::Value::null()), "null");
  EXPECT_EQ(value_type_name(nested(row({"1"}))), "struct<$row>");
  EXPECT_EQ(value_type_name(ir::Value(ir::Value::Storage(ir::RowsValue{}))), "collection<struct<$row>>");
}

}  // namespace
}  // namespace vorel::residual
