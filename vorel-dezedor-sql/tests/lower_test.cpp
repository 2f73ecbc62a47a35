#include <functional>

#include "lower_fixture.hpp"

namespace vorel::sql::testing {
namespace {

const Dialect& pg = postgres_dialect();
const Dialect& maria = mariadb_dialect();
const Dialect& lite = sqlite_dialect();
const Dialect& duck = duckdb_dialect();

struct Golden {
  std::string name;
  std::function<ir::PlanId(Fixture&)> build;
  const Dialect* dialect;
  std::string sql;
  std::vector<std::string> params;
};

void check(const std::vector<Golden>& cases) {
  for (const auto& c : cases) {
    Fixture f;
    f.facts.params[1] = ir::Value::int64(30);
    f.facts.params[2] = ir::Value::string("x");
    f.facts.params[3] = ir::Value::null();
    const auto root = c.build(f);
    auto got = f.lower(root, *c.dialect);
    EXPECT_EQ(got.sql, c.sql) << c.name << " on " << c.dialect->display_name();
    EXPECT_EQ(got.params, c.params) << c.name << " on " << c.dialect->display_name();
  }
}

ir::PlanId people(Fixture& f) { return f.scan("People"); }

TEST(LowerGolden, ScansFiltersAndProjections) {
  auto where = [](std::string text) { return [text](Fixture& f) { return f.filter(people(f), text); }; };
  const std::string all_pg =
      "SELECT p.\"Id\", p.\"Name\", p.\"Age\", p.\"Score\", p.\"Price\", p.\"Flag\" FROM \"main\".\"People\" AS p";
  const std::string all_lite = all_pg;
  const std::string all_maria = "SELECT p.`Id`, p.`Name`, p.`Age`, p.`Score`, p.`Price`, p.`Flag` FROM `main`.`People` AS p";
  check({
      {"plain scan", people, &pg, "/* vorel read People */ " + all_pg, {}},
      {"plain scan", people, &maria, "/* vorel read People */ " + all_maria, {}},
      {"equality", where("(eq $Age 30)"), &pg, "/* vorel read People */ " + all_pg + " WHERE p.\"Age\" = $1", {"30"}},
      {"equality", where("(eq $Age 30)"), &lite, "/* vorel read People */ " + all_lite + " WHERE p.\"Age\" = ?1", {"30"}},
      {"and of comparisons", where("(and (gt $Age 1) (eq $Flag true))"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Age\" > $1 AND p.\"Flag\" = TRUE", {"1"}},
      {"or inside and keeps its parentheses", where("(and (or (eq $Age 1) (eq $Age 2)) (isnull $Name))"), &maria,
       "/* vorel read People */ " + all_maria + " WHERE (p.`Age` = ? OR p.`Age` = ?) AND p.`Name` IS NULL", {"1", "2"}},
      {"negated and", where("(not (and (eq $Age 1) (eq {codepoint} $Name 'a')))"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE NOT (p.\"Age\" = $1) OR NOT (p.\"Name\" COLLATE \"C\" = $2)", {"1", "'a'"}},
      {"null-safe on nullable columns", where("(notdistinct $Age $Age)"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Age\" IS NOT DISTINCT FROM p.\"Age\"", {}},
      {"null-safe on nullable columns", where("(notdistinct $Age $Age)"), &maria,
       "/* vorel read People */ " + all_maria + " WHERE p.`Age` <=> p.`Age`", {}},
      {"negated null-safe flips", where("(not (notdistinct $Age $Age))"), &maria,
       "/* vorel read People */ " + all_maria + " WHERE NOT (p.`Age` <=> p.`Age`)", {}},
      {"null-safe between not-null columns is plain", where("(notdistinct $Id $Id)"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Id\" = p.\"Id\"", {}},
      {"null-safe against a value in a filter", where("(notdistinct $Age 5)"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Age\" = $1", {"5"}},
      {"distinct against a value", where("(distinct $Age 5)"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Age\" <> $1 OR p.\"Age\" IS NULL", {"5"}},
      {"negated is-true spells out nulls", where("(not (istrue (lt $Age $Id)))"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Age\" >= p.\"Id\" OR p.\"Age\" IS NULL", {}},
      {"parameter", where("(gt $Age (param 1 int64))"), &duck,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Age\" > ?", {"30"}},
      {"null parameter is a typed null", where("(eq {codepoint} $Name (param 3 string))"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Name\" COLLATE \"C\" = CAST(NULL AS text)", {}},
      {"in list", where("(in $Age (list 1 2 3))"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Age\" IN ($1, $2, $3)", {"1", "2", "3"}},
      {"empty in list", where("(in $Age (list))"), &pg, "/* vorel read People */ " + all_pg + " WHERE FALSE", {}},
      {"int64 arithmetic casts columns", where("(gt (add $Age 1) 3)"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE CAST(p.\"Age\" AS bigint) + $1 > $2", {"1", "3"}},
      {"int64 division", where("(eq (div $Age 2) 3)"), &maria,
       "/* vorel read People */ " + all_maria + " WHERE CAST(p.`Age` AS SIGNED) DIV ? = ?", {"2", "3"}},
      {"int64 division", where("(eq (div $Age 2) 3)"), &duck,
       "/* vorel read People */ " + all_pg + " WHERE (CAST(p.\"Age\" AS BIGINT) // ?) = ?", {"2", "3"}},
      {"true division", where("(gt (divby $Age 2) 3.5d)"), &maria,
       "/* vorel read People */ " + all_maria + " WHERE CAST(p.`Age` AS DOUBLE) / CAST(? AS DOUBLE) > ?", {"2", "3.5d"}},
      {"contains escapes its pattern", where("(contains {codepoint} $Name '50%_off')"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Name\" COLLATE \"C\" LIKE $1", {"'%50\\%\\_off%'"}},
      {"contains escapes its pattern", where("(contains {codepoint} $Name '50%_off')"), &lite,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Name\" COLLATE BINARY LIKE ?1 ESCAPE '\\'",
       {"'%50\\%\\_off%'"}},
      {"like with a trailing backslash", where("(like {codepoint} $Name 'a\\\\')"), &pg,
       "/* vorel read People */ " + all_pg + " WHERE p.\"Name\" COLLATE \"C\" LIKE $1", {"'a\\\\'"}},
      {"ascii case-insensitive equality", where("(eq {codepoint ascii-ci} $Name 'x')"), &duck,
       "/* vorel read People */ " + all_pg +
           " WHERE translate(p.\"Name\", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') = "
           "translate(?, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')",
       {"'x'"}},
      {"projection", [](Fixture& f) { return f.project(people(f), {{"Who", "$Name"}, {"Next", "(add $Age 1)"}}); }, &pg,
       "/* vorel read People */ SELECT p.\"Name\" AS \"Who\", CAST(p.\"Age\" AS bigint) + $1 AS \"Next\" FROM \"main\".\"People\" AS p",
       {"1"}},
  });
}


const std::string pg_people =
    "/* vorel read People */ SELECT p.\"Id\", p.\"Name\", p.\"Age\", p.\"Score\", p.\"Price\", p.\"Flag\" FROM \"main\".\"People\" AS p";
const std::string maria_people =
    "/* vorel read People */ SELECT p.`Id`, p.`Name`, p.`Age`, p.`Score`, p.`Price`, p.`Flag` FROM `main`.`People` AS p";

ir::PlanId by_age(Fixture& f, bool desc = false, bool nulls_last = false) { return f.sort(people(f), "$Age", desc, nulls_last); }

TEST(LowerGolden, OrderAndPaging) {
  check({
      {"order with native null placement", [](Fixture& f) { return by_age(f); }, &pg,
       pg_people + " ORDER BY p.\"Age\" NULLS FIRST", {}},
      {"a key that cannot be null has no placement", [](Fixture& f) { return f.sort(people(f), "$Id", true); }, &pg,
       pg_people + " ORDER BY p.\"Id\" DESC", {}},
      {"emulated nulls last", [](Fixture& f) { return by_age(f, false, true); }, &maria,
       maria_people + " ORDER BY p.`Age` IS NULL ASC, p.`Age`", {}},
      {"descending with nulls last needs no emulation", [](Fixture& f) { return by_age(f, true, true); }, &maria,
       maria_people + " ORDER BY p.`Age` DESC", {}},
      {"a constant key is not written", [](Fixture& f) { return f.sort(people(f), "1"); }, &pg, pg_people, {}},
      {"take and skip", [](Fixture& f) { return f.page(by_age(f), 20, 10); }, &pg,
       pg_people + " ORDER BY p.\"Age\" NULLS FIRST LIMIT $1 OFFSET $2", {"10", "20"}},
      {"take alone", [](Fixture& f) { return f.page(people(f), 0, 10); }, &lite,
       "/* vorel read People */ SELECT p.\"Id\", p.\"Name\", p.\"Age\", p.\"Score\", p.\"Price\", p.\"Flag\" FROM "
       "\"main\".\"People\" AS p LIMIT ?1",
       {"10"}},
      {"skip alone", [](Fixture& f) { return f.page(people(f), 20, std::nullopt); }, &pg, pg_people + " OFFSET $1", {"20"}},
      {"skip alone", [](Fixture& f) { return f.page(people(f), 20, std::nullopt); }, &maria,
       maria_people + " LIMIT 18446744073709551615 OFFSET ?", {"20"}},
      {"skip alone", [](Fixture& f) { return f.page(people(f), 20, std::nullopt); }, &lite,
       pg_people + " LIMIT -1 OFFSET ?1", {"20"}},
      {"skip of zero alone", [](Fixture& f) { return f.page(people(f), 0, std::nullopt); }, &pg, pg_people, {}},
      {"a read by full key needs no page", [](Fixture& f) { return f.page(f.filter(people(f), "(eq $Id 5)"), 0, 5); }, &pg,
       pg_people + " WHERE p.\"Id\" = $1", {"5"}},
      {"a page over a page reads a derived table",
       [](Fixture& f) { return f.page(f.page(by_age(f), 5, std::nullopt), 0, 2); }, &pg,
       "/* vorel read People */ SELECT q.\"Id\", q.\"Name\", q.\"Age\", q.\"Score\", q.\"Price\", q.\"Flag\" FROM "
       "(SELECT p.\"Id\", p.\"Name\", p.\"Age\", p.\"Score\", p.\"Price\", p.\"Flag\" FROM \"main\".\"People\" AS p "
       "ORDER BY p.\"Age\" NULLS FIRST OFFSET $1) AS q ORDER BY q.\"Age\" NULLS FIRST LIMIT $2",
       {"5", "2"}},
      {"a filter over a page wraps it",
       [](Fixture& f) { return f.filter(f.page(people(f), 0, 3), "(gt $Age 1)"); }, &pg,
       "/* vorel read People */ SELECT q.\"Id\", q.\"Name\", q.\"Age\", q.\"Score\", q.\"Price\", q.\"Flag\" FROM "
       "(SELECT p.\"Id\", p.\"Name\", p.\"Age\", p.\"Score\", p.\"Price\", p.\"Flag\" FROM \"main\".\"People\" AS p "
       "LIMIT $1) AS q WHERE q.\"Age\" > $2",
       {"3", "1"}},
  });
}

ir::PlanId keyset(Fixture& f, std::vector<std::string> after) {
  const auto sorted = f.add(ir::SortNode{{ir::SortKey{std::nullopt, f.expr("$Age"), ir::SortDirection::asc, ir::NullsOrder::last},
                                          ir::SortKey{std::nullopt, f.expr("$Id"), ir::SortDirection::desc, ir::NullsOrder::first}},
                                         people(f)});
  std::vector<ir::ExprId> position;
  for (const auto& text : after) position.push_back(f.expr(text));
  return f.add(ir::PageNode{ir::TokenPaging{f.expr("10"), std::move(position)}, sorted});
}

TEST(LowerGolden, KeysetPages) {
  check({
      {"continued page", [](Fixture& f) { return keyset(f, {"30", "7"}); }, &pg,
       pg_people + " WHERE p.\"Age\" > $1 OR p.\"Age\" IS NULL OR (p.\"Age\" = $2 AND p.\"Id\" < $3) "
                   "ORDER BY p.\"Age\" NULLS LAST, p.\"Id\" DESC LIMIT $4",
       {"30", "30", "7", "10"}},
      {"continued after a null", [](Fixture& f) { return keyset(f, {"null", "7"}); }, &pg,
       pg_people + " WHERE FALSE OR (p.\"Age\" IS NULL AND p.\"Id\" < $1) ORDER BY p.\"Age\" NULLS LAST, p.\"Id\" DESC LIMIT $2",
       {"7", "10"}},
      {"continued page from a parameter", [](Fixture& f) { return keyset(f, {"(param 1 int64)", "7"}); }, &maria,
       maria_people + " WHERE p.`Age` > ? OR p.`Age` IS NULL OR (p.`Age` = ? AND p.`Id` < ?) "
                      "ORDER BY p.`Age` IS NULL ASC, p.`Age`, p.`Id` DESC LIMIT ?",
       {"30", "30", "7", "10"}},
  });
}

TEST(LowerGolden, CountsUnionsAndSubPlans) {
  check({
      {"union of three inputs",
       [](Fixture& f) {
         std::vector<ir::PlanId> inputs;
         for (int i = 0; i < 3; ++i) inputs.push_back(f.project(f.scan("Pets"), {{"Kind", "$Kind"}}));
         return f.add(ir::UnionNode{inputs});
       },
       &lite,
       "SELECT q.c1 AS \"Kind\" FROM (SELECT * FROM (SELECT p.\"Kind\" AS c1 FROM \"main\".\"Pets\" AS p) UNION ALL "
       "SELECT * FROM (SELECT p2.\"Kind\" AS c1 FROM \"main\".\"Pets\" AS p2) UNION ALL SELECT * FROM (SELECT p3.\"Kind\" "
       "AS c1 FROM \"main\".\"Pets\" AS p3)) AS q",
       {}},
      {"exists over a correlated sub-plan",
       [](Fixture& f) {
         const auto dogs = f.filter(f.scan("Pets"), "(eq {codepoint} $Kind 'dog')");
         return f.filter(people(f), "(exists plan#" + std::to_string(ir::index(dogs)) + " (on Id Owner))");
       },
       &pg,
       pg_people + " WHERE EXISTS (SELECT 1 FROM \"main\".\"Pets\" AS p2 WHERE p2.\"Owner\" = p.\"Id\" AND "
                   "p2.\"Kind\" COLLATE \"C\" = $1)",
       {"'dog'"}},
  });
}

TEST(LowerRead, CountsGoApartOrIntoTheRows) {
  for (bool single : {false, true}) {
    Fixture f;
    const auto root = f.add(ir::CountNode{f.filter(people(f), "(gt $Age 1)"), ir::CountMode::exact});
    auto got = f.lower(root, pg, Options{.single_statement_count = single});
    if (!single) {
      EXPECT_EQ(got.sql, pg_people + " WHERE p.\"Age\" > $1");
      ASSERT_TRUE(got.count.has_value());
      EXPECT_EQ(*got.count, "/* vorel count People */ SELECT COUNT(*) FROM \"main\".\"People\" AS p WHERE p.\"Age\" > $1");
      EXPECT_TRUE(got.count_separately);
      EXPECT_FALSE(got.count_index.has_value());
    } else {
      EXPECT_EQ(got.sql, "/* vorel read People */ SELECT p.\"Id\", p.\"Name\", p.\"Age\", p.\"Score\", p.\"Price\", "
                         "p.\"Flag\", COUNT(*) OVER () AS c7 FROM \"main\".\"People\" AS p WHERE p.\"Age\" > $1");
      EXPECT_EQ(got.count_index, std::optional<std::size_t>(6));
      EXPECT_FALSE(got.count_separately);
    }
  }
  // A continued keyset page above the count always counts apart.
  Fixture f;
  const auto counted = f.add(ir::CountNode{people(f), ir::CountMode::exact});
  const auto sorted = f.sort(counted, "$Id");
  const auto root = f.add(ir::PageNode{ir::TokenPaging{f.expr("10"), std::vector{f.expr("3")}}, sorted});
  auto got = f.lower(root, pg, Options{.single_statement_count = true});
  EXPECT_TRUE(got.count_separately) << got.sql;
  EXPECT_FALSE(got.count_index.has_value());
}

TEST(LowerRead, PageBoundsAndEmptyReads) {
  struct Case {
    std::string take;
    std::string want;
  };
  const Case cases[] = {
      {"(param 4 int64)", "evaluation error: page take -2 is negative"},
      {"(param 3 int64)", "evaluation error: page take is null"},
      {"(param 9 int64)", "evaluation error: param#9 has no value bound"},
      {"(param 5 int64)", "internal error: page take 'x'"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.facts.params[3] = ir::Value::null();
    f.facts.params[4] = ir::Value::int64(-2);
    f.facts.params[5] = ir::Value::string("x");
    const auto root = f.add(ir::PageNode{ir::OffsetPaging{f.expr("0"), f.expr(c.take)}, people(f)});
    EXPECT_EQ(f.lower(root, pg).sql, c.want) << c.take;
  }
  Fixture f;
  f.facts.params[1] = ir::Value::int64(0);
  const auto root = f.add(ir::PageNode{ir::OffsetPaging{f.expr("0"), f.expr("(param 1 int64)")}, people(f)});
  auto got = f.lower(root, pg);
  EXPECT_TRUE(got.known_empty);
  EXPECT_EQ(got.sql, pg_people + " LIMIT $1");
}

TEST(LowerRead, NamesCommentsAndLabels) {
  Fixture f;
  f.tables.add(TableInfo{"main", "Odd*/Name", {TableColumn{"Id", "Identifier", std::nullopt, type("int64"), false, std::nullopt}}, {"Id"}});
  const auto root = f.scan("Odd*/Name");
  auto got = f.lower(root, pg);
  EXPECT_EQ(got.sql, "/* vorel read OddName */ SELECT o.\"Id\" FROM \"main\".\"Odd*/Name\" AS o");
  ASSERT_EQ(got.shapes.size(), 1u);
  EXPECT_EQ(std::get<ValueShape>(got.shapes[0].shape).name, "Identifier");
  auto generated = f.lower(root, pg, Options{.generated_names = true});
  EXPECT_EQ(generated.sql, "SELECT o.\"Id\" AS c1 FROM \"main\".\"Odd*/Name\" AS o");
}

TEST(LowerRead, Refusals) {
  struct Case {
    std::string predicate;
    const Dialect* dialect;
    std::string want;
  };
  const Case cases[] = {
      {"(like $Name 'a%')", &pg, "unsupported: like without a collation to match under"},
      {"(contains $Name 'a')", &pg, "unsupported: contains without a collation to match under"},
      {"(eq (indexof $Name 'a') 1)", &pg, "unsupported: indexof without a collation to match under"},
      {"(eq (neg $Score) 1.0d)", &pg, "unsupported: neg on Some(Double) in Postgres"},
      {"(eq (mod $Score 2.0d) 1.0d)", &pg, "unsupported: double mod in Postgres"},
      {"(eq (hour $Name) 1)", &pg, "unsupported: the function hour"},
      {"(regex ecmascript cs $Name 'x')", &pg, "unsupported: regex EcmaScript in Postgres"},
      {"(regex pcre ci $Name 'x')", &maria, "unsupported: regex case mode Insensitive"},
      {"(regex pcre cs $Name '\\bx')", &maria, "unsupported: a regex whose escapes MariaDB would match beyond ASCII"},
      {"(eq {codepoint ci} $Name 'x')", &pg, "unsupported: case mode ci in Postgres"},
      {"(eq {codepoint ascii-ci} $Name 'x')", &maria, "unsupported: case mode ascii-ci in MariaDb"},
      {"(eq {\"de\"} $Name 'x')", &pg, "unsupported: collation de on Postgres"},
      {"(like {\"de\" ci} $Name 'x')", &duck,
       "unsupported: a case-insensitive match under Collation { name: Named(\"de\"), case: Insensitive } in DuckDB"},
      {"(eq $Age (param 9 int64))", &pg, "evaluation error: param#9 has no value bound"},
      {"(gt (round $Price) 2m)", &lite,
       "unsupported: this decimal expression on a database holding decimals as scaled integers"},
      {"(gt (divby $Price 2m) 2.0d)", &lite,
       "unsupported: DivBy of a decimal into another type on a database holding decimals as scaled integers"},
      {"(gt (add $Score $Price) 2.0d)", &lite,
       "unsupported: a decimal promoted to a double on a database holding decimals as scaled integers"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto root = f.filter(people(f), c.predicate);
    // Some of these never pass plan validation; the lowering refuses them all the same.
    EXPECT_EQ(f.lower(root, *c.dialect, Options{.validate = false}).sql, c.want) << c.predicate;
  }
  Fixture f;
  const auto search = f.add(ir::SearchNode{ir::SearchSpec{ir::TextSearch{}}, ir::SharedText("score"), people(f)});
  EXPECT_EQ(f.lower(search, pg).sql, "unsupported: a Search node in a SQL read");
}

TEST(LowerRead, RangeComparisonsWithParametersAreMarked) {
  struct Case {
    std::string predicate;
    bool marked;
  };
  const Case cases[] = {{"(lt $Age 5)", true}, {"(and (lt $Age 5) (ge $Age 1))", true}, {"(eq $Age 5)", false},
                        {"(lt $Age $Id)", false}, {"(in $Age (list 1 2))", true}, {"(contains {codepoint} $Name 'a')", true}};
  for (const auto& c : cases) {
    Fixture f;
    auto got = f.lower(f.filter(people(f), c.predicate), pg);
    EXPECT_EQ(got.marked, c.marked) << c.predicate << ": " << got.sql;
  }
}


ir::PlanId values(Fixture& f, std::vector<std::string> names, std::vector<std::vector<std::string>> rows) {
  std::vector<ir::ColumnDecl> columns;
  for (auto& n : names) columns.push_back(ir::ColumnDecl{type("int64"), std::nullopt, ir::SharedText(n), 1});
  std::vector<std::vector<ir::ExprId>> cells;
  for (auto& r : rows) {
    cells.emplace_back();
    for (auto& c : r) cells.back().push_back(f.expr(c));
  }
  return f.add(ir::ValuesNode{std::move(columns), std::move(cells)});
}

TEST(LowerGolden, InlineTables) {
  check({
      {"values list", [](Fixture& f) { return values(f, {"a", "b"}, {{"1", "2"}, {"3", "null"}}); }, &pg,
       "SELECT v.\"a\", v.\"b\" FROM (VALUES ($1, $2), ($3, CAST(NULL AS int8))) AS v(\"a\", \"b\")", {"1", "2", "3"}},
      {"names differing in case", [](Fixture& f) { return values(f, {"id", "ID"}, {{"1", "2"}}); }, &pg,
       "SELECT q.c1 AS \"id\", q.c2 FROM (SELECT $1 AS c1, $2 AS c2) AS q", {"1", "2"}},
      {"one-row selects", [](Fixture& f) { return values(f, {"a", "b"}, {{"1", "2"}, {"3", "4"}}); }, &lite,
       "SELECT q.c1 AS \"a\", q.c2 AS \"b\" FROM (SELECT ?1 AS c1, ?2 AS c2 UNION ALL SELECT ?3 AS c1, ?4 AS c2) AS q",
       {"1", "2", "3", "4"}},
      {"empty table", [](Fixture& f) { return values(f, {"a"}, {}); }, &maria,
       "SELECT q.c1 AS `a` FROM (SELECT NULL AS c1 FROM DUAL WHERE 1 = 0) AS q", {}},
      {"empty table", [](Fixture& f) { return values(f, {"a"}, {}); }, &duck,
       "SELECT q.c1 AS \"a\" FROM (SELECT CAST(NULL AS BIGINT) AS c1 WHERE 1 = 0) AS q", {}},
      {"a long name", [](Fixture& f) { return values(f, {std::string(61, 'n')}, {{"1"}}); }, &pg,
       "SELECT q.c1 FROM (SELECT $1 AS c1) AS q", {"1"}},
  });
}

TEST(LowerGolden, ExpressionForms) {
  auto select = [](std::string expr) {
    return [expr](Fixture& f) { return f.project(f.scan("People"), {{"v", expr}}); };
  };
  const std::string from_pg = " AS \"v\" FROM \"main\".\"People\" AS p";
  const std::string from_maria = " AS `v` FROM `main`.`People` AS p";
  check({
      {"case with an else arm", select("(case (when (gt $Age 1) 'a') (when true 'b'))"), &pg,
       "/* vorel read People */ SELECT CASE WHEN p.\"Age\" > $1 THEN $2 ELSE $3 END" + from_pg, {"1", "'a'", "'b'"}},
      {"case without an else arm", select("(case (when (gt $Age 1) 'a'))"), &maria,
       "/* vorel read People */ SELECT CASE WHEN p.`Age` > ? THEN ? ELSE NULL END" + from_maria, {"1", "'a'"}},
      {"case whose first arm is true", select("(case (when true $Age))"), &pg,
       "/* vorel read People */ SELECT p.\"Age\"" + from_pg, {}},
      {"cast of an int to text", select("(cast string $Age)"), &maria,
       "/* vorel read People */ SELECT CAST(p.`Age` AS CHAR CHARACTER SET utf8mb4)" + from_maria, {}},
      {"cast of null", select("(cast string null)"), &pg,
       "/* vorel read People */ SELECT CAST(NULL AS text)" + from_pg, {}},
      {"is true of a comparison with true", select("(istrue (eq $Flag true))"), &pg,
       "/* vorel read People */ SELECT p.\"Flag\" IS TRUE" + from_pg, {}},
      {"not of is true", select("(not (istrue $Flag))"), &pg,
       "/* vorel read People */ SELECT p.\"Flag\" IS NOT TRUE" + from_pg, {}},
      {"negation", select("(neg $Age)"), &pg, "/* vorel read People */ SELECT -CAST(p.\"Age\" AS bigint)" + from_pg, {}},
      {"concatenation", select("(concat $Name 'x')"), &maria,
       "/* vorel read People */ SELECT CONCAT(p.`Name`, ?)" + from_maria, {"'x'"}},
      {"concatenation", select("(concat $Name 'x')"), &pg,
       "/* vorel read People */ SELECT p.\"Name\" || $1" + from_pg, {"'x'"}},
      {"indexof", select("(indexof {codepoint} $Name 'x')"), &pg,
       "/* vorel read People */ SELECT CAST(strpos(p.\"Name\" COLLATE \"C\", $1) AS int8) - 1" + from_pg, {"'x'"}},
      {"indexof", select("(indexof {codepoint} $Name 'x')"), &maria,
       "/* vorel read People */ SELECT CAST(LOCATE(?, p.`Name` COLLATE utf8mb4_nopad_bin) AS SIGNED) - 1" + from_maria,
       {"'x'"}},
      {"floor of an integer", select("(floor $Age)"), &pg,
       "/* vorel read People */ SELECT FLOOR(CAST(p.\"Age\" AS numeric))" + from_pg, {}},
      {"length", select("(length $Name)"), &pg,
       "/* vorel read People */ SELECT CAST(char_length(p.\"Name\") AS int8)" + from_pg, {}},
      {"substring", select("(substring $Name 2)"), &pg,
       "/* vorel read People */ SELECT CASE WHEN $1 IS NULL THEN CAST(NULL AS text) ELSE substr(p.\"Name\", "
       "CAST(LEAST($2, char_length(p.\"Name\")) AS integer) + 1) END" + from_pg,
       {"2", "2"}},
      {"year of null", select("(year null)"), &pg,
       "/* vorel read People */ SELECT CAST(EXTRACT(YEAR FROM CAST(NULL AS date)) AS int8)" + from_pg, {}},
      {"month on SQLite reads the ISO text", select("(month null)"), &lite,
       "/* vorel read People */ SELECT CAST(strftime('%m', NULL) AS INTEGER) AS \"v\" FROM \"main\".\"People\" AS p", {}},
      {"a decimal constant on SQLite is its text", select("1.50m"), &lite,
       "/* vorel read People */ SELECT ?1 AS \"v\" FROM \"main\".\"People\" AS p", {"'1.50'"}},
      {"an int compared with a decimal on DuckDB", select("(eq $Price 3)"), &duck,
       "/* vorel read People */ SELECT p.\"Price\" = CAST(? AS DECIMAL(1,0))" + from_pg, {"3m"}},
      {"a double's halves round away from zero on PostgreSQL", select("(round $Score)"), &pg,
       "/* vorel read People */ SELECT CASE WHEN ABS(p.\"Score\" - TRUNC(p.\"Score\")) = 0.5 THEN TRUNC(p.\"Score\") + "
       "SIGN(p.\"Score\") ELSE ROUND(p.\"Score\") END" + from_pg, {}},
      {"rounding to digits", select("(db round $Age 2)"), &pg,
       "/* vorel read People */ SELECT CAST(ROUND(p.\"Age\", CAST($1 AS integer)) AS bigint)" + from_pg, {"2"}},
      {"rounding to digits", select("(db round $Age 2)"), &maria,
       "/* vorel read People */ SELECT ROUND(p.`Age`, ?)" + from_maria, {"2"}},
      {"a call over a constant duration is evaluated now", select("(totalseconds duration'PT1M30S')"), &pg,
       "/* vorel read People */ SELECT $1" + from_pg, {"90m"}},
      {"to date", select("(db todate $Name)"), &lite,
       "/* vorel read People */ SELECT CAST(p.\"Name\" AS DATE) AS \"v\" FROM \"main\".\"People\" AS p", {}},
  });
}

// Decimals held as scaled integers on SQLite: constants rescaled to the column's scale with floor
// and ceiling, columns of different scales compared by quotient and remainder, computed decimals
// as exact text through the connection's decimal functions; integer arithmetic checked by them.
TEST(LowerRead, ScaledDecimalForms) {
  struct Case {
    std::string predicate;
    std::string where;
    std::vector<std::string> params;
  };
  const std::string from = "SELECT p.\"Id\" FROM \"main\".\"People\" AS p WHERE ";
  const Case cases[] = {
      {"(eq $Price 1.50m)", "p.\"Price\" = ?1", {"150"}},
      {"(eq $Price 1.005m)", "p.\"Price\" <> p.\"Price\"", {}},
      {"(ne $Price 1.005m)", "p.\"Price\" = p.\"Price\"", {}},
      {"(lt $Price 1.005m)", "p.\"Price\" <= ?1", {"100"}},
      {"(gt $Price 1.005m)", "p.\"Price\" >= ?1", {"101"}},
      {"(le $Price -1.005m)", "p.\"Price\" <= ?1", {"-101"}},
      {"(gt 1.005m $Price)", "p.\"Price\" <= ?1", {"100"}},
      {"(lt $Price 1000000000000000000000m)", "p.\"Price\" <= ?1", {"9223372036854775807"}},
      {"(gt $Price 1000000000000000000000m)", "p.\"Price\" > ?1", {"9223372036854775807"}},
      {"(notdistinct $Price 1.005m)", "FALSE", {}},
      {"(notdistinct $Price 2.5m)", "p.\"Price\" IS ?1", {"250"}},
      {"(eq 1.0m 1.00m)", "TRUE", {}},
      {"(lt $Price $Age)",
       "CASE WHEN p.\"Age\" IS NULL OR p.\"Price\" IS NULL THEN NULL ELSE CASE WHEN p.\"Age\" > p.\"Price\" / 100 THEN 1 "
       "WHEN p.\"Age\" < p.\"Price\" / 100 THEN -1 WHEN p.\"Price\" % 100 < 0 THEN 1 WHEN p.\"Price\" % 100 > 0 THEN -1 "
       "ELSE 0 END > 0 END",
       {}},
      {"(gt (add $Price 1.5m) 2m)",
       "vorel_decimal_op('add', vorel_decimal(p.\"Price\", 2), ?1) COLLATE vorel_decimal > ?2", {"'1.5'", "'2'"}},
      {"(lt (mul $Age $Price) (neg $Price))",
       "vorel_decimal_op('mul', vorel_decimal(p.\"Age\", 0), vorel_decimal(p.\"Price\", 2)) COLLATE vorel_decimal < "
       "vorel_decimal(-p.\"Price\", 2)",
       {}},
      // A negation or a choice of one scale keeps the scaled integer.
      {"(gt (neg $Price) 1.005m)", "(-p.\"Price\") >= ?1", {"101"}},
      {"(lt (case (when (gt $Age 1) $Price)) 2m)", "CASE WHEN p.\"Age\" > ?1 THEN p.\"Price\" ELSE NULL END <= ?2",
       {"1", "199"}},
      // Arms of different scales are decimal text.
      {"(lt (case (when (gt $Age 1) $Price) (when true 2.5m)) 2m)",
       "CASE WHEN p.\"Age\" > ?1 THEN vorel_decimal(p.\"Price\", 2) ELSE ?2 END COLLATE vorel_decimal < ?3",
       {"1", "'2.5'", "'2'"}},
      {"(gt (add $Age 1) 2)", "vorel_int_op('add', CAST(p.\"Age\" AS INTEGER), ?1) > ?2", {"1", "2"}},
      {"(eq (neg $Age) (mod $Id 2))",
       "vorel_int_neg(CAST(p.\"Age\" AS INTEGER)) = vorel_int_op('mod', CAST(p.\"Id\" AS INTEGER), ?1)", {"2"}},
      {"(in (div $Price 3) (list 1m null))",
       "vorel_decimal_op('div', vorel_decimal(p.\"Price\", 2), ?1) COLLATE vorel_decimal IN (?2, NULL)", {"'3'", "'1'"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto root = f.project(f.filter(people(f), c.predicate), {{"Id", "$Id"}});
    const auto got = f.lower(root, lite);
    EXPECT_EQ(got.sql, "/* vorel read People */ " + from + c.where) << c.predicate;
    EXPECT_EQ(got.params, c.params) << c.predicate;
  }
}

TEST(LowerRead, InputBatches) {
  Fixture f;
  const auto input = f.add(ir::InputNode{{ir::ColumnDecl{type("int64"), std::nullopt, ir::SharedText("k"), 0}}, 7});
  auto missing = f.lower(input, pg, Options{.validate = false});
  EXPECT_EQ(missing.sql, "internal error: no rows for " + ir::id_text(input));
  // A key batch binds each key as a parameter.
  for (const auto* d : {&pg, &lite}) {
    Fixture g;
    const auto in = g.add(ir::InputNode{{ir::ColumnDecl{type("int64"), std::nullopt, ir::SharedText("k"), 0}}, 7});
    LowerTarget target{d, {}, false};
    auto columns = ir::PlanColumns{};
    columns[in] = ir::empty_columns();
    LowerCtx ctx(target, g.plan, columns, g.tables, g.facts, {{7, {{ir::Value::int64(4)}, {ir::Value::int64(9)}}}});
    auto read = lower_read(ctx, in);
    ASSERT_TRUE(read.has_value());
    auto bound = finalize_statement(read->rows, *d);
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(bound->sql, d == &pg ? "SELECT v.\"k\" FROM (VALUES ($1), ($2)) AS v(\"k\")"
                                   : "SELECT q.c1 AS \"k\" FROM (SELECT ?1 AS c1 UNION ALL SELECT ?2 AS c1) AS q");
    EXPECT_EQ(bound->params, (std::vector{ir::Value::int64(4), ir::Value::int64(9)}));
  }
}


struct Batch {
  const Dialect* dialect;
  std::vector<std::string> keys;  // "Id", or "Id" and "Age"
  std::size_t rows;
  std::string where;
  std::size_t params;
};

TEST(LowerRead, KeyBatchSemiJoins) {
  const Batch cases[] = {
      {&pg, {"Id"}, 0, "1 = 0", 0},
      {&pg, {"Id"}, 1000, "p.\"Id\" = ANY($1)", 1},
      {&pg, {"Id", "Age"}, 3, "(p.\"Id\", p.\"Age\") IN (SELECT * FROM unnest($1, $2))", 2},
      {&maria, {"Id"}, 5, "p.`Id` IN (?, ?, ?, ?, ?, ?, ?, ?)", 8},
      {&lite, {"Id", "Age"}, 2, "(p.\"Id\", p.\"Age\") IN ((?1, ?2), (?3, ?4))", 4},
      {&lite, {"Id"}, 1, "p.\"Id\" IN (?1)", 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::vector<ir::ColumnDecl> columns;
    std::string on = c.keys.size() == 1 ? "(eq $o/Id $k/Id)" : "(and (eq $o/Id $k/Id) (eq $o/Age $k/Age))";
    for (const auto& k : c.keys) columns.push_back(ir::ColumnDecl{type("int64"), std::nullopt, ir::SharedText(k), 0});
    const auto people = f.scan("People");
    const auto input = f.add(ir::InputNode{columns, 3});
    const auto join = f.add(ir::JoinNode{ir::SharedText("o"), ir::SharedText("k"), people, input, f.expr(on), ir::JoinKind::semi});
    std::vector<std::vector<ir::Value>> rows;
    for (std::size_t r = 0; r < c.rows; ++r) {
      rows.emplace_back();
      for (std::size_t k = 0; k < c.keys.size(); ++k) rows.back().push_back(ir::Value::int64(std::int64_t(r * 10 + k)));
    }
    LowerTarget target{c.dialect, {}, false};
    auto columns_by_node = ir::validate::plan(f.plan, join, f.tables, f.limits);
    ASSERT_TRUE(columns_by_node.has_value()) << columns_by_node.error().front().error.text();
    LowerCtx ctx(target, f.plan, *columns_by_node, f.tables, f.facts, {{3, rows}});
    auto read = lower_read(ctx, join);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    auto bound = finalize_statement(read->rows, *c.dialect);
    ASSERT_TRUE(bound.has_value()) << bound.error().text();
    const auto where = bound->sql.substr(bound->sql.find(" WHERE ") + 7);
    EXPECT_EQ(where, c.where) << c.dialect->display_name();
    EXPECT_EQ(bound->params.size(), c.params);
    EXPECT_EQ(bound->marked, c.rows > 0);
    if (c.dialect == &maria) {
      EXPECT_EQ(bound->params.back(), ir::Value::int64(40)) << "padding repeats the last row";
    }
    if (c.dialect == &pg && c.rows == 1000) {
      EXPECT_EQ(bound->params[0].get_if<ir::CollectionValue>()->items.size(), 1000u);
    }
  }
}


struct MeasureCase {
  const Dialect* dialect;
  ir::MeasureFn::Kind kind;
  std::optional<std::string> arg;
  std::optional<std::string> filter;
  std::string want;  // the measure's select-list text, or the error
  bool distinct = false;
};

TEST(LowerRead, MeasureForms) {
  using K = ir::MeasureFn::Kind;
  const MeasureCase cases[] = {
      {&pg, K::count, std::nullopt, "(gt $Age 1)", "COUNT(*) FILTER (WHERE p.\"Age\" > $1)"},
      {&maria, K::count, std::nullopt, "(gt $Age 1)", "COUNT(CASE WHEN p.`Age` > ? THEN 1 END)"},
      {&pg, K::count, "$Age", std::nullopt, "COUNT(DISTINCT p.\"Age\")", true},
      {&pg, K::min, "$Flag", std::nullopt, "bool_and(p.\"Flag\")"},
      {&pg, K::max, "$Flag", std::nullopt, "bool_or(p.\"Flag\")"},
      {&lite, K::max, "$Flag", std::nullopt, "MAX(p.\"Flag\")"},
      {&pg, K::sum, "$Age", std::nullopt, "CAST(SUM(p.\"Age\") AS bigint)"},
      {&maria, K::sum, "$Age", std::nullopt, "SUM(p.`Age`)"},
      {&pg, K::avg, "$Price", std::nullopt,
       "ROUND(CAST(SUM(p.\"Price\") AS numeric) / CAST(NULLIF(COUNT(p.\"Price\"), 0) AS numeric(40,8)), 8)"},
      {&pg, K::avg, "$Score", std::nullopt, "AVG(p.\"Score\")"},
      {&duck, K::avg, "$Age", std::nullopt, "AVG(p.\"Age\")"},
      {&lite, K::avg, "$Price", std::nullopt, "vorel_decimal_avg(vorel_decimal(p.\"Price\", 2))"},
      {&lite, K::avg, "$Age", std::nullopt, "vorel_decimal_avg(p.\"Age\")"},
      {&lite, K::avg, "$Age", "(gt $Age 1)", "vorel_decimal_avg(p.\"Age\") FILTER (WHERE p.\"Age\" > ?1)"},
      {&lite, K::sum, "$Price", "(gt $Age 1)", "vorel_decimal_sum(vorel_decimal(p.\"Price\", 2)) FILTER (WHERE p.\"Age\" > ?1)"},
      {&lite, K::sum, "(mul $Price 2)", std::nullopt,
       "vorel_decimal_sum(vorel_decimal_op('mul', vorel_decimal(p.\"Price\", 2), ?1) COLLATE vorel_decimal)"},
      {&lite, K::avg, "$Price", std::nullopt,
       "unsupported: a distinct average of decimals held as scaled integers (its scale would be lost)", true},
      {&lite, K::sum, "(mul $Price 2)", std::nullopt,
       "unsupported: a distinct sum of computed decimals on a database holding decimals as scaled integers", true},
      {&pg, K::min, std::nullopt, std::nullopt, "internal error: min/max without an argument"},
      {&pg, K::sum, std::nullopt, std::nullopt, "internal error: sum/avg without an argument"},
      {&pg, K::first, "$Age", std::nullopt, "unsupported: the aggregate First"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto input = people(f);
    ir::Measure m;
    m.func.kind = c.kind;
    if (c.arg) m.arg = f.expr(*c.arg);
    if (c.filter) m.filter = f.expr(*c.filter);
    m.name = ir::SharedText("m");
    m.distinct = c.distinct;
    const auto root = f.add(ir::AggregateNode{{}, {m}, input});
    // Measures without their argument never pass validation; the lowering refuses them too.
    auto got = f.lower(root, *c.dialect, Options{.validate = c.arg.has_value() || c.kind == K::count});
    if (c.want.starts_with("unsupported") || c.want.starts_with("internal")) {
      if (!c.arg && c.kind != K::count) {
        // Without a validated row type the measure is refused before its form.
        EXPECT_TRUE(got.sql == c.want || got.sql == "internal error: an aggregate measure that is not a value") << got.sql;
      } else {
        EXPECT_EQ(got.sql, c.want);
      }
      continue;
    }
    const auto start = got.sql.find("SELECT ") + 7;
    const auto end = got.sql.rfind(" AS \"m\"") != std::string::npos ? got.sql.rfind(" AS \"m\"") : got.sql.rfind(" AS `m`");
    EXPECT_EQ(got.sql.substr(start, end - start), c.want) << c.dialect->display_name() << ": " << got.sql;
  }
}

TEST(LowerRead, ConcatAndGrouping) {
  auto concat = [](Fixture& f) {
    ir::Measure m;
    m.func = ir::MeasureFn{ir::MeasureFn::Kind::concat, ir::SharedText(", ")};
    m.arg = f.expr("$Name");
    m.collation = ir::Collation{};
    m.name = ir::SharedText("names");
    m.order = {ir::SortKey{std::nullopt, f.expr("$Age"), ir::SortDirection::asc, ir::NullsOrder::last}};
    return m;
  };
  for (const auto* d : {&pg, &maria}) {
    Fixture f;
    const auto input = people(f);
    auto m = concat(f);
    const auto root = f.add(ir::AggregateNode{{ir::KeyExpr{std::nullopt, ir::SharedText("Flag"), f.expr("$Flag")}}, {m}, input});
    auto got = f.lower(root, *d);
    if (d == &pg) {
      EXPECT_EQ(got.sql, "/* vorel read People */ SELECT p.\"Flag\", string_agg(p.\"Name\" COLLATE \"C\", $1 ORDER BY "
                         "p.\"Age\" NULLS LAST) AS \"names\" FROM \"main\".\"People\" AS p GROUP BY p.\"Flag\"");
      EXPECT_EQ(got.params, (std::vector<std::string>{"', '"}));
    } else {
      EXPECT_EQ(got.sql, "/* vorel read People */ SELECT p.`Flag`, GROUP_CONCAT(p.`Name` COLLATE utf8mb4_nopad_bin ORDER BY "
                         "p.`Age` IS NULL ASC, p.`Age` SEPARATOR ', ') AS `names` FROM `main`.`People` AS p GROUP BY p.`Flag`");
    }
  }
  // A computed key groups over a derived table.
  Fixture f;
  const auto input = people(f);
  ir::Measure n;
  n.name = ir::SharedText("n");
  const auto root = f.add(ir::AggregateNode{{ir::KeyExpr{std::nullopt, ir::SharedText("k"), f.expr("(mod $Id 2)")}}, {n}, input});
  EXPECT_EQ(f.lower(root, pg).sql,
            "/* vorel read People */ SELECT q.\"g\" AS \"k\", COUNT(*) AS \"n\" FROM (SELECT p.\"Id\", p.\"Name\", p.\"Age\", "
            "p.\"Score\", p.\"Price\", p.\"Flag\", CAST(p.\"Id\" AS bigint) % $1 AS \"g\" FROM \"main\".\"People\" AS p) AS q "
            "GROUP BY q.\"g\"");
}


TEST(LowerRead, WindowClauses) {
  struct Case {
    const Dialect* dialect;
    ir::WindowFn::Kind kind;
    bool partition;
    std::string want;
  };
  using K = ir::WindowFn::Kind;
  const Case cases[] = {
      {&maria, K::rank, false,
       "SELECT q.`Id`, q.`Name`, q.`Age`, q.`Score`, q.`Price`, q.`Flag`, RANK() OVER (ORDER BY NULL) AS `r` FROM (SELECT "
       "p.`Id`, p.`Name`, p.`Age`, p.`Score`, p.`Price`, p.`Flag` FROM `main`.`People` AS p) AS q"},
      {&maria, K::row_number, false,
       "SELECT q.`Id`, q.`Name`, q.`Age`, q.`Score`, q.`Price`, q.`Flag`, ROW_NUMBER() OVER () AS `r` FROM (SELECT "
       "p.`Id`, p.`Name`, p.`Age`, p.`Score`, p.`Price`, p.`Flag` FROM `main`.`People` AS p) AS q"},
      {&duck, K::lag, true,
       "SELECT p.\"Id\", p.\"Name\", p.\"Age\", p.\"Score\", p.\"Price\", p.\"Flag\", LAG(p.\"Age\", 2) OVER (PARTITION BY "
       "p.\"Name\" COLLATE \"binary\") AS \"r\" FROM \"main\".\"People\" AS p"},
      {&pg, K::lag, true,
       "SELECT q.\"Id\", q.\"Name\", q.\"Age\", q.\"Score\", q.\"Price\", q.\"Flag\", LAG(q.c8, 2) OVER (PARTITION BY "
       "q.\"w\" COLLATE \"C\") AS \"r\" FROM (SELECT p.\"Id\", p.\"Name\", p.\"Age\", p.\"Score\", p.\"Price\", p.\"Flag\", "
       "p.\"Name\" AS \"w\", p.\"Age\" AS c8 FROM \"main\".\"People\" AS p) AS q"},
  };
  for (const auto& c : cases) {
    Fixture f;
    ir::WindowNode node;
    node.input = people(f);
    if (c.partition) node.partition.push_back(ir::PartitionKey{std::nullopt, f.expr("$Name")});
    ir::WindowItem item;
    item.func.kind = c.kind;
    item.func.offset = 2;
    if (c.kind == K::lag) item.arg = f.expr("$Age");
    item.name = ir::SharedText("r");
    node.functions = {item};
    const auto root = f.add(std::move(node));
    EXPECT_EQ(f.lower(root, *c.dialect, Options{.generated_names = false}).sql, "/* vorel read People */ " + c.want)
        << c.dialect->display_name();
  }
}


TEST(LowerRead, ExpansionForms) {
  auto build = [](Fixture& f) {
    const auto people = f.scan("People");
    const auto pets = f.project(f.sort(f.scan("Pets"), "$Id"), {{"Kind", "$Kind"}, {"Score", "$Id"}});
    ir::Navigation navigation{ir::SharedText("Pets"), ir::SourceRef{ir::SharedText("Pets"), ir::SharedText("db")},
                              {ir::KeyPair{ir::SharedText("Id"), ir::SharedText("Owner"), std::nullopt}},
                              ir::Cardinality::many};
    const auto expand = f.add(ir::ExpandNode{navigation, ir::SharedText("Pets"), people, pets, 1});
    return f.project(expand, {{"Id", "$Id"}, {"Pets", "$Pets"}});
  };
  Fixture f;
  const auto root = build(f);
  auto pg_read = f.lower(root, pg);
  EXPECT_EQ(pg_read.sql,
            "/* vorel read People */ SELECT p.\"Id\", q2.j AS \"Pets\" FROM \"main\".\"People\" AS p LEFT JOIN LATERAL "
            "(SELECT COALESCE(json_agg(json_build_array(q.\"Kind\", q.\"Score\") ORDER BY q.\"Score\"), '[]'::json) "
            "AS j FROM (SELECT p2.\"Kind\", p2.\"Id\" AS \"Score\" FROM \"main\".\"Pets\" AS p2 "
            "WHERE p2.\"Owner\" = p.\"Id\") AS q) AS q2 ON TRUE");
  ASSERT_EQ(pg_read.shapes.size(), 2u);
  const auto& nested = std::get<NestedShape>(pg_read.shapes[1].shape);
  EXPECT_EQ(nested.descriptor.cells.size(), 2u);
  EXPECT_EQ(nested.descriptor.encoding, NestedEncoding::postgres);
  EXPECT_EQ(nested.descriptor.expand_id, 1u);
  Fixture g;
  EXPECT_EQ(g.lower(build(g), duck).sql, "unsupported: an Expand (this dialect has no one-statement nested read)");
  // A counted navigation reads its count alone.
  Fixture k;
  ir::Measure n;
  n.name = ir::SharedText("n");
  const auto count = k.add(ir::AggregateNode{{}, {n}, k.scan("Pets")});
  ir::Navigation navigation{ir::SharedText("Pets"), ir::SourceRef{ir::SharedText("Pets"), ir::SharedText("db")},
                            {ir::KeyPair{ir::SharedText("Id"), ir::SharedText("Owner"), std::nullopt}},
                            ir::Cardinality::many};
  const auto counted = k.add(ir::ExpandNode{navigation, ir::SharedText("Pets"), people(k), count, 2});
  auto counted_read = k.lower(k.project(counted, {{"Pets", "$Pets"}}), pg);
  EXPECT_EQ(counted_read.sql, "/* vorel read People */ SELECT (SELECT COUNT(*) FROM \"main\".\"Pets\" AS p2 WHERE "
                              "p2.\"Owner\" = p.\"Id\") AS \"Pets\" FROM \"main\".\"People\" AS p");
  EXPECT_TRUE(std::get<NestedShape>(counted_read.shapes[0].shape).descriptor.bare_count);
  Fixture h;
  EXPECT_EQ(h.lower(build(h), maria).sql,
            "/* vorel read People */ SELECT p.`Id`, (SELECT JSON_ARRAYAGG(JSON_ARRAY(p2.`Kind`, p2.`Id`) ORDER BY p2.`Id`) "
            "FROM `main`.`Pets` AS p2 WHERE p2.`Owner` = p.`Id`) AS `Pets` FROM `main`.`People` AS p");
}


// A to-one navigation on the target's whole key reaches one row at most: a LEFT JOIN of the
// parent on PostgreSQL, MariaDB and SQLite, a scalar sub-select on PostgreSQL when the target's
// key column is computed, and the general forms when the key is not covered.
TEST(LowerRead, ToOneExpansionForms) {
  struct Case {
    std::string name;
    const Dialect* dialect;
    std::string target;  // "People", or "Owners" whose key column is computed
    std::string want;
  };
  const Case cases[] = {
      {"join", &pg, "People",
       "SELECT p.\"Id\", CASE WHEN p2.\"Id\" IS NULL THEN NULL ELSE json_build_array(json_build_array(p2.\"Name\", "
       "CAST(p2.\"Price\" AS text))) END AS \"Person\" FROM \"main\".\"Pets\" AS p LEFT JOIN \"main\".\"People\" AS p2 ON "
       "p2.\"Id\" = p.\"Owner\" AND p2.\"Age\" > $1"},
      {"join", &maria, "People",
       "SELECT p.`Id`, CASE WHEN p2.`Id` IS NULL THEN NULL ELSE JSON_ARRAY(JSON_ARRAY(p2.`Name`, CAST(p2.`Price` AS CHAR))) "
       "END AS `Person` FROM `main`.`Pets` AS p LEFT JOIN `main`.`People` AS p2 ON p2.`Id` = p.`Owner` AND p2.`Age` > ?"},
      {"join", &lite, "People",
       "SELECT p.\"Id\", CASE WHEN p2.\"Id\" IS NULL THEN NULL ELSE json_array(json_object('cells', "
       "JSON_ARRAY(CAST(p2.\"Name\" AS TEXT), CAST(p2.\"Price\" AS TEXT)))) END AS \"Person\" FROM \"main\".\"Pets\" AS p "
       "LEFT JOIN \"main\".\"People\" AS p2 ON p2.\"Id\" = p.\"Owner\" AND p2.\"Age\" > ?1"},
      {"computed key", &pg, "Owners",
       "SELECT p.\"Id\", (SELECT json_build_array(json_build_array(o.\"Name\", CAST(o.\"Price\" AS text))) FROM "
       "\"main\".\"Owners\" AS o WHERE CAST(1 + 0 AS TEXT) = p.\"Owner\" AND o.\"Age\" > $1) AS \"Person\" FROM "
       "\"main\".\"Pets\" AS p"},
      {"computed key", &maria, "Owners",
       "SELECT p.`Id`, (SELECT JSON_ARRAYAGG(JSON_ARRAY(o.`Name`, CAST(o.`Price` AS CHAR))) FROM `main`.`Owners` AS o "
       "WHERE CAST(1 + 0 AS CHAR CHARACTER SET utf8mb4) = p.`Owner` AND o.`Age` > ?) AS `Person` FROM `main`.`Pets` AS p"},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.target == "Owners") {
      f.tables.add(TableInfo{"main", "Owners",
                             {TableColumn{"Id", "Id", "1 + 0", type("int64"), false, std::nullopt},
                              col("Name", "string"), col("Age", "int64"), col("Price", "decimal<10,2>")},
                             {"Id"}});
    }
    const auto owners = f.project(f.filter(f.scan(c.target), "(gt $Age 20)"), {{"Name", "$Name"}, {"Price", "$Price"}});
    ir::Navigation navigation{ir::SharedText("Person"), ir::SourceRef{ir::SharedText(c.target), ir::SharedText("db")},
                              {ir::KeyPair{ir::SharedText("Owner"), ir::SharedText("Id"), std::nullopt}},
                              ir::Cardinality::one};
    const auto expand = f.add(ir::ExpandNode{navigation, ir::SharedText("Person"), f.scan("Pets"), owners, 1});
    const auto got = f.lower(f.project(expand, {{"Id", "$Id"}, {"Person", "$Person"}}), *c.dialect);
    EXPECT_EQ(got.sql, "/* vorel read Pets */ " + c.want) << c.name << " on " << c.dialect->display_name();
    ASSERT_EQ(got.shapes.size(), 2u) << got.sql;
    const auto& nested = std::get<NestedShape>(got.shapes[1].shape).descriptor;
    EXPECT_EQ(nested.cardinality, 0u);
    EXPECT_EQ(nested.cells.size(), 2u);
    EXPECT_FALSE(nested.has_count || nested.bare_count);
  }
  // A key the navigation does not cover may reach several rows: the general forms.
  Fixture f;
  f.tables.add(TableInfo{"main", "Pairs", {col("A", "int64", false), col("B", "int64", false)}, {"A", "B"}});
  ir::Navigation navigation{ir::SharedText("Pair"), ir::SourceRef{ir::SharedText("Pairs"), ir::SharedText("db")},
                            {ir::KeyPair{ir::SharedText("Id"), ir::SharedText("A"), std::nullopt}}, ir::Cardinality::one};
  const auto expand = f.add(ir::ExpandNode{navigation, ir::SharedText("Pair"), f.scan("Pets"), f.scan("Pairs"), 1});
  const auto root = f.project(expand, {{"Pair", "$Pair"}});
  EXPECT_EQ(f.lower(root, pg).sql,
            "/* vorel read Pets */ SELECT q2.j AS \"Pair\" FROM \"main\".\"Pets\" AS p LEFT JOIN LATERAL (SELECT "
            "COALESCE(json_agg(json_build_array(q.\"A\", q.\"B\")), '[]'::json) AS j FROM (SELECT p2.\"A\", p2.\"B\" FROM "
            "\"main\".\"Pairs\" AS p2 WHERE p2.\"A\" = p.\"Id\") AS q) AS q2 ON TRUE");
  EXPECT_EQ(f.lower(root, lite).sql,
            "/* vorel read Pets */ SELECT (SELECT json_group_array(json(c1)) FROM (SELECT json_object('cells', "
            "JSON_ARRAY(CAST(p2.\"A\" AS TEXT), CAST(p2.\"B\" AS TEXT))) AS c1 FROM \"main\".\"Pairs\" AS p2 WHERE "
            "p2.\"A\" = p.\"Id\")) AS \"Pair\" FROM \"main\".\"Pets\" AS p");
}

TEST(TraverseCheck, FirstBrokenLimitInOrder) {
  TraverseCheck check;
  check.max_nodes = 10;
  check.max_rows = 10;
  check.max_depth = 3;
  check.node = 4;
  check.ordered = true;
  using Row = std::vector<std::optional<std::int64_t>>;
  EXPECT_EQ(traverse_check_failure(check, Row{3, 10, 10, 0}), std::nullopt);
  EXPECT_EQ(traverse_check_failure(check, Row{std::nullopt, std::nullopt, std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_NE(traverse_check_failure(check, Row{4, 11, 11, 1})->find("more than 3 steps away"), std::string::npos);
  EXPECT_NE(traverse_check_failure(check, Row{3, 11, 11, 1})->find("more than 10 keys"), std::string::npos);
  EXPECT_NE(traverse_check_failure(check, Row{3, 10, 11, 1})->find("outputs more than 10 rows"), std::string::npos);
  EXPECT_EQ(traverse_check_failure(check, Row{3, 10, 10, 1}),
            "Traverse plan#4: an ordered walk reaches a node key held by more than one row, or a start node again, so "
            "the nodes do not form a tree");
  check.ordered = false;
  EXPECT_EQ(traverse_check_failure(check, Row{3, 10, 10, 1}), std::nullopt);
}


SqlResult<LoweredRead> ordered_walk(Fixture& f, const Dialect& d, ir::TraverseOrder order, std::uint32_t max_depth) {
  const auto hierarchy = f.scan("Nodes");
  const auto starts = f.filter(f.scan("Nodes"), "(eq $Id 1)");
  ir::TraverseSpec spec{ir::SharedText("Id"), std::nullopt, ir::SharedText("Id"), ir::SharedText("Parent"),
                        ir::SharedText("Depth"), ir::TraverseDirection::down, std::nullopt, true,
                        ir::TraverseRanking{order, ir::SharedText("Rank"),
                                            {ir::SortKey{ir::Collation{}, f.expr("$Name"), ir::SortDirection::asc,
                                                         ir::NullsOrder::first}}}};
  const auto root = f.add(ir::TraverseNode{std::nullopt, spec, hierarchy, starts});
  auto columns = ir::validate::plan(f.plan, root, f.tables, f.limits);
  EXPECT_TRUE(columns.has_value());
  f.row_types = *columns;
  f.target.dialect = &d;
  LowerCtx ctx(f.target, f.plan, f.row_types, f.tables, f.facts);
  ctx.traverse_limits.max_depth = max_depth;
  return lower_read(ctx, root);
}

TEST(LowerRead, OrderedWalks) {
  {
    Fixture f;
    auto read = ordered_walk(f, pg, ir::TraverseOrder::post, 64);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    const auto sql = finalize_statement(read->rows, pg)->sql;
    EXPECT_NE(sql.find("AS MATERIALIZED (SELECT n.c1 AS c1, n.c2 AS c2, n.c3 AS c3, ROW_NUMBER() OVER (PARTITION BY n.c2 "
                       "ORDER BY n.c3 COLLATE \"C\" NULLS FIRST, n.c1) AS sp"),
              std::string::npos)
        << sql;
    EXPECT_NE(sql.find("SELECT s.k, 0, ARRAY[s.sp] FROM"), std::string::npos) << sql;
    EXPECT_NE(sql.find("ROW_NUMBER() OVER (ORDER BY w.pth || CAST(9223372036854775807 AS bigint)) AS c5"), std::string::npos);
    EXPECT_NE(sql.find("WHERE w.d < 65 AND c.c1 IS NOT NULL"), std::string::npos) << "the cap is the depth limit plus one";
    ASSERT_EQ(read->traverse_checks.size(), 1u);
    EXPECT_TRUE(read->traverse_checks[0].ordered);
    EXPECT_NE(finalize_statement(read->traverse_checks[0].statistics, pg)->sql.find(" AS c4"), std::string::npos);
    ASSERT_EQ(read->shapes.size(), 5u);
    EXPECT_EQ(std::get<ValueShape>(read->shapes[4].shape).name, "Rank");
  }
  {
    Fixture f;
    auto read = ordered_walk(f, maria, ir::TraverseOrder::pre, 3447);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    const auto sql = finalize_statement(read->rows, maria)->sql;
    EXPECT_NE(sql.find("CAST(LPAD(s.sp, 19, '0') AS CHAR(65531)) COLLATE utf8mb4_bin"), std::string::npos) << sql;
    EXPECT_NE(sql.find("ROW_NUMBER() OVER (ORDER BY w.pth) AS c5"), std::string::npos);
    EXPECT_EQ(sql.find("MATERIALIZED"), std::string::npos);
  }
  Fixture f;
  auto deep = ordered_walk(f, maria, ir::TraverseOrder::pre, 3448);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().text(), "unsupported: an ordered Traverse deeper than MariaDB's sort path holds (about 3,400 levels)");
}


TEST(LowerRead, LeftJoinConditionsWithSubPlans) {
  auto build = [](Fixture& f) {
    const auto dogs = f.filter(f.scan("Pets"), "(eq {codepoint} $Kind 'dog')");
    const auto people = f.scan("People");
    const auto pets = f.scan("Pets");
    const auto on = "(and (eq $o/Id $p/Owner) (exists plan#" + std::to_string(ir::index(dogs)) + "))";
    const auto join = f.add(ir::JoinNode{ir::SharedText("o"), ir::SharedText("p"), people, pets, f.expr(on), ir::JoinKind::left});
    return f.project(join, {{"Who", "$o/Name"}, {"Pet", "$p/Kind"}});
  };
  Fixture f;
  const auto duck_sql = f.lower(build(f), duck, Options{.validate = false}).sql;
  EXPECT_NE(duck_sql.find(" LEFT JOIN LATERAL (SELECT "), std::string::npos) << duck_sql;
  EXPECT_NE(duck_sql.find(") AS q2 ON TRUE"), std::string::npos) << duck_sql;
  // The right row's presence is read through the lateral table, where it is in scope.
  EXPECT_NE(duck_sql.find("q.\"Kind\" AS c3, q.c4 FROM (SELECT p2.\"Id\", p2.\"Owner\", p2.\"Kind\", 1 AS c4"), std::string::npos)
      << duck_sql;
  Fixture g;
  const auto pg_sql = g.lower(build(g), pg, Options{.validate = false}).sql;
  EXPECT_EQ(pg_sql.find("LATERAL"), std::string::npos) << pg_sql;
  EXPECT_NE(pg_sql.find(" LEFT JOIN (SELECT p2.\"Id\", p2.\"Owner\", p2.\"Kind\", 1 AS c4 FROM \"main\".\"Pets\" AS p2) "
                        "AS q ON p.\"Id\" = q.\"Owner\" AND EXISTS ("),
            std::string::npos)
      << pg_sql;
}

TEST(LowerRead, MariaDbRefusesCorrelationInsideADerivedTable) {
  Fixture f;
  // A filter over a paged sub-plan puts its correlation inside a derived table.
  const auto pets = f.filter(f.page(f.sort(f.scan("Pets"), "$Id"), 1, std::nullopt), "(gt $Id 0)");
  const auto root = f.filter(people(f), "(exists plan#" + std::to_string(ir::index(pets)) + " (on Id Owner))");
  EXPECT_EQ(f.lower(root, maria, Options{.validate = false}).sql,
            "unsupported: a correlated sub-plan whose correlation sits inside a derived table (MariaDB)");
  Fixture g;
  const auto pg_pets = g.filter(g.page(g.sort(g.scan("Pets"), "$Id"), 1, std::nullopt), "(gt $Id 0)");
  const auto pg_root = g.filter(people(g), "(exists plan#" + std::to_string(ir::index(pg_pets)) + " (on Id Owner))");
  EXPECT_EQ(g.lower(pg_root, pg, Options{.validate = false}).sql.find("unsupported"), std::string::npos);
}

}  // namespace
}  // namespace vorel::sql::testing

namespace vorel::sql::testing {
namespace {

// A left join to a grouped side: correlated grouped sub-selects on MariaDB when the condition ties
// every group key to the left row, a join over the grouped derived table otherwise.
TEST(LowerRead, LeftJoinToAGroupedSide) {
  auto build = [](Fixture& f, std::string on) {
    ir::Measure n;
    n.name = ir::SharedText("n");
    ir::Measure top;
    top.func.kind = ir::MeasureFn::Kind::max;
    top.arg = f.expr("$Id");
    top.name = ir::SharedText("top");
    const auto grouped = f.add(ir::AggregateNode{{ir::KeyExpr{std::nullopt, ir::SharedText("Owner"), f.expr("$Owner")}},
                                                 {n, top}, f.filter(f.scan("Pets"), "(gt $Id 0)")});
    const auto join = f.add(ir::JoinNode{ir::SharedText("o"), ir::SharedText("p"), f.scan("People"), grouped,
                                         f.expr(on), ir::JoinKind::left});
    return f.project(join, {{"Who", "$o/Name"}, {"Pets", "$p/n"}, {"Last", "$p/top"}});
  };
  struct Case {
    std::string on;
    const Dialect* dialect;
    std::string want;  // the whole statement, or a part of it
    bool whole = true;
  };
  const Case cases[] = {
      {"(eq $o/Id $p/Owner)", &maria,
       "/* vorel read People */ SELECT p.`Name` AS `Who`, (SELECT COUNT(*) FROM `main`.`Pets` AS p2 WHERE p2.`Id` > ? AND "
       "p.`Id` = p2.`Owner` GROUP BY p2.`Owner`) AS `Pets`, (SELECT MAX(p2.`Id`) FROM `main`.`Pets` AS p2 WHERE p2.`Id` > ? "
       "AND p.`Id` = p2.`Owner` GROUP BY p2.`Owner`) AS `Last` FROM `main`.`People` AS p"},
      {"(eq $p/Owner $o/Id)", &maria, "(SELECT COUNT(*) FROM `main`.`Pets` AS p2 WHERE p2.`Id` > ? AND p2.`Owner` = p.`Id` GROUP BY p2.`Owner`) AS `Pets`", false},
      // An aggregate in the condition cannot stand in a WHERE: the grouped side is joined as a table.
      {"(and (eq $o/Id $p/Owner) (gt $p/n 1))", &maria, " LEFT JOIN (SELECT ", false},
      {"(gt $o/Id $p/Owner)", &maria, " LEFT JOIN (SELECT ", false},
      {"(eq $o/Id $p/Owner)", &pg, " LEFT JOIN (SELECT ", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto sql = f.lower(build(f, c.on), *c.dialect).sql;
    if (c.whole) {
      EXPECT_EQ(sql, c.want) << c.on;
    } else {
      EXPECT_NE(sql.find(c.want), std::string::npos) << c.on << "\n  " << sql;
    }
  }
}

}  // namespace
}  // namespace vorel::sql::testing
