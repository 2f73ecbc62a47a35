#include <vorel/metadata/standard_hooks.hpp>

#include <gtest/gtest.h>

#include <vorel/metadata/access_explanations.hpp>
#include <vorel/metadata/model_build.hpp>

#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

TEST(StandardModelBuildHooks, JoinsTheCatalogWithTheSetFactsAndResolvesUnions) {
  CatalogJoinFacts facts;
  facts.default_database = ir::SharedText(std::string_view("main"));
  ModelBuildHooks hooks = standard_model_build_hooks(std::move(facts));
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  const auto definitions = testing::definitions(R"([
    {"ID": "Orders", "etag": "none", "fields": [{"name": "id", "type": "long", "primaryKey": true}]},
    {"ID": "Lines", "fields": [{"name": "orderId", "type": "long", "primaryKey": true, "foreignKey": "Orders.id",
                                "owned": true}]},
    {"ID": "All", "serverType": "union", "unionOf": "Ghost"}])");
  const ServiceModel model = build_model_pipeline(definitions, settings, std::nullopt, hooks);
  const catalog::EntitySet* orders = catalog::find_entity_set_by_name(model.catalog.sets(), "Orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->database.view(), "main");
  ASSERT_EQ(orders->owned_navigations.size(), 1u);
  EXPECT_EQ(orders->owned_navigations[0].view(), "liness");
  EXPECT_FALSE(model.own_vocabulary.schema.namespace_name.empty());
  EXPECT_EQ(model.document.schema.entity_types.size(), 2u);
  EXPECT_EQ(orders->etag.kind, catalog::EtagMode::Kind::none);
  const auto union_failure = std::find_if(model.diagnostics.begin(), model.diagnostics.end(), [](const auto& d) {
    return d.kind == ModelDiagnosticKind::union_source;
  });
  ASSERT_NE(union_failure, model.diagnostics.end());
  EXPECT_EQ(union_failure->data_source, "All");
  EXPECT_EQ(union_failure->message, "the member DataSource 'Ghost' is not defined");
}

TEST(StandardModelBuildHooks, CarriesTheDeclaredJoinTextsIntoTheCatalog) {
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  const auto definitions = testing::definitions(R"([
    {"ID": "Orders", "fields": [
      {"name": "id", "type": "long", "primaryKey": true},
      {"name": "tags", "type": "text", "joinString": "; ", "joinPrefix": "[", "joinSuffix": "]"},
      {"name": "notes", "type": "text", "joinPrefix": "<"},
      {"name": "plain", "type": "text"}]}])");
  const ServiceModel model = build_model_pipeline(definitions, settings, std::nullopt, hooks);
  const catalog::EntitySet* orders = catalog::find_entity_set_by_name(model.catalog.sets(), "Orders");
  ASSERT_NE(orders, nullptr);
  struct Expected {
    std::string_view property;
    std::optional<std::string_view> separator;
    std::optional<std::string_view> prefix;
    std::optional<std::string_view> suffix;
  };
  const Expected expected[] = {{"tags", "; ", "[", "]"}, {"notes", std::nullopt, "<", std::nullopt}};
  const auto view = [](const std::optional<ir::SharedText>& text) {
    return text ? std::optional<std::string_view>(text->view()) : std::nullopt;
  };
  ASSERT_EQ(orders->join_strings.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].property);
    const catalog::JoinStrings& strings = orders->join_strings[i];
    EXPECT_EQ(strings.property.view(), expected[i].property);
    EXPECT_EQ(view(strings.separator), expected[i].separator);
    EXPECT_EQ(view(strings.prefix), expected[i].prefix);
    EXPECT_EQ(view(strings.suffix), expected[i].suffix);
  }
}

TEST(StandardModelBuildHooks, ReadsClientBehaviourAgainstThePublishedModel) {
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  const auto definitions = testing::definitions(R"([
    {"ID": "Orders", "fields": [
      {"name": "id", "type": "long", "primaryKey": true},
      {"name": "status", "type": "text"},
      {"name": "amount", "type": "integer", "visibleWhen": {"fieldName": "status", "value": "open"}},
      {"name": "note", "type": "text", "visibleWhen": {"operator": "iBetween"}}],
     "operationBindings": [{"operationType": "fetch", "requiresWhen": {"fieldName": "nowhere.x"}}]}])");
  const ServiceModel model = build_model_pipeline(definitions, settings, std::nullopt, hooks);
  // The condition on a field the published model knows lowers; the other two cannot be carried.
  EXPECT_EQ(model.client_diagnostics,
            (std::vector<ClientDiagnostic>{
                {"Orders", "visibleWhen", "the operator 'iBetween'", "note"},
                {"Orders", "operationBindings[0].requiresWhen",
                 "`Orders` has no relationship to `nowhere` in `$metadata` (a to-many one needs its navigation "
                 "property)",
                 std::nullopt}}));
  // Without the rule language even the lowered condition stays reported as not enforced.
  EXPECT_EQ(model.unenforceable_conditions.size(), 3u);
}

TEST(StandardModelBuildHooks, NoClientBehaviourWithoutTheRuleModel) {
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  hooks.build_rule_model = nullptr;
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  const auto definitions = testing::definitions(R"([{"ID": "Orders", "fields": [
      {"name": "id", "type": "long", "primaryKey": true}, {"name": "note", "visibleWhen": {"operator": "iBetween"}}]}])");
  EXPECT_TRUE(build_model_pipeline(definitions, settings, std::nullopt, hooks).client_diagnostics.empty());
}

TEST(StandardModelBuildHooks, TheKeyChangeFollowsTheDefinitionsAccessPolicy) {
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  settings.security.undeclared = UndeclaredAccess::open;
  const auto definitions = testing::definitions(R"([
    {"ID": "Frozen", "operationBindings": [{"operationType": "update", "requires": "false"}],
     "fields": [{"name": "id", "type": "long", "primaryKey": true}]},
    {"ID": "Open", "fields": [{"name": "id", "type": "long", "primaryKey": true}]}])");
  const ServiceModel model = build_model_pipeline(definitions, settings, std::nullopt, hooks);
  std::vector<std::string> bound_to;
  for (const CsdlOperation& operation : model.document.schema.operations) {
    if (operation.binding) bound_to.push_back(operation.binding->type);
  }
  // Nobody may update Frozen, so no key change is offered for it.
  EXPECT_EQ(bound_to, (std::vector<std::string>{"Shop.Open"}));
}

TEST(StandardModelBuildHooks, AChildDefinitionInheritsItsParentsKeyAndFields) {
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  const auto definitions = testing::definitions(R"([
    {"id": "Special", "inheritsFrom": "Base", "fields": [{"name": "label", "title": "Label"}, {"name": "extra"}]},
    {"id": "Base", "fields": [{"name": "id", "type": "long", "primaryKey": true}, {"name": "label", "type": "text"}]}])");
  const ServiceModel model = build_model_pipeline(definitions, settings, std::nullopt, hooks);
  const auto special = std::find_if(model.document.schema.entity_types.begin(), model.document.schema.entity_types.end(),
                                    [](const CsdlEntityType& type) { return type.name == "Special"; });
  ASSERT_NE(special, model.document.schema.entity_types.end());
  EXPECT_EQ(special->key, (std::vector<std::string>{"id"}));
  std::vector<std::string> names;
  for (const CsdlProperty& property : special->properties) names.push_back(property.name);
  EXPECT_EQ(names, (std::vector<std::string>{"id", "label", "extra"}));
  EXPECT_TRUE(std::none_of(model.diagnostics.begin(), model.diagnostics.end(), [](const ModelDiagnostic& d) {
    return d.kind == ModelDiagnosticKind::unresolved_parent;
  }));
}

TEST(StandardModelBuildHooks, KeepsWhatBindingsRestrictSoUncheckedContextIsExplained) {
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  settings.context_names = {"tenant"};
  const auto definitions = testing::definitions(R"([
    {"ID": "Orders", "fields": [{"name": "id", "type": "long", "primaryKey": true}, {"name": "owner", "type": "text"}],
     "operationBindings": [{"operationType": "fetch", "criteria": {"fieldName": "owner", "value": "$session.tenant"}}]}])");
  const ServiceModel model = build_model_pipeline(definitions, settings, std::nullopt, hooks);
  const std::vector<ContextValueDeclaration> unchecked = {{"tenant", false}};
  EXPECT_EQ(explain_model_access(model, unchecked),
            (std::vector<std::string>{
                "Context value `tenant` has no authorising rule, but the row restriction on `Orders` (its fetch binding) "
                "filters on it. Any caller can reach any `tenant`'s rows of `Orders` by sending a different `tenant`. "
                "Add an authorising rule for `tenant`, or stop using it for security."}));
  const std::vector<ContextValueDeclaration> authorised = {{"tenant", true}};
  EXPECT_TRUE(explain_model_access(model, authorised).empty());
}

}  // namespace
}  // namespace vorel::metadata

