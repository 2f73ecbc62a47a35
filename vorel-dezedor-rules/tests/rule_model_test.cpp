#include <vorel/rules/rule_model.hpp>

#include <gtest/gtest.h>

#include <vorel/rules/rule.hpp>

namespace vorel::rules {
namespace {

RuleModel order_model() {
  RuleModel model;
  model.add_property("Order", {SharedText("id"), ir::ScalarType::of(ir::ScalarKind::int64), false});
  model.add_property("Order", {SharedText("total"), ir::ScalarType::decimal(10, 2), true});
  model.add_navigation("Order", RelationStep::reference(SharedText("customerId")), SharedText("customer"),
                       SharedText("Customer"), false);
  model.add_navigation("Order", RelationStep::children(SharedText("Line"), SharedText("orderId")), SharedText("lines"),
                       SharedText("Line"), true);
  model.add_navigation("Order", RelationStep::reference(SharedText("altId")), SharedText("customer"),
                       SharedText("Customer"), false);
  return model;
}

TEST(RuleModel, AnswersPropertyTypesAndNothingForUnknownNames) {
  const RuleModel model = order_model();
  const NameResolver& resolver = model;
  const auto total = resolver.property_type_of("Order", "total");
  ASSERT_TRUE(total);
  EXPECT_EQ(total->type, ir::ScalarType::decimal(10, 2));
  EXPECT_TRUE(total->nullable);
  EXPECT_FALSE(resolver.property_type_of("Order", "Total"));
  EXPECT_FALSE(resolver.property_type_of("Nope", "id"));
  EXPECT_TRUE(resolver.has_entity("Order"));
  EXPECT_FALSE(resolver.has_entity("order"));
}

TEST(RuleModel, AddingAPropertyOfAKnownNameReplacesItAtTheEnd) {
  RuleModel model = order_model();
  model.add_property("Order", {SharedText("note"), ir::ScalarType::of(ir::ScalarKind::string), true});
  model.add_property("Order", {SharedText("id"), ir::ScalarType::of(ir::ScalarKind::string), true});
  model.add_property("Order", {SharedText("total"), ir::ScalarType::of(ir::ScalarKind::boolean), false});
  std::vector<std::string> names;
  for (const RuleProperty& property : model.entities.at("Order").properties) names.emplace_back(property.name.view());
  EXPECT_EQ(names, (std::vector<std::string>{"note", "id", "total"}));
  // Every property answers its latest type, wherever it moved.
  const std::pair<std::string, ir::ScalarType> expected[] = {{"note", ir::ScalarType::of(ir::ScalarKind::string)},
                                                             {"id", ir::ScalarType::of(ir::ScalarKind::string)},
                                                             {"total", ir::ScalarType::of(ir::ScalarKind::boolean)}};
  for (const auto& [name, type] : expected) {
    SCOPED_TRACE(name);
    const auto found = model.property_type_of("Order", name);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type, type);
  }
}

TEST(RuleModel, StepsAreIdentifiedByKindAndTexts) {
  const RuleModel model = order_model();
  const auto children = model.navigation_by_step("Order", RelationStep::children(SharedText("Line"), SharedText("orderId")));
  ASSERT_TRUE(children);
  EXPECT_EQ(children->name, "lines");
  EXPECT_TRUE(children->many);
  // A to-one step with the same key text is another step.
  EXPECT_FALSE(model.navigation_by_step("Order", RelationStep::reference(SharedText("orderId"))));
  EXPECT_FALSE(model.navigation_by_step("Nope", RelationStep::reference(SharedText("customerId"))));
}

TEST(RuleModel, NavigationNamedReturnsTheFirstOfTwoAlikeNames) {
  const RuleModel model = order_model();
  const auto found = model.navigation_named("Order", "customer");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->step, RelationStep::reference(SharedText("customerId")));
  EXPECT_TRUE(model.navigations("Nope").empty());
  EXPECT_FALSE(model.navigation_named("Nope", "customer"));
}

TEST(RuleModel, AddingAnEqualStepReplacesTheNavigationAtTheEnd) {
  RuleModel model = order_model();
  model.add_navigation("Order", RelationStep::reference(SharedText("customerId")), SharedText("buyer"),
                       SharedText("Customer"), false);
  const auto navigations = model.navigations("Order");
  ASSERT_EQ(navigations.size(), 3u);
  EXPECT_EQ(navigations.back().name, "buyer");
  EXPECT_EQ(navigations.front().name, "lines");
}

TEST(RuleModel, ContextValuesAndUserSource) {
  RuleModel model;
  EXPECT_FALSE(model.user_source());
  EXPECT_FALSE(model.context_value_type("tenant"));
  model.add_context_value("tenant", ir::ScalarType::of(ir::ScalarKind::string));
  model.add_context_value("tenant", ir::ScalarType::of(ir::ScalarKind::int64));
  model.set_user_source("Person");
  EXPECT_EQ(model.context_value_type("tenant"), ir::ScalarType::of(ir::ScalarKind::int64));
  ASSERT_TRUE(model.user_source());
  EXPECT_EQ(*model.user_source(), "Person");
}

TEST(NewRule, KeepsTheConditionWithoutDatabaseOrMessage) {
  const Rule rule = new_rule("r1", "Order", RuleHost{RuleHost::EntitySet{}}, RuleKind::requires_when(RuleOperation::delete_),
                             Cond{Cond::UserId{}});
  EXPECT_EQ(rule.id, "r1");
  EXPECT_EQ(rule.entity, "Order");
  EXPECT_EQ(rule.condition, Cond{Cond::UserId{}});
  EXPECT_FALSE(rule.database);
  EXPECT_FALSE(rule.message);
  EXPECT_EQ(rule_kind_name(rule.kind), "RequiresWhen");
  EXPECT_EQ(rule_operation_name(rule.kind.operation), "Delete");
}

}  // namespace
}  // namespace vorel::rules

namespace vorel::rules {
namespace {

TEST(RuleHostText, WritesTheStructuralForm) {
  EXPECT_EQ(rule_host_text(RuleHost{RuleHost::Validator{SharedText("amount"), {"Validation.Minimum", "X"}}}),
            R"(Validator { property: "amount", terms: ["Validation.Minimum", "X"] })");
  EXPECT_EQ(rule_host_text(RuleHost{RuleHost::Validator{SharedText("a\"b"), {}}}),
            R"(Validator { property: "a\"b", terms: [] })");
  EXPECT_EQ(rule_host_text(RuleHost{RuleHost::Binding{SharedText("x")}}), R"(Binding("x"))");
  EXPECT_EQ(rule_host_text(RuleHost{RuleHost::Property{SharedText("p")}}), R"(Property("p"))");
  EXPECT_EQ(rule_host_text(RuleHost{RuleHost::EntitySet{}}), "EntitySet");
}

struct PlacementCase {
  std::string_view name;
  RuleHost host;
  RuleKind kind;
  std::optional<std::string> refusal;
};

TEST(CheckRulePlacement, KindsSitOnTheirHosts) {
  RuleModel model;
  model.add_property("Order", {SharedText("status"), ir::ScalarType::of(ir::ScalarKind::string), true});
  using Tag = RuleKind::Tag;
  const PlacementCase cases[] = {
      {"requires on a property", RuleHost{RuleHost::Property{SharedText("status")}},
       RuleKind::requires_when(RuleOperation::read), R"(a RequiresWhen rule cannot sit on Property("status"))"},
      {"visible on the entity", RuleHost{RuleHost::Entity{}}, RuleKind::of(Tag::visible_when),
       "a VisibleWhen rule cannot sit on Entity"},
      {"apply on a property", RuleHost{RuleHost::Property{SharedText("status")}}, RuleKind::of(Tag::apply_when),
       R"(a ApplyWhen rule cannot sit on Property("status"))"},
      {"apply without terms", RuleHost{RuleHost::Validator{SharedText("status"), {}}}, RuleKind::of(Tag::apply_when),
       "an ApplyWhen names no validator term"},
      {"apply on an unknown property", RuleHost{RuleHost::Validator{SharedText("nope"), {"T"}}},
       RuleKind::of(Tag::apply_when), "`Order` has no property `nope`"},
      {"read-only on an unknown property", RuleHost{RuleHost::Property{SharedText("nope")}},
       RuleKind::of(Tag::read_only_when), "`Order` has no property `nope`"},
      {"constraint on the entity", RuleHost{RuleHost::Entity{}}, RuleKind::of(Tag::constraint), std::nullopt},
      {"requires on the set", RuleHost{RuleHost::EntitySet{}}, RuleKind::requires_when(RuleOperation::delete_),
       std::nullopt},
      {"requires on a binding", RuleHost{RuleHost::Binding{SharedText("b")}},
       RuleKind::requires_when(RuleOperation::insert), std::nullopt},
      {"required on a property", RuleHost{RuleHost::Property{SharedText("status")}}, RuleKind::of(Tag::required_when),
       std::nullopt},
      {"constraint on the set", RuleHost{RuleHost::EntitySet{}}, RuleKind::of(Tag::constraint),
       "a Constraint rule cannot sit on EntitySet"},
  };
  for (const auto& [name, host, kind, refusal] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(check_rule_placement(new_rule("r", "Order", host, kind, Cond{Cond::UserId{}}), model), refusal);
  }
}

TEST(RuleErrorsText, CountsThenListsEachError) {
  const std::vector<RuleError> errors{
      {"boom", SharedText("Order"), SharedText("r1"), RuleKind::requires_when(RuleOperation::update)},
      {"bad", SharedText("Line"), SharedText("r2"), RuleKind::of(RuleKind::Tag::constraint)},
  };
  EXPECT_EQ(rule_errors_text(errors),
            "2 rule(s) do not compile\n  rule `r1` (RequiresWhen(Update)) of `Order`: boom\n  rule `r2` (Constraint) of "
            "`Line`: bad");
}

}  // namespace
}  // namespace vorel::rules
