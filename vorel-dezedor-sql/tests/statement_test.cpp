#include <gtest/gtest.h>

#include <vorel/sql/error.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::sql {
namespace {

std::size_t text_pieces(const Statement& s) {
  std::size_t n = 0;
  for (const auto& p : s.pieces()) n += std::holds_alternative<std::string>(p);
  return n;
}

TEST(Statement, TextMergesOnlyThroughPushAndAppend) {
  auto s = Statement::from_str("");
  ASSERT_EQ(s.pieces().size(), 1u);
  EXPECT_EQ(*s.single_text(), "");
  s.push_str("a");
  s.push_str("b");
  EXPECT_EQ(s.pieces().size(), 1u);
  EXPECT_EQ(*s.single_text(), "ab");
  s.push_piece(ir::Value::int64(1));
  s.push_str("");
  EXPECT_EQ(s.pieces().size(), 3u) << "an empty text after a value is still a piece";
  s.push_str("c");
  EXPECT_EQ(s.pieces().size(), 3u);

  auto copy = Statement::from_pieces(std::vector<Piece>{std::string("x"), std::string("y")});
  EXPECT_EQ(text_pieces(copy), 2u) << "from_pieces keeps neighbouring texts apart";
  auto merged = Statement::from_str("x");
  merged.append(copy);
  EXPECT_EQ(merged.pieces().size(), 1u);
  EXPECT_EQ(*merged.single_text(), "xxy");
}

TEST(Statement, AtMostOneMarker) {
  auto a = Statement::from_str("a");
  a.mark();
  a.mark();
  auto b = Statement::from_param(ir::Value::int64(7));
  b.mark();
  a.append(b);
  std::size_t markers = 0;
  for (const auto& p : a.pieces()) markers += std::holds_alternative<Marker>(p);
  EXPECT_EQ(markers, 1u);
  EXPECT_EQ(a.param_count(), 1u);
}

TEST(Statement, Parenthesize) {
  EXPECT_EQ(*Statement::parenthesize({}).single_text(), "()");
  auto p = Statement::parenthesize(Statement::from_param(ir::Value::string("x")).pieces());
  ASSERT_EQ(p.pieces().size(), 3u);
  EXPECT_EQ(std::get<std::string>(p.pieces()[0]), "(");
  EXPECT_EQ(std::get<ir::Value>(p.pieces()[1]), ir::Value::string("x"));
  EXPECT_EQ(std::get<std::string>(p.pieces()[2]), ")");
}

TEST(SqlError, TextsAndConversion) {
  struct Case {
    SqlError error;
    std::string text;
    ir::ExecError::Kind kind;
    std::string exec_text;
  };
  const Case cases[] = {
      {SqlError::unsupported("x"), "unsupported: x", ir::ExecError::Kind::unsupported, "unsupported: x"},
      {SqlError::bind_budget_exceeded("SQLite", 30000), "SQLite statement exceeds its bound-parameter budget of 30000",
       ir::ExecError::Kind::unsupported, "unsupported: SQLite statement exceeds its bound-parameter budget of 30000"},
      {SqlError::evaluation("y"), "evaluation error: y", ir::ExecError::Kind::evaluation, "evaluation error: y"},
      {SqlError::internal("z"), "internal error: z", ir::ExecError::Kind::internal, "internal error: z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    auto exec = to_exec_error(c.error);
    EXPECT_EQ(exec.kind(), c.kind) << c.text;
    EXPECT_EQ(exec.text(), c.exec_text);
  }
  EXPECT_EQ(SqlError::bind_budget_exceeded("Postgres", 60000).debug_text(),
            "BindBudgetExceeded { dialect: \"Postgres\", max: 60000 }");
}

TEST(SqlError, ColumnContextOnlyOnEvaluationErrors) {
  auto once = with_column_context(to_exec_error(SqlError::evaluation("m")), "c3");
  EXPECT_EQ(once.text(), "evaluation error: column `c3`: m");
  EXPECT_EQ(with_column_context(once, "c1").text(), "evaluation error: column `c1`: column `c3`: m");
  auto internal = with_column_context(to_exec_error(SqlError::internal("m")), "c3");
  EXPECT_EQ(internal.text(), "internal error: m");
}

}  // namespace
}  // namespace vorel::sql
