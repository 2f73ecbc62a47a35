#include <vorel/metadata/publish_rule.hpp>

#include <gtest/gtest.h>

#include <vorel/rules/cond_text.hpp>
#include <vorel/rules/rule_model.hpp>

namespace vorel::metadata {
namespace {

using rules::Cond;
using rules::RuleHost;
using rules::RuleKind;
using rules::SharedText;

// Stands in for the CSDL expression printer: the condition's text as a String, and a refusal for
// a claim, which a client cannot evaluate.
std::expected<AnnotationValue, std::string> print(const Cond& condition, std::string_view, const rules::NameResolver&) {
  if (condition.is<Cond::Claim>()) return std::unexpected(std::string("a claim has no published form"));
  return AnnotationValue::make_string(rules::cond_text(condition));
}

CsdlDocument shop_document() {
  CsdlDocument document;
  CsdlEntityType order;
  order.name = "Order";
  CsdlProperty status;
  status.name = "status";
  status.type = "Edm.String";
  status.annotations.push_back(CsdlAnnotation{"Validation.Pattern", std::nullopt, AnnotationValue::make_string("^a"), {}});
  order.properties.push_back(status);
  document.schema.entity_types.push_back(order);
  CsdlEntityContainer container;
  container.name = "Shop.Container";
  container.entity_sets.push_back(CsdlEntitySet{"Order", "Shop.Order", {}, {}});
  document.schema.entity_container = container;
  return document;
}

rules::Rule rule(std::string_view id, RuleHost host, RuleKind kind, Cond condition = Cond{Cond::UserId{}},
                 std::string_view entity = "Order") {
  return rules::new_rule(id, entity, std::move(host), kind, std::move(condition));
}

const RuleHost status_host{RuleHost::Property{SharedText("status")}};
const AnnotationValue user_id = AnnotationValue::make_string("UserId");

struct Refused {
  std::string_view name;
  rules::Rule rule;
  std::string_view reason;
};

TEST(PublishRule, RefusalsLeaveTheDocumentUnchanged) {
  auto database = rule("db", status_host, RuleKind::of(RuleKind::Tag::constraint));
  database.condition.reset();
  database.database = "chk_status";
  const Refused cases[] = {
      {"database rule", database, "database rule has no published expression"},
      {"printer refusal", rule("c", status_host, RuleKind::of(RuleKind::Tag::visible_when), Cond{Cond::Claim{"x"}}),
       "a claim has no published form"},
      {"unknown entity", rule("e", status_host, RuleKind::of(RuleKind::Tag::visible_when), Cond{Cond::UserId{}}, "Nope"),
       "the document has no entity type `Nope`"},
      {"visible on entity", rule("v", RuleHost{RuleHost::Entity{}}, RuleKind::of(RuleKind::Tag::visible_when)),
       "a VisibleWhen rule cannot sit on Entity"},
      {"constraint on set", rule("k", RuleHost{RuleHost::EntitySet{}}, RuleKind::of(RuleKind::Tag::constraint)),
       "a constraint cannot sit on EntitySet"},
      {"unknown property", rule("p", RuleHost{RuleHost::Property{SharedText("nope")}}, RuleKind::of(RuleKind::Tag::required_when)),
       "the document has no property `Order.nope`"},
      {"requires on property", rule("r", status_host, RuleKind::requires_when(rules::RuleOperation::read)),
       R"(a RequiresWhen rule cannot sit on Property("status"))"},
      {"apply on property", rule("a", status_host, RuleKind::of(RuleKind::Tag::apply_when)),
       R"(a ApplyWhen rule cannot sit on Property("status"))"},
  };
  for (const auto& [name, refused_rule, reason] : cases) {
    SCOPED_TRACE(name);
    auto document = shop_document();
    const rules::RuleModel model;
    const auto published = publish_rule(document, model, refused_rule, print);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error(), reason);
    EXPECT_EQ(document, shop_document());
  }
}

TEST(PublishRule, PropertyRulesAndConstraints) {
  auto document = shop_document();
  const rules::RuleModel model;
  auto required = rule("status_requiredWhen", status_host, RuleKind::of(RuleKind::Tag::required_when));
  required.message = "say it";
  ASSERT_TRUE(publish_rule(document, model, required, print));
  ASSERT_TRUE(publish_rule(document, model, rule("c1", status_host, RuleKind::of(RuleKind::Tag::constraint)), print));
  auto entity_constraint = rule("c2", RuleHost{RuleHost::Entity{}}, RuleKind::of(RuleKind::Tag::constraint));
  entity_constraint.message = "no";
  ASSERT_TRUE(publish_rule(document, model, entity_constraint, print));

  const auto& annotations = document.schema.entity_types[0].properties[0].annotations;
  ASSERT_EQ(annotations.size(), 3u);
  const CsdlAnnotation description{"Core.Description", std::nullopt, AnnotationValue::make_string("say it"), {}};
  EXPECT_EQ(annotations[1], (CsdlAnnotation{"VorelData.RequiredWhen", "status_requiredWhen", user_id, {description}}));
  EXPECT_EQ(annotations[2], (CsdlAnnotation{"Validation.Constraint", "c1",
                                            AnnotationValue::make_record({{"Condition", user_id}}), {}}));
  ASSERT_EQ(document.schema.entity_types[0].annotations.size(), 1u);
  EXPECT_EQ(document.schema.entity_types[0].annotations[0].value,
            AnnotationValue::make_record({{"Condition", user_id}, {"FailureMessage", AnnotationValue::make_string("no")}}));
}

TEST(PublishRule, ApplyWhenNestsInsideEachListedValidatorAnnotation) {
  auto document = shop_document();
  const rules::RuleModel model;
  const RuleHost pattern_host{RuleHost::Validator{SharedText("status"), {"Validation.Pattern"}}};
  ASSERT_TRUE(publish_rule(document, model, rule("s_v0", pattern_host, RuleKind::of(RuleKind::Tag::apply_when)), print));
  const auto& pattern = document.schema.entity_types[0].properties[0].annotations[0];
  ASSERT_EQ(pattern.annotations.size(), 1u);
  EXPECT_EQ(pattern.annotations[0], (CsdlAnnotation{"VorelData.ApplyWhen", "s_v0", user_id, {}}));

  const RuleHost missing{RuleHost::Validator{SharedText("status"), {"Validation.Pattern", "Validation.Maximum"}}};
  const auto refused = publish_rule(document, model, rule("s_v1", missing, RuleKind::of(RuleKind::Tag::apply_when)), print);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "`Order.status` has no `Validation.Maximum` annotation");
  // The annotation made for the earlier term stays.
  EXPECT_EQ(document.schema.entity_types[0].properties[0].annotations[0].annotations.size(), 2u);
}

TEST(PublishRule, RequiresWhenRulesOfOneIdShareTheirAnnotation) {
  auto document = shop_document();
  const rules::RuleModel model;
  const RuleHost binding{RuleHost::Binding{SharedText("approve")}};
  ASSERT_TRUE(publish_rule(document, model, rule("g", binding, RuleKind::requires_when(rules::RuleOperation::read)), print));
  ASSERT_TRUE(publish_rule(document, model, rule("g", binding, RuleKind::requires_when(rules::RuleOperation::update)), print));
  ASSERT_TRUE(publish_rule(document, model,
                           rule("h", RuleHost{RuleHost::EntitySet{}}, RuleKind::requires_when(rules::RuleOperation::delete_)),
                           print));
  const auto& annotations = document.schema.entity_container->entity_sets[0].annotations;
  ASSERT_EQ(annotations.size(), 2u);
  EXPECT_EQ(annotations[0], (CsdlAnnotation{"VorelData.RequiresWhen", "g",
                                            AnnotationValue::make_record({{"Read", user_id},
                                                                          {"Binding", AnnotationValue::make_string("approve")},
                                                                          {"Update", user_id}}),
                                            {}}));
  EXPECT_EQ(annotations[1].value, AnnotationValue::make_record({{"Delete", user_id}}));

  document.schema.entity_container.reset();
  const auto refused =
      publish_rule(document, model, rule("g", binding, RuleKind::requires_when(rules::RuleOperation::read)), print);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the document has no entity set `Order`");
}

}  // namespace
}  // namespace vorel::metadata
