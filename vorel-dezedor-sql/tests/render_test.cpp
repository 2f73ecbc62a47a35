#include "lower_fixture.hpp"

namespace vorel::sql::testing {
namespace {

struct Ctx {
  Fixture f;
  LowerTarget target;
  std::unique_ptr<LowerCtx> ctx;
  explicit Ctx(const Dialect& dialect) {
    target.dialect = &dialect;
    ctx = std::make_unique<LowerCtx>(target, f.plan, f.row_types, f.tables, f.facts);
  }
};

SelectColumn value(std::string expr, std::string name, std::string_view t = "int64") {
  return {ValueColumn{type(t), Statement::from_string(std::move(expr)), std::nullopt, ir::SharedText(name), true}};
}

std::string rendered_text(LowerCtx& ctx, const Select& s, bool nested = false, bool generated = false) {
  auto r = render_select(ctx, s, nested, generated);
  if (!r) return r.error().text();
  return r->sql.debug_text();
}

TEST(RenderSelect, PlaceholderColumns) {
  Ctx c(postgres_dialect());
  Select empty;
  EXPECT_EQ(rendered_text(*c.ctx, empty), "SELECT 1");
  empty.group_by.emplace();
  EXPECT_EQ(rendered_text(*c.ctx, empty), "SELECT COUNT(*)");
}

TEST(RenderSelect, OutputNames) {
  Ctx c(postgres_dialect());
  Select s;
  s.from = Statement::from_str("t");
  s.columns = {value("a", "Name"), value("b", "name"), value("c", "c2"), value("d", std::string(61, 'x')),
               value("e", "has space"), value("f", "TRUE"), value("t.\"Ok\"", "Ok"), value("1 + t.\"Ok\"", "Ok2")};
  auto r = render_select(*c.ctx, s, false, false);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->sql.debug_text(),
            "SELECT a AS \"Name\", b AS c2_, c AS \"c2\", d AS c4, e AS c5, f AS c6, t.\"Ok\", 1 + t.\"Ok\" AS \"Ok2\" FROM t");
  EXPECT_EQ(r->column_count, 8u);
}

TEST(RenderSelect, FromDualOnlyWhereNeeded) {
  for (const auto* d : {&mariadb_dialect(), &postgres_dialect()}) {
    Ctx c(*d);
    Select s;
    s.columns = {value("1", "x")};
    s.where.push_back(Statement::from_str("TRUE"));
    EXPECT_EQ(rendered_text(*c.ctx, s),
              d == &mariadb_dialect() ? "SELECT 1 AS `x` FROM DUAL WHERE TRUE" : "SELECT 1 AS \"x\" WHERE TRUE");
  }
}

TEST(RenderSelect, NestedOrderKeysRideAlongAsHiddenColumns) {
  Ctx c(postgres_dialect());
  Select s;
  s.from = Statement::from_str("t");
  s.columns = {value("t.a", "a")};
  OrderKey by_a;
  by_a.expr = Statement::from_str("t.a");
  OrderKey by_b;
  by_b.expr = Statement::from_str("t.b");
  by_b.descending = true;
  s.order = {by_a, by_b};
  auto nested = render_select(*c.ctx, s, true, false);
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->sql.debug_text(), "SELECT t.a AS \"a\", t.b AS c2 FROM t") << "no ORDER BY without a page";
  EXPECT_EQ(nested->names, (std::vector<std::string>{"\"a\"", "c2", "\"a\"", "c2"}));
  s.page = SelectPage{Statement::from_param(ir::Value::int64(0)), Statement::from_param(ir::Value::int64(3))};
  EXPECT_EQ(rendered_text(*c.ctx, s, true), "SELECT t.a AS \"a\", t.b AS c2 FROM t ORDER BY t.a NULLS FIRST, t.b DESC NULLS FIRST LIMIT ?");
  auto wrapped = wrap_as_derived(*c.ctx, s);
  ASSERT_TRUE(wrapped.has_value());
  auto twice = wrap_as_derived(*c.ctx, *wrapped);
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(rendered_text(*c.ctx, *twice), "SELECT q2.\"a\" FROM (SELECT q.\"a\", q.c2 FROM (SELECT t.a AS \"a\", "
                                          "t.b AS c2 FROM t ORDER BY t.a NULLS FIRST, t.b DESC NULLS FIRST LIMIT ?) AS q) AS q2 "
                                          "ORDER BY q2.\"a\" NULLS FIRST, q2.c2 DESC NULLS FIRST");
}

TEST(RenderSelect, SkipZeroOnlyAsAnInt64Parameter) {
  Ctx c(postgres_dialect());
  Select s;
  s.from = Statement::from_str("t");
  s.page = SelectPage{Statement::from_param(ir::Value::double_(0)), Statement::from_param(ir::Value::int64(10))};
  EXPECT_EQ(rendered_text(*c.ctx, s), "SELECT 1 FROM t LIMIT ? OFFSET ?");
}

TEST(RenderSelect, ColumnsFromShapesShareOneCounter) {
  Ctx c(sqlite_dialect());
  std::size_t counter = 0;
  RowColumn row{{value("x", "a"), value("y", "b")}, Statement::from_str("1"), ir::SharedText("r")};
  const SelectColumn columns[] = {value("x", "a"), {row}, value("z", "c")};
  std::vector<std::string> texts;
  for (const auto& column : columns) {
    auto out = columns_from_shapes(column, counter, "q");
    if (const auto* v = std::get_if<ValueColumn>(&out.column)) texts.push_back(v->expr.debug_text());
    if (const auto* r = std::get_if<RowColumn>(&out.column)) {
      texts.push_back(r->presence.debug_text());
      for (const auto& child : r->children) texts.push_back(std::get<ValueColumn>(child.column).expr.debug_text());
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"q.c1", "q.c2", "q.c3", "q.c4", "q.c5"}));
  EXPECT_EQ(set_operand(*c.ctx, Statement::from_str("SELECT 1")).debug_text(), "SELECT * FROM (SELECT 1)");
  Ctx p(postgres_dialect());
  EXPECT_EQ(set_operand(*p.ctx, Statement::from_str("SELECT 1")).debug_text(), "(SELECT 1)");
}

TEST(KeysetPredicate, Shapes) {
  Ctx c(postgres_dialect());
  auto key = [](std::string expr, bool desc, bool nulls_last, bool not_null) {
    OrderKey k;
    k.expr = Statement::from_string(std::move(expr));
    k.descending = desc;
    k.nulls_last = nulls_last;
    k.nulls_unordered = not_null;
    return k;
  };
  struct Case {
    std::vector<OrderKey> keys;
    std::vector<ir::Value> position;
    std::string want;
  };
  const auto a = key("a", false, false, true);
  const auto b = key("b", true, true, false);
  const Case cases[] = {
      {{}, {}, "FALSE"},
      {{a}, {ir::Value::int64(1)}, "(((a > ?)))"},
      {{b}, {ir::Value::null()}, "(((FALSE)))"},
      {{key("k", false, false, false)}, {ir::Value::null()}, "((((k) IS NOT NULL)))"},
      {{a, b}, {ir::Value::int64(1), ir::Value::int64(2)}, "(((a > ?)) OR ((a = ?) AND (b < ? OR (b) IS NULL)))"},
      {{b, a}, {ir::Value::null(), ir::Value::int64(2)}, "(((FALSE)) OR (((b) IS NULL) AND (a > ?)))"},
  };
  for (const auto& c2 : cases) {
    auto got = keyset_predicate(*c.ctx, c2.keys, c2.position);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->debug_text(), c2.want);
    EXPECT_EQ(got->has_marker(), c2.want.find('?') != std::string::npos) << c2.want;
  }
  OrderKey scaled = key("price", false, false, true);
  scaled.key_form = KeyForm{1, 2};
  auto ok = keyset_predicate(*c.ctx, {scaled}, {ir::Value::decimal(ir::Decimal{15, 1, false})});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(std::get<ir::Value>(ok->pieces()[1]), ir::Value::int64(150));
  auto lossy = keyset_predicate(*c.ctx, {scaled}, {ir::Value::decimal(ir::Decimal{1005, 3, false})});
  EXPECT_EQ(lossy.error().text(), "unsupported: a position 1.005m that a decimal key of scale 2 cannot hold");
  auto text = keyset_predicate(*c.ctx, {scaled}, {ir::Value::string("x")});
  EXPECT_EQ(text.error().text(), "unsupported: a position 'x' for a decimal key");
}

}  // namespace
}  // namespace vorel::sql::testing
