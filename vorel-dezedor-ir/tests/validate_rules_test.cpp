#include <functional>

#include <gtest/gtest.h>

#include "validate_fixture.hpp"
#include "validate/rules.hpp"
#include "validate/types/plan_scope.hpp"

namespace vorel::ir {
namespace {

using testing::column;
using testing::PlanBuilder;
using testing::scalar;
using testing::set_ref;
using testing::validation_errors;
using Errors = std::vector<std::string>;

const Collation codepoint{};

Navigation lines_navigation(std::vector<KeyPair> keys, Cardinality cardinality = Cardinality::many) {
  return Navigation{SharedText("Lines"), set_ref("Lines"), std::move(keys), cardinality};
}
KeyPair key_pair(std::string_view outer, std::string_view inner) { return KeyPair{SharedText(outer), SharedText(inner), {}}; }

Measure measure(MeasureFn::Kind kind, std::optional<ExprId> arg, std::string_view name) {
  Measure m;
  m.func.kind = kind;
  m.arg = arg;
  m.name = SharedText(name);
  return m;
}

struct RuleCase {
  const char* what;
  std::function<PlanId(PlanBuilder&)> build;
  Errors expected;
};

TEST(ValidateRules, ErrorsByCase) {
  const RuleCase cases[] = {
      {"unknown set", [](PlanBuilder& b) { return b.scan("Nope"); }, {"plan#0: unknown entity set Nope@db"}},
      {"unknown set leaves no columns",
       [](PlanBuilder& b) { return b.project(b.scan("Nope"), {{"A", "$Id"}}); },
       {"plan#0: unknown entity set Nope@db", "plan#1: project: unknown field `Id` (0..3)"}},
      {"filter of int64", [](PlanBuilder& b) { return b.filter(b.scan(), "1"); },
       {"plan#1: filter: expected a boolean, found int64 (0..1)"}},
      {"string compare without collation", [](PlanBuilder& b) { return b.filter(b.scan(), "(eq $Name 'x')"); },
       {"plan#1: filter: comparison of strings needs an explicit collation (0..14)"}},
      {"unresolved collation", [](PlanBuilder& b) { return b.filter(b.scan(), "(or (eq {unresolved} $Name 'x') (eq {unresolved} $Name 'y'))"); },
       {"plan#1: filter: unresolved collation or enum literal (run typing::resolve first)"}},
      {"duplicate projected name", [](PlanBuilder& b) { return b.project(b.scan(), {{"A", "$Id"}, {"A", "$Qty"}}); },
       {"plan#1: duplicate column `A`"}},
      {"values row width",
       [](PlanBuilder& b) {
         return b.add(ValuesNode{{column("A", ScalarKind::int64), column("B", ScalarKind::string)}, {{b.e("1")}}});
       },
       {"plan#0: row 0 has 1 cells, expected 2"}},
      {"values cell of the wrong type",
       [](PlanBuilder& b) {
         return b.add(ValuesNode{{column("A", ScalarKind::int64)}, {{b.e("1")}, {b.e("null")}, {b.e("'x'")}}});
       },
       {"plan#0: column `A` is int64, found string"}},
      {"values cell naming a field",
       [](PlanBuilder& b) { return b.add(ValuesNode{{column("A", ScalarKind::int64)}, {{b.e("1")}, {b.e("(neg $A)")}}}); },
       {"plan#0: cell [1][0] refers to a row field; cells must be constant", "plan#0: values cell: unknown field `A` at neg (5..7)"}},
      {"collation on a non-string declaration",
       [](PlanBuilder& b) {
         ColumnDecl id = column("A", ScalarKind::int64);
         id.collation = codepoint;
         return b.add(InputNode{{id}, 0});
       },
       {"plan#0: column declaration: collation given for a non-string"}},
      {"join with one alias twice",
       [](PlanBuilder& b) {
         const PlanId outer = b.scan(), inner = b.scan("Lines");
         return b.add(JoinNode{SharedText("o"), SharedText("o"), outer, inner, b.e("true"), JoinKind::inner});
       },
       {"plan#2: duplicate column `o`"}},
      {"expand without keys",
       [](PlanBuilder& b) {
         const PlanId input = b.scan(), each = b.scan("Lines");
         return b.add(ExpandNode{lines_navigation({}), SharedText("Lines"), input, each, 0});
       },
       {"plan#2: expand: a navigation needs at least one key pair"}},
      {"expand over another set, with a missing outer key",
       [](PlanBuilder& b) {
         const PlanId input = b.scan(), each = b.scan();
         return b.add(ExpandNode{lines_navigation({key_pair("Nope", "OrderId")}), SharedText("Name"), input, each, 0});
       },
       {"plan#2: the expanded sub-plan's correlation leaf must be a scan of Lines@db or an input",
        "plan#2: unknown column `Nope`", "plan#2: duplicate column `Name`"}},
      {"expand with an unknown inner key and a json outer key",
       [](PlanBuilder& b) {
         const PlanId input = b.scan(), each = b.filter(b.scan("Lines"), "(gt $Qty 0)");
         return b.add(ExpandNode{lines_navigation({key_pair("Doc", "Nope")}), SharedText("Lines"), input, each, 0});
       },
       {"plan#3: navigation key: json cannot be compared", "plan#3: unknown column `Nope`"}},
      {"aggregate measures",
       [](PlanBuilder& b) {
         AggregateNode node;
         node.input = b.scan();
         node.measures.push_back(measure(MeasureFn::Kind::sum, b.e("$Name"), "S"));
         node.measures.push_back(measure(MeasureFn::Kind::min, b.e("$Name"), "M"));
         node.measures.push_back(measure(MeasureFn::Kind::avg, std::nullopt, "A"));
         Measure ordered = measure(MeasureFn::Kind::max, b.e("$Qty"), "S");
         ordered.order.push_back({std::nullopt, b.e("$Id")});
         node.measures.push_back(ordered);
         Measure first = measure(MeasureFn::Kind::first, b.e("$Qty"), "F");
         first.order.push_back({std::nullopt, b.e("$Doc")});
         node.measures.push_back(first);
         return b.add(std::move(node));
       },
       {"plan#1: measure: sum and avg need a numeric argument", "plan#1: measure: string needs an explicit collation",
        "plan#1: measure: only count may omit its argument", "plan#1: measure: only concat and first take an order",
        "plan#1: duplicate column `S`", "plan#1: measure order: json has no ordering"}},
      {"window functions",
       [](PlanBuilder& b) {
         WindowNode node;
         node.input = b.scan();
         node.partition.push_back({codepoint, b.e("$Id")});
         WindowItem min{WindowFn{WindowFn::Kind::aggregate, 0, MeasureFn{MeasureFn::Kind::min, {}}}, b.e("$Name"), SharedText("M")};
         WindowItem rank{WindowFn{WindowFn::Kind::rank, 0, {}}, b.e("$Id"), SharedText("R")};
         WindowItem lag{WindowFn{WindowFn::Kind::lag, 1, {}}, std::nullopt, SharedText("Qty")};
         node.functions = {min, rank, lag};
         return b.add(std::move(node));
       },
       {"plan#1: window partition: collation given for a non-string", "plan#1: window: string needs an explicit collation",
        "plan#1: window: ranking functions take no argument", "plan#1: window: lag and lead need an argument",
        "plan#1: duplicate column `Qty`"}},
      {"union inputs differing in a nullable flag",
       [](PlanBuilder& b) {
         const PlanId a = b.add(InputNode{{column("A", ScalarKind::int64, true)}, 0});
         const PlanId c = b.add(InputNode{{column("A", ScalarKind::int64, false)}, 1});
         return b.add(UnionNode{{a, c}});
       },
       {"plan#2: union inputs have different columns"}},
      {"empty union", [](PlanBuilder& b) { return b.add(UnionNode{}); }, {"plan#0: union: needs at least one input"}},
      {"sort without keys", [](PlanBuilder& b) { return b.sort(b.scan(), {}); }, {"plan#1: sort: needs at least one key"}},
      {"sort keys", [](PlanBuilder& b) { return b.sort(b.scan(), {"$Doc", "$Name", "$Id"}); },
       {"plan#1: sort key: json has no ordering", "plan#1: sort key: string needs an explicit collation"}},
      {"negative skip and decimal take",
       [](PlanBuilder& b) {
         const PlanId input = b.scan();
         return b.add(PageNode{OffsetPaging{b.e("-1"), b.e("(param 0 decimal)")}, input});
       },
       {"plan#1: page: bounds must be literals or parameters (counts: non-negative int64)",
        "plan#1: page: bounds must be literals or parameters (counts: non-negative int64)"}},
      {"bounds that are literals and parameters",
       [](PlanBuilder& b) {
         const PlanId input = b.scan();
         return b.add(PageNode{OffsetPaging{b.e("0"), b.e("(param 0 int64)")}, input});
       },
       {"ok"}},
      {"keyset page over a filter",
       [](PlanBuilder& b) {
         const PlanId input = b.filter(b.scan(), "true");
         return b.add(PageNode{TokenPaging{b.e("10"), std::nullopt}, input});
       },
       {"plan#2: keyset paging needs sorted input"}},
      {"keyset position wider than the sort",
       [](PlanBuilder& b) {
         const PlanId input = b.project(b.sort(b.scan(), {"$Id", "$Qty"}), {{"Id", "$Id"}});
         return b.add(PageNode{TokenPaging{b.e("10"), std::vector{b.e("1"), b.e("'x'"), b.e("(param 1 guid)")}}, input});
       },
       {"plan#3: keyset position has 3 values for 2 sort keys"}},
      {"in list at and over the limit",
       [](PlanBuilder& b) { return b.filter(b.scan(), "(or (in $Id (list 1 2 3)) (in $Id (list 1 2 3 4)))"); },
       {"plan#1: 4 set elements exceed the limit of 3"}},
      {"in over values rows above the limit",
       [](PlanBuilder& b) {
         b.add(ValuesNode{{column("A", ScalarKind::int64)}, {{b.e("1")}, {b.e("2")}, {b.e("3")}, {b.e("4")}}});
         return b.filter(b.scan(), "(in $Id plan#0)");
       },
       {"plan#2: 4 set elements exceed the limit of 3"}},
      {"correlation leaf that is a union",
       [](PlanBuilder& b) {
         const PlanId a = b.scan("Lines"), c = b.scan("Lines");
         b.filter(b.add(UnionNode{{a, c}}), "true");
         return b.filter(b.scan(), "(exists plan#3 (on Id OrderId))");
       },
       {"plan#5: correlated sub-plan plan#3 must have a scan or an input as its correlation leaf"}},
      {"uncorrelated sub-plan over a union",
       [](PlanBuilder& b) {
         const PlanId a = b.scan("Lines"), c = b.scan("Lines");
         b.filter(b.add(UnionNode{{a, c}}), "true");
         return b.filter(b.scan(), "(exists plan#3)");
       },
       {"ok"}},
      {"correlation pairs with an unknown inner name and an unresolved collation",
       [](PlanBuilder& b) {
         b.scan("Lines");
         return b.filter(b.scan(), "(exists plan#0 (on Id Nope) (on Name OrderId {unresolved}))");
       },
       {"plan#2: unknown column `Nope`",
        "plan#2: correlation key: unresolved collation or enum literal (run typing::resolve first)"}},
      {"vector search",
       [](PlanBuilder& b) {
         const PlanId input = b.scan();
         return b.add(SearchNode{SearchSpec{VectorSearch{VectorMetric::cosine, SharedText("Embedding"), {}}}, SharedText("Qty"), input});
       },
       {"plan#1: unknown column `Embedding`", "plan#1: search: empty query vector", "plan#1: duplicate column `Qty`"}},
      {"text search columns",
       [](PlanBuilder& b) {
         const PlanId input = b.scan();
         TextSearch text{TextMode::plain, SharedText("tea"), {SharedText("Name"), SharedText("Body")}};
         return b.add(SearchNode{SearchSpec{text}, SharedText("Score"), input});
       },
       {"plan#1: unknown column `Body`"}},
      {"native parameter naming a field",
       [](PlanBuilder& b) {
         return b.add(NativeNode{set_ref("Orders"), {{SharedText("p"), b.e("1")}, {SharedText("q"), b.e("$Id")}},
                                 {column("A", ScalarKind::int64)}});
       },
       {"plan#0: cell [0][0] refers to a row field; cells must be constant",
        "plan#0: native parameter: unknown field `Id` (0..3)"}},
      {"traverse",
       [](PlanBuilder& b) {
         const PlanId hierarchy = b.scan(), start = b.scan();
         TraverseSpec spec{SharedText("Id"), std::nullopt, SharedText("Name"), SharedText("Qty"), SharedText("Qty"),
                           TraverseDirection::up, 0u, false, TraverseRanking{TraverseOrder::pre, SharedText("Qty"), {}}};
         return b.add(TraverseNode{b.e("$Id"), spec, hierarchy, start});
       },
       {"plan#2: column `Id` is int64, found string", "plan#2: traverse: the root value must be a literal or a parameter",
        "plan#2: traverse: the maximum distance is at least 1", "plan#2: traverse: a rank needs a walk down",
        "plan#2: duplicate column `Qty`", "plan#2: duplicate column `Qty`", "plan#2: duplicate column `Qty`"}},
  };
  PlanLimits limits;
  limits.max_set_elements = 3;
  for (const RuleCase& c : cases) {
    PlanBuilder b;
    const PlanId root = c.build(b);
    EXPECT_EQ(validation_errors(b.plan, root, limits), c.expected) << c.what;
  }
}

TEST(ValidateRules, DepthAtThePlanLimitPasses) {
  PlanBuilder b;
  // A Scan counts 1 and a Filter comparing a path with a literal 2 more; Counts fill up to the limit.
  PlanId top = b.filter(b.scan(), "(eq $Id 1)");
  for (int depth = 3; depth < Plan::default_max_depth; ++depth) top = b.add(CountNode{top, CountMode::exact});
  ASSERT_EQ(b.plan.depth(top), Plan::default_max_depth);
  EXPECT_EQ(validation_errors(b.plan, top), Errors{"ok"});
}

TEST(ValidateRules, ExpandNestingLimit) {
  PlanBuilder b;
  const PlanId inner = b.add(ExpandNode{lines_navigation({key_pair("Id", "Id")}), SharedText("X"), b.scan("Lines"),
                                        b.scan("Lines"), 0});
  const PlanId outer = b.add(ExpandNode{lines_navigation({key_pair("Id", "OrderId")}), SharedText("Lines"), b.scan(), inner, 1});
  PlanLimits limits;
  limits.max_expand_depth = 2;
  EXPECT_EQ(validation_errors(b.plan, outer, limits), Errors{"ok"});
  limits.max_expand_depth = 1;
  EXPECT_EQ(validation_errors(b.plan, outer, limits), Errors{"plan#2: expand nesting exceeds the limit of 1"});
}

// Runs a valid plan and returns the root's columns.
std::vector<OutputColumn> root_columns(const Plan& plan, PlanId root) {
  testing::TestSchema schema;
  auto result = validate::plan(plan, root, schema, PlanLimits{});
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().front().error.text());
  if (!result) return {};
  return *result->at(root);
}

TEST(ValidateRules, OutputColumns) {
  PlanBuilder b;
  AggregateNode aggregate;
  aggregate.input = b.scan();
  aggregate.groups.push_back({std::nullopt, SharedText("Name"), b.e("$Name")});
  aggregate.measures.push_back(measure(MeasureFn::Kind::count, std::nullopt, "N"));
  aggregate.measures.push_back(measure(MeasureFn::Kind::avg, b.e("$Qty"), "Avg"));
  const auto columns = root_columns(b.plan, b.add(std::move(aggregate)));
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0], (OutputColumn{SharedText("Name"), scalar(ScalarKind::string), true}));
  EXPECT_EQ(columns[1], (OutputColumn{SharedText("N"), scalar(ScalarKind::int64), false}));
  EXPECT_EQ(columns[2], (OutputColumn{SharedText("Avg"), IrType::of(ScalarType::decimal(std::nullopt, std::nullopt)), true}));
}

TEST(ValidateRules, JoinSidesAreRowsReachedThroughTheirAliases) {
  PlanBuilder b;
  const PlanId outer = b.scan(), inner = b.scan();
  const PlanId join = b.add(JoinNode{SharedText("o"), SharedText("i"), outer, inner, b.e("(eq $o/Id $i/Qty)"), JoinKind::left});
  const PlanId root = b.project(join, {{"Outer", "$o"}, {"Key", "$i/Id"}});
  const auto columns = root_columns(b.plan, root);
  ASSERT_EQ(columns.size(), 2u);
  const auto* row = std::get_if<NestedRow>(&columns[0].type);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->columns->size(), 5u);
  EXPECT_FALSE(columns[0].nullable);
  EXPECT_EQ(columns[1].name, "Key");
  EXPECT_EQ(std::get<IrType>(columns[1].type), scalar(ScalarKind::int64));
}

TEST(ValidateRules, ExpansionAddsRowsOrARow) {
  for (auto cardinality : {Cardinality::many, Cardinality::one}) {
    PlanBuilder b;
    const PlanId input = b.scan(), each = b.scan("Lines");
    const auto columns = root_columns(
        b.plan, b.add(ExpandNode{lines_navigation({key_pair("Id", "OrderId")}, cardinality), SharedText("Lines"), input, each, 0}));
    ASSERT_EQ(columns.size(), 6u);
    const bool many = cardinality == Cardinality::many;
    EXPECT_EQ(std::holds_alternative<RowList>(columns[5].type), many);
    EXPECT_EQ(std::holds_alternative<NestedRow>(columns[5].type), !many);
    EXPECT_EQ(columns[5].nullable, !many);
  }
}

TEST(ValidateRules, RowShapeNames) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"#row0", 0}, {"#row12", 12}, {"#row+1", 1}, {"#row-1", std::nullopt}, {"#row", std::nullopt},
      {"#rowx", std::nullopt}, {"#row+", std::nullopt}, {"#row18446744073709551616", std::nullopt}, {"row1", std::nullopt},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(validate::row_shape_index(name), expected) << name;
}

TEST(ValidateRules, EqualShapesAreRegisteredOnce) {
  validate::RowShapes shapes;
  auto a = validate::share({OutputColumn{SharedText("A"), scalar(ScalarKind::int64), true}});
  auto same = validate::share({OutputColumn{SharedText("A"), scalar(ScalarKind::int64), true}});
  auto other = validate::share({OutputColumn{SharedText("A"), scalar(ScalarKind::int64), false}});
  EXPECT_EQ(shapes.register_shape(a), "#row0");
  EXPECT_EQ(shapes.register_shape(same), "#row0");
  EXPECT_EQ(shapes.register_shape(other), "#row1");
  ASSERT_NE(shapes.shape_of("#row+1"), nullptr);
  EXPECT_EQ(*shapes.shape_of("#row+1"), other);
  EXPECT_EQ(shapes.shape_of("#row2"), nullptr);
  EXPECT_TRUE(std::holds_alternative<RowList>(shapes.column_type(IrType::collection_of_struct(SharedText("#row0")))));
  EXPECT_EQ(std::get<IrType>(shapes.column_type(IrType::structured(SharedText("#row7")))), IrType::structured(SharedText("#row7")));
}

}  // namespace
}  // namespace vorel::ir
