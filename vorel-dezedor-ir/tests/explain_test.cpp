#include <vorel/ir/explain.hpp>

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "validate_fixture.hpp"

namespace vorel::ir {
namespace {

using testing::PlanBuilder;
using testing::column;
using testing::set_ref;

std::string tree_text(const Plan& plan, PlanId root, std::uint32_t depth = 0,
                      std::optional<std::string_view> label = std::nullopt) {
  std::string out;
  StringSink sink(out);
  explain_tree(sink, plan, root, depth, label);
  return out;
}

struct TreeCase {
  std::string_view name;
  std::function<PlanId(PlanBuilder&)> build;
  std::string_view expected;
};

const TreeCase tree_cases[] = {
    {"filter over scan",
     [](PlanBuilder& b) { return b.filter(b.scan(), "(eq $Id 1)"); },
     "Filter (eq $Id 1)\n"
     "  Scan Orders@db\n"},
    {"join labels its sides",
     [](PlanBuilder& b) {
       PlanId left = b.scan();
       PlanId right = b.scan("Lines");
       return b.add(JoinNode{SharedText("o"), SharedText("l"), left, right, b.e("(eq $o/Id $l/OrderId)"), JoinKind::left});
     },
     "Join Left o, l on (eq $o/Id $l/OrderId)\n"
     "  left: Scan Orders@db\n"
     "  right: Scan Lines@db\n"},
    {"expand to many with its sub-plan",
     [](PlanBuilder& b) {
       PlanId input = b.scan();
       PlanId each = b.scan("Lines");
       Navigation navigation{SharedText("Lines"), set_ref("Lines"),
                             {KeyPair{SharedText("Id"), SharedText("OrderId"), std::nullopt}}, Cardinality::many};
       return b.add(ExpandNode{navigation, SharedText("Items"), input, each, 0});
     },
     "Expand Items via Lines -> Lines@db Many on (Id=OrderId)\n"
     "  Scan Orders@db\n"
     "  each: Scan Lines@db\n"},
    {"expand to one",
     [](PlanBuilder& b) {
       PlanId input = b.scan("Lines");
       PlanId each = b.scan();
       Navigation navigation{SharedText("Order"), set_ref("Orders"),
                             {KeyPair{SharedText("OrderId"), SharedText("Id"), std::nullopt}}, Cardinality::one};
       return b.add(ExpandNode{navigation, SharedText("Order"), input, each, 1});
     },
     "Expand Order via Order -> Orders@db One on (OrderId=Id)\n"
     "  Scan Lines@db\n"
     "  each: Scan Orders@db\n"},
    {"page without a position",
     [](PlanBuilder& b) { return b.add(PageNode{TokenPaging{b.e("10"), std::nullopt}, b.scan()}); },
     "Page token after=start take=10\n"
     "  Scan Orders@db\n"},
    {"page after a position",
     [](PlanBuilder& b) {
       return b.add(PageNode{TokenPaging{b.e("10"), std::vector<ExprId>{b.e("3"), b.e("'x'")}}, b.scan()});
     },
     "Page token after=[3 'x'] take=10\n"
     "  Scan Orders@db\n"},
    {"page by offset with and without take",
     [](PlanBuilder& b) {
       PlanId inner = b.add(PageNode{OffsetPaging{b.e("5"), std::nullopt}, b.scan()});
       return b.add(PageNode{OffsetPaging{b.e("0"), b.e("7")}, inner});
     },
     "Page offset skip=0 take=7\n"
     "  Page offset skip=5\n"
     "    Scan Orders@db\n"},
    {"count modes",
     [](PlanBuilder& b) { return b.add(CountNode{b.add(CountNode{b.scan(), CountMode::none}), CountMode::exact}); },
     "Count exact\n"
     "  Count none\n"
     "    Scan Orders@db\n"},
    {"batch with a dependency and an atomic group",
     [](PlanBuilder& b) {
       PlanId first = b.add(DeleteNode{std::nullopt, set_ref("Orders"), WhereSelector{b.e("(eq $Id 1)")}});
       PlanId second = b.add(DeleteNode{std::nullopt, set_ref("Lines"), WhereSelector{b.e("(eq $OrderId 1)")}});
       BatchNode batch;
       batch.ops = {first, second};
       batch.dependencies.push_back({{BatchBinding{SharedText("id"), 0}}, 1, 0});
       batch.atomic = {{0, 1}};
       batch.on_error = OnError::stop;
       return b.add(std::move(batch));
     },
     "Batch on-error=stop\n"
     "  op 0: Delete Orders@db where (eq $Id 1)\n"
     "  op 1: Delete Lines@db where (eq $OrderId 1)\n"
     "  after: op 1 after op 0, param#0 := id\n"
     "  atomic: [0 1]\n"},
    {"sub-plan of an exists after the input",
     [](PlanBuilder& b) {
       PlanId sub = b.scan("Lines");
       PlanId input = b.scan();
       return b.filter(input, fmt::format("(and (eq $Id 1) (exists plan#{} (on Id OrderId)))", index(sub)));
     },
     "Filter (and (eq $Id 1) (exists plan#0 (on Id OrderId)))\n"
     "  Scan Orders@db\n"
     "  plan#0: Scan Lines@db\n"},
    {"values show twenty rows and a count of the rest",
     [](PlanBuilder& b) {
       ValuesNode node;
       node.columns = {column("N", ScalarKind::int64), column("S", ScalarKind::string)};
       for (int i = 0; i < 25; ++i) node.rows.push_back({b.e(fmt::format("{}", i)), b.e("'v'")});
       return b.add(std::move(node));
     },
     "Values (N int64, S string) rows=25\n"
     "  [0, 'v']\n  [1, 'v']\n  [2, 'v']\n  [3, 'v']\n  [4, 'v']\n  [5, 'v']\n  [6, 'v']\n"
     "  [7, 'v']\n  [8, 'v']\n  [9, 'v']\n  [10, 'v']\n  [11, 'v']\n  [12, 'v']\n  [13, 'v']\n"
     "  [14, 'v']\n  [15, 'v']\n  [16, 'v']\n  [17, 'v']\n  [18, 'v']\n  [19, 'v']\n"
     "  \u2026 5 more\n"},
    {"values with exactly twenty rows print no count",
     [](PlanBuilder& b) {
       ValuesNode node;
       node.columns = {column("N", ScalarKind::int64)};
       for (int i = 0; i < 20; ++i) node.rows.push_back({b.e("1")});
       return b.add(std::move(node));
     },
     "Values (N int64) rows=20\n"
     "  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n"
     "  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n  [1]\n"},
    {"check rules before the input, sub-plans last",
     [](PlanBuilder& b) {
       PlanId sub = b.scan("Lines");
       PlanId input = b.scan();
       CheckRule rule{.name = SharedText("has_lines"), .code = SharedText("E1"),
                      .params = {NamedExpr{SharedText("id"), b.e("$Id")}}, .target = SharedText("Lines"),
                      .when = b.e(fmt::format("(not (exists plan#{}))", index(sub))), .kind = CheckKind::invalid};
       CheckRule plain{.name = SharedText("positive"), .code = SharedText("E2"), .when = b.e("(lt $Qty 0)"),
                       .kind = CheckKind::forbidden};
       return b.add(CheckNode{std::nullopt, {rule, plain}, input});
     },
     "Check rules=2\n"
     "  rule has_lines code=E1 invalid when (not (exists plan#0)) target=Lines params(id=$Id)\n"
     "  rule positive code=E2 forbidden when (lt $Qty 0)\n"
     "  Scan Orders@db\n"
     "  plan#0: Scan Lines@db\n"},
    {"insert with nested inserts",
     [](PlanBuilder& b) {
       PlanId source = b.scan();
       PlanId nested = b.add(InsertNode{set_ref("Lines"), {}, b.scan("Lines"), Returning::nothing});
       Navigation navigation{SharedText("Lines"), set_ref("Lines"), {}, Cardinality::many};
       return b.add(InsertNode{set_ref("Orders"), {NestedInsert{navigation, 2, nested}}, source, Returning::full});
     },
     "Insert Orders@db returning=full\n"
     "  Scan Orders@db\n"
     "  row 2 Lines: Insert Lines@db returning=nothing\n"
     "    Scan Lines@db\n"},
    {"invoke with a default plan",
     [](PlanBuilder& b) {
       PlanId fallback = b.scan();
       return b.add(InvokeNode{fallback, SharedText("Top"), std::nullopt, {}, {column("Id", ScalarKind::int64)}});
     },
     "Invoke Top () -> (Id int64)\n"
     "  default: Scan Orders@db\n"},
    {"sub-plans in the order an update visits its expressions",
     [](PlanBuilder& b) {
       PlanId in_set = b.scan("Lines");
       PlanId in_where = b.scan("Pairs");
       PlanId in_if = b.scan();
       UpdateNode node;
       node.target = set_ref("Orders");
       node.precondition = IfPrecondition{b.e(fmt::format("(exists plan#{})", index(in_if)))};
       node.set = {NamedExpr{SharedText("Qty"), b.e(fmt::format("(subquery plan#{})", index(in_set)))}};
       node.selector = WhereSelector{b.e(fmt::format("(exists plan#{})", index(in_where)))};
       return b.add(std::move(node));
     },
     "Update Orders@db where (exists plan#1) set(Qty=(subquery plan#0)) if (exists plan#2) returning=full\n"
     "  plan#1: Scan Pairs@db\n"
     "  plan#0: Scan Lines@db\n"
     "  plan#2: Scan Orders@db\n"},
    {"a union lists every input",
     [](PlanBuilder& b) { return b.add(UnionNode{{b.scan(), b.scan("Lines")}}); },
     "Union inputs=2\n"
     "  Scan Orders@db\n"
     "  Scan Lines@db\n"},
};


const Collation ci{CollationName{}, CaseMode::insensitive};

// The single line of the root node; children are left to the tree cases.
const TreeCase line_cases[] = {
    {"native",
     [](PlanBuilder& b) {
       return b.add(NativeNode{set_ref("Orders"), {NamedExpr{SharedText("top"), b.e("5")}},
                               {column("Id", ScalarKind::int64), column("Name", ScalarKind::string)}});
     },
     "Native Orders@db (top=5) -> (Id int64, Name string)"},
    {"input without columns",
     [](PlanBuilder& b) { return b.add(InputNode{{}, 3}); },
     "Input input#3 ()"},
    {"project",
     [](PlanBuilder& b) { return b.project(b.scan(), {{"A", "$Id"}, {"B", "'x'"}}); },
     "Project A=$Id, B='x'"},
    {"sort keys with directions, nulls and a collation",
     [](PlanBuilder& b) {
       SortNode node{{SortKey{std::nullopt, b.e("$Id"), SortDirection::asc, NullsOrder::first},
                      SortKey{ci, b.e("$Name"), SortDirection::desc, NullsOrder::last}},
                     b.scan()};
       return b.add(std::move(node));
     },
     "Sort $Id asc nulls-first, $Name desc nulls-last {codepoint ci}"},
    {"aggregate keys and every measure part",
     [](PlanBuilder& b) {
       AggregateNode node;
       node.input = b.scan();
       node.groups = {KeyExpr{ci, SharedText("N"), b.e("$Name")}};
       node.measures.push_back(Measure{std::nullopt, {MeasureFn::Kind::count, {}}, std::nullopt, std::nullopt,
                                       SharedText("c"), {}, false});
       node.measures.push_back(Measure{ci, {MeasureFn::Kind::concat, SharedText("it's")}, b.e("$Name"),
                                       b.e("(gt $Qty 1)"), SharedText("s"),
                                       {SortKey{std::nullopt, b.e("$Id"), SortDirection::desc, NullsOrder::last}},
                                       true});
       return b.add(std::move(node));
     },
     "Aggregate by [N=$Name {codepoint ci}] measures [c=count(), "
     "s=concat['it''s'](distinct $Name) filter (gt $Qty 1) order [$Id desc nulls-last] {codepoint ci}]"},
    {"window",
     [](PlanBuilder& b) {
       WindowNode node;
       node.input = b.scan();
       node.partition = {PartitionKey{ci, b.e("$Name")}};
       node.order = {SortKey{std::nullopt, b.e("$Id"), SortDirection::asc, NullsOrder::last}};
       node.functions = {WindowItem{{WindowFn::Kind::row_number, 0, {}}, std::nullopt, SharedText("n")},
                         WindowItem{{WindowFn::Kind::lag, 2, {}}, b.e("$Qty"), SharedText("p")},
                         WindowItem{{WindowFn::Kind::aggregate, 0, {MeasureFn::Kind::sum, {}}}, b.e("$Total"),
                                    SharedText("t")}};
       return b.add(std::move(node));
     },
     "Window partition [$Name {codepoint ci}] order [$Id asc nulls-last] [n=row_number(), p=lag[2]($Qty), t=sum($Total)]"},
    {"union",
     [](PlanBuilder& b) { return b.add(UnionNode{{b.scan(), b.scan(), b.scan()}}); },
     "Union inputs=3"},
    {"vector search",
     [](PlanBuilder& b) {
       return b.add(SearchNode{SearchSpec{VectorSearch{VectorMetric::dot_product, SharedText("Emb"), {1, 2, 3}}},
                               SharedText("score"), b.scan()});
     },
     "Search vector Emb dim=3 DotProduct score=score"},
    {"text search",
     [](PlanBuilder& b) {
       return b.add(SearchNode{SearchSpec{TextSearch{TextMode::plain, SharedText("red car"),
                                                     {SharedText("Name"), SharedText("Note")}}},
                               SharedText("rank"), b.scan()});
     },
     "Search text Plain 'red car' in [Name, Note] score=rank"},
    {"traverse with every option",
     [](PlanBuilder& b) {
       TraverseSpec spec{SharedText("Id"), ci, SharedText("Start"), SharedText("Parent"), SharedText("Dist"),
                         TraverseDirection::down, 4, true,
                         TraverseRanking{TraverseOrder::post, SharedText("Rank"),
                                         {SortKey{std::nullopt, b.e("$Name"), SortDirection::asc, NullsOrder::first}}}};
       return b.add(TraverseNode{b.e("7"), spec, b.scan(), b.scan("Lines")});
     },
     "Traverse Down Id {codepoint ci} from Start via Parent -> Dist max=4 keep-start root=7 "
     "Postorder -> Rank by $Name asc nulls-first"},
    {"traverse with no option",
     [](PlanBuilder& b) {
       TraverseSpec spec{SharedText("Id"), std::nullopt, SharedText("Start"), SharedText("Parent"), SharedText("Dist"),
                         TraverseDirection::up, std::nullopt, false, std::nullopt};
       return b.add(TraverseNode{std::nullopt, spec, b.scan(), b.scan("Lines")});
     },
     "Traverse Up Id from Start via Parent -> Dist"},
    {"insert",
     [](PlanBuilder& b) { return b.add(InsertNode{set_ref("Orders"), {}, b.scan(), Returning::keys}); },
     "Insert Orders@db returning=keys"},
    {"update by key with increments and an if precondition",
     [](PlanBuilder& b) {
       UpdateNode node;
       node.target = set_ref("Orders");
       node.selector = ByKeySelector{{KeyExpr{std::nullopt, SharedText("Id"), b.e("1")},
                                      KeyExpr{ci, SharedText("Name"), b.e("'a'")}}};
       node.set = {NamedExpr{SharedText("Qty"), b.e("2")}};
       node.increments = {Increment{SharedText("Total"), -3}, Increment{SharedText("Qty"), 1}};
       node.precondition = IfPrecondition{b.e("(gt $Qty 0)")};
       node.returning = Returning::full;
       return b.add(std::move(node));
     },
     "Update Orders@db by key(Id=1, Name='a' {codepoint ci}) set(Qty=2) increment(Total+=-3, Qty+=1) "
     "if (gt $Qty 0) returning=full"},
    {"update with if-match tags",
     [](PlanBuilder& b) {
       UpdateNode node;
       node.target = set_ref("Orders");
       node.selector = WhereSelector{b.e("(eq $Id 1)")};
       node.precondition = IfMatch{EtagSet{false, {SharedText("W/\"a\""), SharedText("b\\c")}}};
       node.returning = Returning::nothing;
       return b.add(std::move(node));
     },
     "Update Orders@db where (eq $Id 1) set() if-match \"W/\\\"a\\\"\",\"b\\\\c\" returning=nothing"},
    {"delete with if-none-match any",
     [](PlanBuilder& b) {
       return b.add(DeleteNode{IfNoneMatch{EtagSet{}}, set_ref("Lines"), WhereSelector{b.e("(eq $Id 2)")}});
     },
     "Delete Lines@db where (eq $Id 2) if-none-match *"},
    {"upsert",
     [](PlanBuilder& b) {
       return b.add(UpsertNode{set_ref("Pairs"), {KeyField{std::nullopt, SharedText("A")}, KeyField{ci, SharedText("B")}},
                               b.scan(), Returning::full});
     },
     "Upsert Pairs@db key(A, B {codepoint ci}) returning=full"},
    {"bound invoke",
     [](PlanBuilder& b) {
       return b.add(InvokeNode{std::nullopt, SharedText("Close"), set_ref("Orders"),
                               {NamedExpr{SharedText("when"), b.e("1")}}, {column("Ok", ScalarKind::boolean)}});
     },
     "Invoke Close on Orders@db (when=1) -> (Ok boolean)"},
    {"unbound invoke",
     [](PlanBuilder& b) { return b.add(InvokeNode{std::nullopt, SharedText("Ping"), std::nullopt, {}, {}}); },
     "Invoke Ping () -> ()"},
    {"check with a row",
     [](PlanBuilder& b) {
       PlanId input = b.scan();
       CheckRule first{.name = SharedText("a"), .code = SharedText("A"), .when = b.e("true")};
       CheckRule second{.name = SharedText("b"), .code = SharedText("B"), .when = b.e("false")};
       return b.add(CheckNode{b.e("$Id"), {first, second}, input});
     },
     "Check rules=2 row=$Id"},
    {"batch continuing on error",
     [](PlanBuilder& b) { return b.add(BatchNode{{}, {}, {}, OnError::continue_}); },
     "Batch on-error=continue"},
};

class ExplainLine : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ExplainLine, PrintsTheNodeLine) {
  PlanBuilder b;
  PlanId root = GetParam().build(b);
  EXPECT_EQ(explain(b.plan, root), GetParam().expected);
}

std::string case_name(const ::testing::TestParamInfo<TreeCase>& info) {
  std::string name(info.param.name);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainLine, ::testing::ValuesIn(line_cases), case_name);

class ExplainTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ExplainTree, PrintsTheExpectedLines) {
  PlanBuilder b;
  PlanId root = GetParam().build(b);
  EXPECT_EQ(tree_text(b.plan, root), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainTree, ::testing::ValuesIn(tree_cases), case_name);

TEST(ExplainTree, MarksANodeOutsideThePlan) {
  PlanBuilder b;
  b.scan();
  EXPECT_EQ(tree_text(b.plan, PlanId(9)), "<missing plan#9>\n");
  EXPECT_EQ(tree_text(b.plan, PlanId(9), 2, "op 1"), "    op 1: <missing plan#9>\n");
}

TEST(ExplainTree, MarksNestingBeyondTheDepthLimit) {
  PlanBuilder b;
  PlanId scan = b.scan();
  const std::uint32_t limit = b.plan.max_depth();
  EXPECT_EQ(tree_text(b.plan, scan, limit), std::string(limit * 2, ' ') + "Scan Orders@db\n");
  EXPECT_EQ(tree_text(b.plan, scan, limit + 1, "each"),
            std::string((limit + 1) * 2, ' ') + "each: \u2026 (deeper than any valid plan)\n");
}

TEST(ExplainTree, LabelsTheFirstLineOnly) {
  PlanBuilder b;
  PlanId root = b.filter(b.scan(), "(eq $Id 1)");
  EXPECT_EQ(tree_text(b.plan, root, 1, "op 0"), "  op 0: Filter (eq $Id 1)\n    Scan Orders@db\n");
}

}  // namespace
}  // namespace vorel::ir
