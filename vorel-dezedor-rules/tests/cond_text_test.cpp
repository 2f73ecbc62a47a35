#include <vorel/rules/cond_text.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/rules/cond.hpp>

namespace vorel::rules {
namespace {

Cond path(std::string_view prop, std::vector<RelationStep> nav = {}, RecordRef source = RecordRef::own()) {
  return Cond{Cond::Path{std::move(nav), SharedText(prop), source}};
}
Cond lit(ir::Value value) { return make_const(std::move(value)); }

struct TextCase {
  std::string name;
  Cond node;
  std::string expected;
};

std::vector<TextCase> text_cases() {
  std::vector<TextCase> cases;
  cases.push_back({"comparison with the caller", make_compare(CompareOp::eq, path("owner"), Cond{Cond::UserId{}}),
                   R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "owner" }, rhs: UserId })"});
  cases.push_back({"null literal", lit(ir::Value::null()), "Lit(Null)"});
  cases.push_back({"integer literal", lit(ir::Value::int64(-3)), "Lit(Int64(-3))"});
  cases.push_back({"decimal literal", lit(ir::Value::decimal(*ir::decimal_from_str("1.50"))), "Lit(Decimal(1.50))"});
  cases.push_back({"double literal", lit(ir::Value::double_(2.5)), "Lit(Double(2.5))"});
  cases.push_back({"text literal with escapes", lit(ir::Value::string("a\"b\\c\n")),
                   R"(Lit(String("a\"b\\c\n")))"});
  cases.push_back({"boolean literal", lit(ir::Value::boolean(true)), "Lit(Boolean(true))"});
  cases.push_back({"path through both hop kinds from a record image",
                   path("name",
                        {RelationStep::reference(SharedText("customerId")),
                         RelationStep::children(SharedText("Line"), SharedText("orderId"))},
                        RecordRef::of(Record::submitted)),
                   R"(Path { root: Record(Submitted), hops: [Ref { via: "customerId" }, Children { entity: "Line", via: "orderId" }], field: "name" })"});
  cases.push_back({"aggregate without filter",
                   Cond{Cond::Aggregate{AggFn::average, {RelationStep::children(SharedText("L"), SharedText("o"))},
                                        SharedText("qty"), std::nullopt, RecordRef::own()}},
                   R"(Aggregate { func: Avg, root: Default, hops: [Children { entity: "L", via: "o" }], field: Some("qty"), filter: None })"});
  cases.push_back({"quantifier with an element path",
                   Cond{Cond::Quantifier{false, {RelationStep::children(SharedText("L"), SharedText("o"))},
                                         Box<Cond>(path("s", {}, RecordRef::element())), RecordRef::own()}},
                   R"(Quant { kind: Any, root: Default, hops: [Children { entity: "L", via: "o" }], body: Path { root: Element, hops: [], field: "s" } })"});
  std::vector<Cond> items;
  items.push_back(lit(ir::Value::string("read")));
  cases.push_back({"in over the operation", Cond{Cond::In{Box<Cond>(Cond{Cond::Operation{}}), std::move(items)}},
                   R"(In { needle: OperationName, list: [Lit(String("read"))] })"});
  cases.push_back({"empty and", Cond{Cond::And{}}, "And([])"});
  cases.push_back({"call and regex",
                   Cond{Cond::MatchesPattern{
                       Box<Cond>(Cond{Cond::Func{BuiltinFn::tolower, {path("n")}}}), "^a.*"}},
                   R"(Regex { input: Call { func: ToLower, args: [Path { root: Default, hops: [], field: "n" }] }, pattern: "^a.*" })"});
  cases.push_back({"case without otherwise",
                   Cond{Cond::Case{Box<Cond>(Cond{Cond::HasRole{"admin"}}), Box<Cond>(lit(ir::Value::int64(1))),
                                   std::nullopt}},
                   R"(If { cond: HasRole("admin"), then: Lit(Int64(1)), otherwise: None })"});
  return cases;
}

TEST(CondText, WritesTheStructuralLayout) {
  for (const auto& [name, node, expected] : text_cases()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cond_text(node), expected);
  }
}

}  // namespace
}  // namespace vorel::rules
