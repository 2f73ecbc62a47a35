#include <gtest/gtest.h>

#include <vorel/sql/finalize.hpp>

namespace vorel::sql {
namespace {

TEST(Finalize, EmptyTemplate) {
  auto bound = finalize_statement(Statement{}, postgres_dialect());
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->sql, "");
  EXPECT_TRUE(bound->params.empty());
  EXPECT_FALSE(bound->marked);
}

TEST(Finalize, EqualValuesTakeTheirOwnPlaceholders) {
  Statement s = Statement::from_str("SELECT a FROM t WHERE a IN (");
  for (int i = 0; i < 3; ++i) {
    if (i) s.push_str(", ");
    s.push_piece(ir::Value::int64(4));
  }
  s.push_str(")");
  s.mark();
  struct Case {
    const Dialect* dialect;
    std::string sql;
  };
  const Case cases[] = {{&postgres_dialect(), "SELECT a FROM t WHERE a IN ($1, $2, $3)"},
                        {&sqlite_dialect(), "SELECT a FROM t WHERE a IN (?1, ?2, ?3)"},
                        {&mariadb_dialect(), "SELECT a FROM t WHERE a IN (?, ?, ?)"}};
  for (const auto& c : cases) {
    auto bound = finalize_statement(s, *c.dialect);
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(bound->sql, c.sql);
    EXPECT_EQ(bound->params.size(), 3u);
    EXPECT_TRUE(bound->marked);
  }
}

TEST(Finalize, BudgetBoundary) {
  for (const auto* dialect : {&postgres_dialect(), &sqlite_dialect()}) {
    const auto budget = dialect->caps().bind_budget;
    Statement s = Statement::from_str("SELECT 1 WHERE 1 IN (");
    for (std::uint32_t i = 0; i < budget; ++i) {
      if (i) s.push_str(",");
      s.push_piece(ir::Value::int64(i));
    }
    s.push_str(")");
    auto exact = finalize_statement(s, *dialect);
    ASSERT_TRUE(exact.has_value()) << exact.error().text();
    EXPECT_EQ(exact->params.size(), budget);
    EXPECT_EQ(exact->params.back(), ir::Value::int64(budget - 1));
    s.push_piece(ir::Value::int64(0));
    auto over = finalize_statement(s, *dialect);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind(), SqlError::Kind::bind_budget_exceeded);
    EXPECT_EQ(over.error().text(), std::string(dialect->display_name()) +
                                       " statement exceeds its bound-parameter budget of " + std::to_string(budget));
  }
}

TEST(Finalize, PlaceholderRefusalIsReturned) {
  Statement s = Statement::from_str("SELECT ");
  s.push_piece(ir::Value::null());
  auto bound = finalize_statement(s, postgres_dialect());
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error().kind(), SqlError::Kind::internal);
}

TEST(Tidy, Examples) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE (x = $1) AND (y = $2)", "SELECT a FROM t WHERE x = $1 AND y = $2"},
      {"SELECT a FROM t WHERE a OR (b AND c)", "SELECT a FROM t WHERE a OR (b AND c)"},
      {"SELECT a FROM t WHERE NOT (a = b)", "SELECT a FROM t WHERE NOT (a = b)"},
      // A NOT binds loosely on its left, tightly on its right.
      {"SELECT a FROM t WHERE (a + b) NOT IN (1)", "SELECT a FROM t WHERE a + b NOT IN (1)"},
      {"SELECT a FROM t WHERE NOT (a + b)", "SELECT a FROM t WHERE NOT (a + b)"},
      {"SELECT (a + b) * c FROM t", "SELECT (a + b) * c FROM t"},
      {"SELECT ((a)) FROM t", "SELECT a FROM t"},
      {"SELECT a FROM t WHERE (a BETWEEN 1 AND 2)", "SELECT a FROM t WHERE a BETWEEN 1 AND 2"},
      {"SELECT a FROM t WHERE x AND (a BETWEEN 1 AND 2)", "SELECT a FROM t WHERE x AND (a BETWEEN 1 AND 2)"},
      {"SELECT a FROM t WHERE x IN ((1), (2))", "SELECT a FROM t WHERE x IN ((1), (2))"},
      {"SELECT a FROM t WHERE b AND(c)", "SELECT a FROM t WHERE b AND c"},
      // Nested AND chains flatten; an AND chain beside an OR keeps its parentheses.
      {"SELECT a FROM t WHERE ((a = 1) AND ((b = 2) AND (c = 3)))", "SELECT a FROM t WHERE a = 1 AND b = 2 AND c = 3"},
      {"SELECT a FROM t WHERE ((a = 1) OR (b = 2)) AND (c = 3)", "SELECT a FROM t WHERE (a = 1 OR b = 2) AND c = 3"},
      {"SELECT a FROM t WHERE ((a = 1) OR ((b = 2) OR (c = 3)))", "SELECT a FROM t WHERE a = 1 OR b = 2 OR c = 3"},
      // Function calls, IN lists, sub-selects and VALUES rows keep theirs.
      {"SELECT COUNT(*) FROM t WHERE (a IN (1))", "SELECT COUNT(*) FROM t WHERE a IN (1)"},
      {"SELECT a FROM t WHERE EXISTS (SELECT 1)", "SELECT a FROM t WHERE EXISTS (SELECT 1)"},
      {"SELECT a FROM (VALUES (1), (2)) AS v", "SELECT a FROM (VALUES (1), (2)) AS v"},
      {"SELECT a FROM t WHERE (q.a IS NOT DISTINCT FROM $1)", "SELECT a FROM t WHERE q.a IS NOT DISTINCT FROM $1"},
      {"SELECT a FROM t WHERE ((a) IS NULL)", "SELECT a FROM t WHERE a IS NULL"},
      {"SELECT a FROM t WHERE (a COLLATE \"C\" = b)", "SELECT a FROM t WHERE a COLLATE \"C\" = b"},
      {"SELECT a FROM t WHERE x AND (- a = 1)", "SELECT a FROM t WHERE x AND (- a = 1)"},
      {"SELECT a FROM t WHERE x = -(a)", "SELECT a FROM t WHERE x = -a"},
      {"SELECT a - (b - c) FROM t", "SELECT a - (b - c) FROM t"},
      {"SELECT (CASE WHEN a THEN b ELSE c END) FROM t", "SELECT CASE WHEN a THEN b ELSE c END FROM t"},
      // Quoted text and comments are no tokens.
      {"SELECT a FROM t WHERE (a = '(x)')", "SELECT a FROM t WHERE a = '(x)'"},
      {"/* c ( */ SELECT (a) FROM t", "/* c ( */ SELECT a FROM t"},
      // Not tidied at all.
      {"INSERT INTO t SELECT (a) FROM u", "INSERT INTO t SELECT (a) FROM u"},
      {"SELECT (a) FROM t WHERE b IN (SELECT c FROM u) AND x = 'INSERT' OR insert", "SELECT (a) FROM t WHERE b IN (SELECT c FROM u) AND x = 'INSERT' OR insert"},
      {"UPDATE t SET a = (1)", "UPDATE t SET a = (1)"},
      {"SELECT (a FROM t", "SELECT (a FROM t"},
      {"SELECT (a) FROM t WHERE b = 'x", "SELECT (a) FROM t WHERE b = 'x"},
      {"SELECT (a) /* open", "SELECT (a) /* open"},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_parentheses(c.before, false), c.after) << c.before;
}

TEST(Tidy, BackslashEscapesOnlyWhereTheDialectHasThem) {
  const std::string sql = "SELECT a FROM t WHERE (b = 'it\\'s (') AND (c = 1)";
  // Without backslash escapes the literal ends after the backslash and a later one never closes.
  EXPECT_EQ(tidy_parentheses(sql, false), sql);
  const std::string tidied = "SELECT a FROM t WHERE b = 'it\\'s (' AND c = 1";
  EXPECT_EQ(tidy_parentheses(sql, true), tidied);
  EXPECT_EQ(finalize_statement(Statement::from_str(sql), mariadb_dialect())->sql, tidied);
  EXPECT_EQ(finalize_statement(Statement::from_str(sql), postgres_dialect())->sql, sql);
}

}  // namespace
}  // namespace vorel::sql
