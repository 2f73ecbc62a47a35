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
};

class ExplainTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ExplainTree, PrintsTheExpectedLines) {
  PlanBuilder b;
  PlanId root = GetParam().build(b);
  EXPECT_EQ(tree_text(b.plan, root), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainTree, ::testing::ValuesIn(tree_cases), [](const auto& info) {
  std::string name(info.param.name);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

}  // namespace
}  // namespace vorel::ir
