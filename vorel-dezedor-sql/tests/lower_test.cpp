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

}  // namespace
}  // namespace vorel::sql::testing
