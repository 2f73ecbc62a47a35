#include <vorel/metadata/kelvo_condition.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/rules/cond_text.hpp>
#include <vorel/rules/rule_model.hpp>

namespace vorel::metadata {
namespace {

using rules::RelationStep;
using rules::SharedText;

// Orders with lines (to-many), a customer (to-one, and customers also reach back to orders
// they favour), and two addresses through two foreign keys.
rules::RuleModel shop_model() {
  rules::RuleModel model;
  const auto add = [&](std::string_view entity, std::string_view name, ir::ScalarKind kind) {
    model.add_property(entity, {SharedText(name), ir::ScalarType::of(kind), true});
  };
  add("Order", "id", ir::ScalarKind::int64);
  add("Order", "status", ir::ScalarKind::string);
  add("Order", "active", ir::ScalarKind::boolean);
  add("Order", "customerId", ir::ScalarKind::int64);
  add("OrderLine", "qty", ir::ScalarKind::int64);
  add("OrderLine", "status", ir::ScalarKind::string);
  add("OrderLine", "note", ir::ScalarKind::binary);
  add("OrderLine", "orderId", ir::ScalarKind::int64);
  add("Customer", "name", ir::ScalarKind::string);
  add("Address", "street", ir::ScalarKind::string);
  model.add_navigation("Order", RelationStep::children(SharedText("Customer"), SharedText("favouriteOrderId")),
                       SharedText("fans"), SharedText("Customer"), true);
  model.add_navigation("Order", RelationStep::reference(SharedText("customerId")), SharedText("customer"),
                       SharedText("Customer"), false);
  model.add_navigation("Order", RelationStep::children(SharedText("OrderLine"), SharedText("orderId")),
                       SharedText("lines"), SharedText("OrderLine"), true);
  model.add_navigation("Order", RelationStep::reference(SharedText("billingId")), SharedText("billing"),
                       SharedText("Address"), false);
  model.add_navigation("Order", RelationStep::reference(SharedText("shippingId")), SharedText("shipping"),
                       SharedText("Address"), false);
  model.add_navigation("OrderLine", RelationStep::reference(SharedText("orderId")), SharedText("order"),
                       SharedText("Order"), false);
  return model;
}

struct LoweringCase {
  std::string_view criterion;  // JSON
  std::string_view expected;   // the condition's text, or the reason
};

const std::string path_status = R"(Path { root: Default, hops: [], field: "status" })";
const std::string lines_hop = R"(Children { entity: "OrderLine", via: "orderId" })";

class KelvoLowering : public ::testing::Test {
 protected:
  std::string lower(std::string_view text, std::optional<std::string_view> default_field = std::nullopt) {
    auto json = platform::parse_json(text);
    EXPECT_TRUE(json) << text;
    const CriteriaScope scope{std::nullopt, model_, context_names_, "Order", default_field};
    auto lowered = lower_kelvo_condition(scope, *json);
    return lowered ? rules::cond_text(*lowered) : "refused: " + lowered.error();
  }
  void expect_all(std::span<const LoweringCase> cases, std::optional<std::string_view> default_field = std::nullopt) {
    for (const auto& [criterion, expected] : cases) {
      SCOPED_TRACE(criterion);
      EXPECT_EQ(lower(criterion, default_field), expected);
    }
  }

  rules::RuleModel model_ = shop_model();
  std::vector<std::string> context_names_{"tenant"};
};

const LoweringCase operator_cases[] = {
    {R"({})", "And([])"},
    {R"({"fieldName":"active"})",
     R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "active" }, rhs: Lit(Boolean(true)) })"},
    {R"({"fieldName":"active","operator":"equals"})",
     R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "active" }, rhs: Lit(Null) })"},
    {R"({"fieldName":"active","operator":null})", "refused: the operator 'and'"},
    {R"({"fieldName":"status","operator":"or"})", "refused: the operator 'or'"},
    {R"({"operator":"not","criteria":[{"fieldName":"status","value":"a"},{"fieldName":"status","operator":"isNull"}]})",
     R"(Not(And([Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "status" }, rhs: Lit(String("a")) }, Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "status" }, rhs: Lit(Null) }])))"},
    {R"({"operator":"or","criteria":{"criterion":{"fieldName":"status","operator":"notNull"}}})",
     R"(Or([Cmp { op: Ne, lhs: Path { root: Default, hops: [], field: "status" }, rhs: Lit(Null) }]))"},
    {R"({"operator":"and","criteria":{"fieldName":"id","operator":"lessThan","value":3}})",
     R"(And([Cmp { op: Lt, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Int64(3)) }]))"},
    {R"({"operator":"and","criteria":[5]})", "refused: a criterion that is not an object: 5"},
    {R"("x")", R"(refused: a criterion that is not an object: "x")"},
    {R"({"fieldName":"status","operator":"inSet"})",
     R"(In { needle: Path { root: Default, hops: [], field: "status" }, list: [] })"},
    {R"({"fieldName":"status","operator":"inSet","value":5})",
     R"(In { needle: Path { root: Default, hops: [], field: "status" }, list: [Lit(Int64(5))] })"},
    {R"({"fieldName":"status","operator":"notInSet","value":["a"]})",
     R"(And([Cmp { op: Ne, lhs: Path { root: Default, hops: [], field: "status" }, rhs: Lit(Null) }, Not(In { needle: Path { root: Default, hops: [], field: "status" }, list: [Lit(String("a"))] })]))"},
    {R"({"fieldName":"id","operator":"between","end":9})",
     R"(And([Cmp { op: Gt, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Null) }, Cmp { op: Lt, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Int64(9)) }]))"},
    {R"({"fieldName":"id","operator":"betweenInclusive","start":1,"end":2})",
     R"(And([Cmp { op: Ge, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Int64(1)) }, Cmp { op: Le, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Int64(2)) }]))"},
    {R"({"fieldName":"status","operator":"iContains","valuePath":"Customer.name"})",
     R"(refused: a case-insensitive operator with Path { root: Default, hops: [Ref { via: "customerId" }], field: "name" })"},
    {R"({"fieldName":"status","operator":"contains","valuePath":"Customer.name"})",
     R"(Call { func: Contains, args: [Path { root: Default, hops: [], field: "status" }, Path { root: Default, hops: [Ref { via: "customerId" }], field: "name" }] })"},
    {R"({"fieldName":"status","operator":"iNotStartsWith","value":"ÀB"})",
     R"(Not(Call { func: StartsWith, args: [Call { func: ToLower, args: [Path { root: Default, hops: [], field: "status" }] }, Lit(String("àb"))] }))"},
    {R"({"fieldName":"status","operator":"iEquals","value":"ΣΑΣ"})",
     R"(Cmp { op: Eq, lhs: Call { func: ToLower, args: [Path { root: Default, hops: [], field: "status" }] }, rhs: Lit(String("σας")) })"},
    {R"({"fieldName":"status","operator":"iEquals","value":3})",
     "refused: a case-insensitive operator with Lit(Int64(3))"},
    {R"({"fieldName":"status","operator":"regexp","value":"^A\\d"})",
     R"(Regex { input: Path { root: Default, hops: [], field: "status" }, pattern: "^A\\d" })"},
    {R"({"fieldName":"status","operator":"iregexp","value":"^\\d"})",
     "refused: a case-insensitive pattern with an escape"},
    {R"({"fieldName":"status","operator":"iregexp","value":"Ä.*"})",
     R"(Regex { input: Call { func: ToLower, args: [Path { root: Default, hops: [], field: "status" }] }, pattern: "ä.*" })"},
    {R"({"fieldName":"status","operator":"regexp","value":1})", "refused: a pattern Lit(Int64(1))"},
    {R"({"fieldName":"auth.roles","operator":"inSet","value":["admin",3]})", "refused: the role Lit(Int64(3))"},
    {R"({"fieldName":"auth.roles","value":"admin"})", R"(Or([HasRole("admin")]))"},
    {R"({"fieldName":"auth.roles","operator":"equals"})", "Or([])"},
    {R"({"fieldName":"auth.roles","operator":"greaterThan","value":"a"})",
     "refused: the operator 'greaterThan' on auth.roles"},
    {R"({"fieldName":"context.operationType","operator":"equals","value":"remove"})",
     R"(Cmp { op: Eq, lhs: OperationName, rhs: Lit(String("delete")) })"},
    {R"({"fieldName":"context.operationType","operator":"equals","value":"delete"})",
     "refused: the operation type 'delete'"},
    {R"({"fieldName":"context.operationType","operator":"notEqual","value":7})",
     "refused: the operation type Lit(Int64(7))"},
    {R"({"fieldName":"context.operationType","operator":"inSet","value":["fetch","add"]})",
     R"(In { needle: OperationName, list: [Lit(String("read")), Lit(String("insert"))] })"},
    {R"({"fieldName":"context.operationType","operator":"isNull"})",
     "refused: the operator 'isNull' on context.operationType"},
    {R"({"fieldName":"status","valuePath":"auth.roles"})", "refused: the valuePath 'auth.roles'"},
    {R"({"fieldName":"status","operator":"iBetween","valuePath":"nowhere.x"})",
     "refused: `Order` has no relationship to `nowhere` in `$metadata` (a to-many one needs its navigation property)"},
    {R"({"fieldName":"status","operator":"iBetween"})", "refused: the operator 'iBetween'"},
    {R"({"fieldName":"status","operator":"equals","value":[1]})", "refused: the value [1]"},
    {R"({"fieldName":"status","operator":"isNull","value":[1]})",
     R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "status" }, rhs: Lit(Null) })"},
    {R"({"operator":"equals","value":1})", "refused: the operator 'equals' without a fieldName"},
};

TEST_F(KelvoLowering, OperatorsAndTheirRefusals) { expect_all(operator_cases); }

const LoweringCase default_field_cases[] = {
    {R"({"operator":"notEqual","value":"x"})",
     R"(Cmp { op: Ne, lhs: Path { root: Default, hops: [], field: "status" }, rhs: Lit(String("x")) })"},
};

TEST_F(KelvoLowering, AFieldOperatorWithoutFieldNameUsesTheDefaultField) {
  expect_all(default_field_cases, "status");
}

const LoweringCase literal_cases[] = {
    {R"({"fieldName":"id","value":12})",
     R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Int64(12)) })"},
    {R"({"fieldName":"id","value":1.0})",
     R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Decimal(1.0)) })"},
    {R"({"fieldName":"id","value":12345678901234567890})",
     R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Decimal(12345678901234567890)) })"},
    {R"({"fieldName":"id","value":1e3})",
     R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Lit(Double(1000.0)) })"},
    {R"({"fieldName":"id","value":1e400})", "refused: the number 1e400"},
    {R"({"fieldName":"id","value":{"a":1}})", R"(refused: the value {"a":1})"},
};

TEST_F(KelvoLowering, LiteralsAreIntegersThenDecimalsThenDoubles) { expect_all(literal_cases); }

const LoweringCase name_cases[] = {
    {R"({"fieldName":"$auth.userId","value":"a"})", R"(Cmp { op: Eq, lhs: UserId, rhs: Lit(String("a")) })"},
    {R"({"fieldName":"auth.currentUser.userId","operator":"notNull"})", "Cmp { op: Ne, lhs: UserId, rhs: Lit(Null) }"},
    {R"({"fieldName":"auth.currentUser.email","operator":"notNull"})",
     R"(Cmp { op: Ne, lhs: Claim("email"), rhs: Lit(Null) })"},
    {R"({"fieldName":"auth.currentUser.","operator":"notNull"})", R"(Cmp { op: Ne, lhs: Claim(""), rhs: Lit(Null) })"},
    {R"({"fieldName":"auth.currentUser.a.b","operator":"notNull"})", "refused: the reference 'auth.currentUser.a.b'"},
    {R"({"fieldName":"$session.tenant","operator":"notNull"})", R"(Cmp { op: Ne, lhs: Context("tenant"), rhs: Lit(Null) })"},
    {R"({"fieldName":"session.region","operator":"notNull"})",
     "refused: `Order` has no relationship to `session` in `$metadata` (a to-many one needs its navigation property)"},
    {R"({"fieldName":"context.tenant","operator":"notNull"})", "refused: the reference 'context.tenant'"},
    {R"({"fieldName":"context.operationId","operator":"notNull"})",
     "refused: `context.operationId`: no published request fact names it"},
    {R"({"fieldName":"criteria.status","operator":"notNull"})",
     "refused: a request-criteria value (`RequestFilterValue`, not offered: OQ-24)"},
    {R"({"fieldName":"values.amount","operator":"notNull"})",
     R"(Cmp { op: Ne, lhs: Path { root: Record(Submitted), hops: [], field: "amount" }, rhs: Lit(Null) })"},
    {R"({"fieldName":"mergedRecord.Customer.name","operator":"notNull"})",
     R"(Cmp { op: Ne, lhs: Path { root: Record(Merged), hops: [Ref { via: "customerId" }], field: "name" }, rhs: Lit(Null) })"},
    {R"({"fieldName":"storedRecord.OrderLine.#count","operator":"greaterThan","value":0})",
     R"(Cmp { op: Gt, lhs: Count { root: Record(Stored), hops: [Children { entity: "OrderLine", via: "orderId" }] }, rhs: Lit(Int64(0)) })"},
    {R"({"fieldName":"OrderLine.qty.#sum","operator":"lessThan","value":10})",
     R"(Cmp { op: Lt, lhs: Aggregate { func: Sum, root: Default, hops: [Children { entity: "OrderLine", via: "orderId" }], field: Some("qty"), filter: None }, rhs: Lit(Int64(10)) })"},
    {R"({"fieldName":"#count","operator":"notNull"})", "refused: the aggregate '#count' needs a field name before #count"},
    {R"({"fieldName":"OrderLine.#sum","operator":"notNull"})",
     "refused: the aggregate 'OrderLine.#sum' needs a field name before #sum"},
    {R"({"fieldName":"OrderLine.qty.#median","operator":"notNull"})",
     "refused: the aggregate 'OrderLine.qty.#median' (no such function)"},
    {R"({"fieldName":"Customer.name.#max","operator":"notNull"})",
     "refused: the aggregate 'Customer.name.#max' (it must reach a set of related rows)"},
    {R"({"fieldName":"OrderLine.nope.#count","operator":"notNull"})",
     "refused: the aggregate 'OrderLine.nope.#count': `OrderLine` has no property `nope`"},
    {R"({"fieldName":"OrderLine.note.#avg","operator":"notNull"})",
     "refused: the aggregate 'OrderLine.note.#avg' (`note` is not a number)"},
    {R"({"fieldName":"OrderLine.note.#min","operator":"notNull"})",
     "refused: the aggregate 'OrderLine.note.#min' (`note` has no order)"},
    {R"({"fieldName":"Customer.name","operator":"notNull"})",
     R"(Cmp { op: Ne, lhs: Path { root: Default, hops: [Ref { via: "customerId" }], field: "name" }, rhs: Lit(Null) })"},
    {R"({"fieldName":"Address.street","operator":"notNull"})",
     "refused: `Order` has several relationships to `Address`; name the foreign key (`fk:Address`)"},
    {R"({"fieldName":"billingId:Address.street","operator":"notNull"})",
     R"(Cmp { op: Ne, lhs: Path { root: Default, hops: [Ref { via: "billingId" }], field: "street" }, rhs: Lit(Null) })"},
    {R"({"fieldName":"customerId:Address.street","operator":"notNull"})",
     "refused: `Order` has no foreign key `customerId` to `Address`"},
    {R"({"fieldName":"Customer..name","operator":"notNull"})",
     "refused: `Customer` has no relationship to `` in `$metadata` (a to-many one needs its navigation property)"},
};

TEST_F(KelvoLowering, NamesResolveToFactsPathsAndAggregates) { expect_all(name_cases); }

const LoweringCase query_cases[] = {
    {R"({"operator":"exists","fieldQuery":{"dataSource":"OrderLine"}})",
     R"(Quant { kind: Any, root: Default, hops: [Children { entity: "OrderLine", via: "orderId" }], body: Lit(Boolean(true)) })"},
    {R"({"operator":"notExists","fieldName":"ignored","fieldQuery":{"dataSource":"OrderLine","criteria":{"fieldName":"status","value":"open"}}})",
     R"(Not(Quant { kind: Any, root: Default, hops: [Children { entity: "OrderLine", via: "orderId" }], body: Cmp { op: Eq, lhs: Path { root: Element, hops: [], field: "status" }, rhs: Lit(String("open")) } }))"},
    {R"({"operator":"exists","fieldQuery":{"dataSource":"OrderLine","queryFK":"orderId"}})",
     R"(Quant { kind: Any, root: Default, hops: [Children { entity: "OrderLine", via: "orderId" }], body: Lit(Boolean(true)) })"},
    {R"({"operator":"exists","fieldQuery":{"dataSource":"OrderLine","queryFK":"lineId"}})",
     "refused: `OrderLine` has no foreign key `lineId` to `Order` (a to-many navigation property is needed)"},
    {R"({"operator":"exists"})", "refused: the operator 'exists' without a fieldQuery"},
    {R"({"operator":"exists","fieldQuery":[]})", "refused: a query that is not an object"},
    {R"({"operator":"exists","fieldQuery":{"queryFK":"orderId"}})", "refused: a query without a dataSource"},
    {R"({"operator":"exists","fieldQuery":{"dataSource":"Customer"}})",
     "refused: `Customer` is not a set of rows related to `Order`"},
    {R"({"operator":"exists","fieldQuery":{"dataSource":"OrderLine","criteria":{"operator":"exists","fieldQuery":{"dataSource":"Order"}}}})",
     "refused: a query inside the criteria of a query"},
    {R"({"operator":"exists","fieldQuery":{"dataSource":"OrderLine","criteria":{"fieldName":"values.status","value":1}}})",
     "refused: 'values.status' inside a query's criteria (the criteria are about the related row)"},
    {R"({"operator":"exists","fieldQuery":{"dataSource":"OrderLine","criteria":{"fieldName":"Order.status","value":1}}})",
     R"(Quant { kind: Any, root: Default, hops: [Children { entity: "OrderLine", via: "orderId" }], body: Cmp { op: Eq, lhs: Path { root: Element, hops: [Ref { via: "orderId" }], field: "status" }, rhs: Lit(Int64(1)) } })"},
    {R"({"fieldName":"status","valueQuery":{"dataSource":"Customer","queryFK":"customerId","queryOutput":"name"}})",
     R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "status" }, rhs: Path { root: Default, hops: [Ref { via: "customerId" }], field: "name" } })"},
    {R"({"fieldName":"status","valueQuery":{"dataSource":"Customer","queryFK":"customerId","queryOutput":"name","criteria":{}}})",
     "refused: a valueQuery with criteria"},
    {R"({"fieldName":"status","valueQuery":{"dataSource":"Address","queryFK":"customerId","queryOutput":"name"}})",
     "refused: `customerId` does not refer to `Address`"},
    {R"({"fieldName":"status","valueQuery":{"dataSource":"Customer","queryFK":"customerId","queryOutput":["nick"]}})",
     "refused: `Customer` has no property `nick`"},
    {R"({"fieldName":"id","operator":"lessThan","valueQuery":{"dataSource":"OrderLine","queryOutput":"qty","summaryFunctions":{"qty":"sum"},"criteria":{"fieldName":"status","value":"open"}}})",
     R"(Cmp { op: Lt, lhs: Path { root: Default, hops: [], field: "id" }, rhs: Aggregate { func: Sum, root: Default, hops: [Children { entity: "OrderLine", via: "orderId" }], field: Some("qty"), filter: Some(Cmp { op: Eq, lhs: Path { root: Element, hops: [], field: "status" }, rhs: Lit(String("open")) }) } })"},
    {R"({"fieldQuery":{"dataSource":"OrderLine","queryOutput":"qty"},"operator":"greaterThan","value":1})",
     "refused: a query that returns several values"},
    {R"({"fieldQuery":{"dataSource":"OrderLine","queryOutput":"qty","summaryFunctions":{"a":"max","b":"min"}},"operator":"notNull"})",
     "refused: a summaryFunction that is not a name"},
    {R"({"fieldQuery":{"dataSource":"OrderLine","queryOutput":"qty","summaryFunctions":{"total":"max"}},"operator":"notNull"})",
     R"(Cmp { op: Ne, lhs: Aggregate { func: Max, root: Default, hops: [Children { entity: "OrderLine", via: "orderId" }], field: Some("qty"), filter: None }, rhs: Lit(Null) })"},
    {R"({"fieldQuery":{"dataSource":"OrderLine","queryOutput":["qty","status"]},"operator":"notNull"})",
     "refused: a query without a single queryOutput"},
    {R"({"fieldQuery":{"dataSource":"OrderLine","queryOutput":"qty","summaryFunctions":{"qty":"median"}},"operator":"notNull"})",
     "refused: the summary function 'median'"},
    {R"({"fieldQuery":{"dataSource":"OrderLine","queryOutput":"note","summaryFunctions":{"note":"sum"}},"operator":"notNull"})",
     "refused: sum of `note`, which is not a number"},
    {R"({"fieldQuery":{"dataSource":"OrderLine","queryOutput":"note","summaryFunctions":{"note":"max"}},"operator":"notNull"})",
     "refused: max of `note`, which has no order"},
    {R"({"fieldQuery":{"dataSource":"OrderLine","queryOutput":"nope","summaryFunctions":{"nope":"count"}},"operator":"notNull"})",
     "refused: `OrderLine` has no property `nope`"},
};

TEST_F(KelvoLowering, QueriesReachRelatedRows) { expect_all(query_cases); }

}  // namespace
}  // namespace vorel::metadata
