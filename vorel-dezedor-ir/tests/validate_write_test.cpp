#include <functional>

#include <gtest/gtest.h>

#include "validate_fixture.hpp"

namespace vorel::ir {
namespace {

using testing::column;
using testing::PlanBuilder;
using testing::set_ref;
using testing::validation_errors;
using Errors = std::vector<std::string>;

const char* const write_here =
    "a write cannot appear here (only at the root, as a batch operation, nested insert or DMI default plan)";

PlanId lines_values(PlanBuilder& b, std::vector<std::string_view> rows, ScalarKind kind = ScalarKind::int64) {
  ValuesNode node{{column("Qty", kind)}, {}};
  for (auto row : rows) node.rows.push_back({b.e(row)});
  return b.add(std::move(node));
}

KeyExpr key(PlanBuilder& b, std::string_view name, std::string_view value) {
  return KeyExpr{std::nullopt, SharedText(name), b.e(value)};
}

NestedInsert nested(PlanId plan, std::uint32_t parent_row) {
  Navigation navigation{SharedText("Lines"), set_ref("Lines"), {KeyPair{SharedText("Id"), SharedText("OrderId"), {}}},
                        Cardinality::many};
  return NestedInsert{navigation, parent_row, plan};
}

struct WriteCase {
  const char* what;
  std::function<PlanId(PlanBuilder&)> build;
  Errors expected;
};

TEST(ValidateWrites, ErrorsByCase) {
  const WriteCase cases[] = {
      {"insert rows at the limit",
       [](PlanBuilder& b) { return b.add(InsertNode{set_ref("Lines"), {}, lines_values(b, {"1", "2"}), Returning::full}); },
       {"ok"}},
      {"insert rows over the limit",
       [](PlanBuilder& b) { return b.add(InsertNode{set_ref("Lines"), {}, lines_values(b, {"1", "2", "3"}), Returning::full}); },
       {"plan#1: 3 inserted rows exceed the limit of 2"}},
      {"insert columns",
       [](PlanBuilder& b) {
         const PlanId source = b.add(ValuesNode{{column("Total", ScalarKind::int64), column("Qty", ScalarKind::string),
                                                 column("Nope", ScalarKind::int64)},
                                                {{b.e("1"), b.e("'x'"), b.e("2")}}});
         return b.add(InsertNode{set_ref("Orders"), {}, source, Returning::nothing});
       },
       {"plan#1: column `Qty` is int64, found string", "plan#1: unknown column `Nope`"}},
      {"insert into an unknown set checks no columns",
       [](PlanBuilder& b) { return b.add(InsertNode{set_ref("Nope"), {}, lines_values(b, {"'x'"}, ScalarKind::string), Returning::full}); },
       {"plan#1: unknown entity set Nope@db"}},
      {"nested insert under a filter source, into the wrong kind",
       [](PlanBuilder& b) {
         const PlanId child = b.add(DeleteNode{std::nullopt, set_ref("Lines"), WhereSelector{b.e("true")}});
         const PlanId source = b.filter(lines_values(b, {"1"}), "true");
         return b.add(InsertNode{set_ref("Lines"), {nested(child, 0)}, source, Returning::full});
       },
       {"plan#3: nested insert: the parent's source must be Values",
        "plan#3: nested insert: must be an Insert into the navigation's target"}},
      {"nested insert beyond the parent rows",
       [](PlanBuilder& b) {
         const PlanId child = b.add(InsertNode{set_ref("Lines"), {}, lines_values(b, {"1"}), Returning::nothing});
         return b.add(InsertNode{set_ref("Lines"), {nested(child, 1)}, lines_values(b, {"1"}), Returning::full});
       },
       {"plan#3: nested insert: parent_row is out of range"}},
      {"update without fields", [](PlanBuilder& b) {
         return b.add(UpdateNode{std::nullopt, set_ref("Orders"), {}, {}, WhereSelector{b.e("true")}, Returning::full});
       },
       {"plan#0: update: sets no fields"}},
      {"update fields and increments",
       [](PlanBuilder& b) {
         UpdateNode node{std::nullopt, set_ref("Orders"), {{SharedText("Qty"), b.e("(add $Qty 1)")}, {SharedText("Total"), b.e("'x'")}},
                         {{SharedText("Qty"), 1}, {SharedText("Name"), 1}, {SharedText("Id"), 1}},
                         ByKeySelector{{key(b, "Id", "7")}}, Returning::keys};
         return b.add(std::move(node));
       },
       {"plan#0: column `Total` is decimal, found string", "plan#0: duplicate column `Qty`",
        "plan#0: column `Name` is int64, found string", "plan#0: increment: increments a key field"}},
      {"key selectors",
       [](PlanBuilder& b) {
         return b.add(DeleteNode{IfPrecondition{b.e("1")}, set_ref("Pairs"), ByKeySelector{{key(b, "A", "$B")}}});
       },
       {"plan#0: a key selector must name exactly the key fields of Pairs@db",
        "plan#0: cell [0][0] refers to a row field; cells must be constant",
        "plan#0: precondition: expected a boolean, found int64 (0..1)"}},
      {"key selector in another order, if-match unchecked",
       [](PlanBuilder& b) {
         return b.add(DeleteNode{IfMatch{}, set_ref("Pairs"), ByKeySelector{{key(b, "B", "2"), key(b, "A", "1")}}});
       },
       {"ok"}},
      {"upsert keys",
       [](PlanBuilder& b) {
         const PlanId source = lines_values(b, {"1"});
         return b.add(UpsertNode{set_ref("Lines"), {KeyField{std::nullopt, SharedText("Id")}}, source, Returning::full});
       },
       {"plan#1: unknown column `Id`"}},
      {"upsert without keys",
       [](PlanBuilder& b) { return b.add(UpsertNode{set_ref("Nope"), {}, lines_values(b, {"1"}), Returning::full}); },
       {"plan#1: unknown entity set Nope@db", "plan#1: upsert: needs at least one key field"}},
      {"invoke with a writing default plan under a filter",
       [](PlanBuilder& b) {
         const PlanId insert = b.add(InsertNode{set_ref("Lines"), {}, lines_values(b, {"1"}), Returning::nothing});
         const PlanId invoke = b.add(InvokeNode{insert, SharedText("Op"), set_ref("Nope"), {}, {}});
         return b.filter(invoke, "true");
       },
       {std::string("plan#2: ") + write_here, "plan#2: unknown entity set Nope@db", std::string("plan#1: ") + write_here}},
      {"check rules",
       [](PlanBuilder& b) {
         const PlanId input = b.scan();
         CheckRule rule{SharedText("r"), SharedText("c"),
                        {{SharedText("p"), b.e("$Qty")}, {SharedText("p"), b.e("[int64: 1 2]")}}, {}, {}, b.e("$Qty"),
                        CheckKind::invalid};
         return b.add(CheckNode{b.e("$Name"), {rule}, input});
       },
       {"plan#1: check rule: expected a boolean, found int64 (0..4)", "plan#1: duplicate column `p`",
        "plan#1: check parameter: is not a scalar", "plan#1: column `row` is int64, found string"}},
      {"check without rules", [](PlanBuilder& b) { return b.add(CheckNode{std::nullopt, {}, b.scan()}); },
       {"plan#1: check: has no rules"}},
  };
  PlanLimits limits = testing::roomy_limits();
  limits.max_inserted_rows = 2;
  for (const WriteCase& c : cases) {
    PlanBuilder b;
    const PlanId root = c.build(b);
    EXPECT_EQ(validation_errors(b.plan, root, limits), c.expected) << c.what;
  }
}

TEST(ValidateWrites, ReturningColumns) {
  const std::pair<Returning, std::vector<std::string_view>> cases[] = {
      {Returning::full, {"A", "B", "Note"}}, {Returning::keys, {"A", "B"}}, {Returning::nothing, {}}};
  for (const auto& [mode, names] : cases) {
    PlanBuilder b;
    const PlanId source = b.add(ValuesNode{{column("A", ScalarKind::int64), column("B", ScalarKind::int64)}, {{b.e("1"), b.e("2")}}});
    const PlanId root = b.add(InsertNode{set_ref("Pairs"), {}, source, mode});
    testing::TestSchema schema;
    auto result = validate::plan(b.plan, root, schema, testing::roomy_limits());
    ASSERT_TRUE(result.has_value());
    std::vector<std::string_view> got;
    for (const OutputColumn& column : *result->at(root)) got.push_back(column.name.view());
    EXPECT_EQ(got, names);
  }
}

}  // namespace
}  // namespace vorel::ir
