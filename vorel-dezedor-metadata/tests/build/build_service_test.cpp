#include <vorel/metadata/model_build.hpp>

#include <gtest/gtest.h>

#include <vorel/metadata/model_build_hooks.hpp>

#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

using Kind = ModelDiagnosticKind;

// One definition set that makes each stage of the build raise its diagnostics once.
constexpr std::string_view troubled_definitions = R"([
  {"ID": "Child", "inheritsFrom": "Missing", "fields": [{"name": "id", "primaryKey": true}]},
  {"ID": "Other", "inheritsFrom": "Missing", "countThreshold": null, "fields": [{"name": "id", "primaryKey": true}]},
  {"ID": "Everything", "serverType": "union", "unionOf": ["Child"]},
  {"ID": "Log", "fields": [{"name": "at", "type": "datetime"}]},
  {"ID": "Pairs", "linkTable": true, "fields": [{"name": "a", "foreignKey": "Child.id"}]},
  {"ID": "Renamed", "typeName": "Child", "etag": "sometimes", "sortable": 0,
   "fields": [{"name": "id", "primaryKey": true}]}
])";

TEST(BuildModelPipeline, RaisesEachOfItsOwnDiagnosticsOnceInSortedOrder) {
  ServiceSettings settings;
  settings.namespace_name = "NS";
  ModelBuildHooks hooks = testing::simple_hooks();
  hooks.resolve_union = [](const platform::Json&, const DefinitionSet&) -> std::expected<ResolvedUnion, std::string> {
    return std::unexpected(std::string("the member 'Child' is not a SQL DataSource"));
  };
  hooks.read_catalog = [](CsdlDocument& document, BuildContext&) {
    catalog::ServiceCatalog catalog;
    for (const auto& set : document.schema.entity_container->entity_sets) {
      catalog = std::move(catalog).with_set(
          catalog::EntitySet::make(ir::SharedText(set.name), ir::SharedText(std::string_view("db"))));
    }
    return catalog;
  };
  const auto definitions = testing::definitions(troubled_definitions);
  const ServiceModel model = build_model_pipeline(definitions, settings, std::nullopt, hooks);
  const DiagnosticList expected = {
      {"Everything", "no primaryKey field", std::nullopt, Kind::no_key},
      {"Everything", "the member 'Child' is not a SQL DataSource", std::nullopt, Kind::union_source},
      {"Log", "no primaryKey field", std::nullopt, Kind::no_key},
      {"Missing", "inheritsFrom target is not in the set", std::nullopt, Kind::unresolved_parent},
      {"Other", "countThreshold is no longer read: `$count=true` is always exact", std::nullopt, Kind::not_enforced},
      {"Pairs", "no primaryKey field", std::nullopt, Kind::no_key},
      {"Pairs", "a linkTable has exactly two foreign key fields; `Pairs` has 1", std::nullopt, Kind::link_table},
      {"Renamed", "typeName `Child` is not a free simple identifier", std::nullopt, Kind::invalid_identifier},
      {"Renamed",
       "etag: `sometimes` is not none, native, {columns: [...]} or {sql: \"...\"}; the set keeps the ETag its backend "
       "gives it",
       std::nullopt, Kind::not_enforced},
      {"Renamed", "sortable must be true or false, not 0; the set is not restricted by it", std::nullopt,
       Kind::not_enforced},
  };
  EXPECT_EQ(model.diagnostics, expected);
  ASSERT_EQ(model.document.schema.complex_types.size(), 3u);
  EXPECT_EQ(model.document.schema.complex_types[1].name, "LogRow");
  EXPECT_EQ(model.document.schema.entity_container->function_imports,
            (std::vector<std::string>{"Everything", "Log", "Pairs"}));
}

TEST(BuildModelPipeline, AnEmptyDefinitionListStillGivesACompleteEmptyModel) {
  ServiceSettings settings;
  settings.namespace_name = "NS";
  const ServiceModel model = build_model_pipeline({}, settings, std::nullopt, testing::simple_hooks());
  EXPECT_EQ(model.document.references.size(), 5u);
  ASSERT_TRUE(model.document.schema.entity_container.has_value());
  EXPECT_EQ(model.document.schema.entity_container->name, "Container");
  EXPECT_TRUE(model.document.schema.entity_container->entity_sets.empty());
  EXPECT_TRUE(model.catalog.sets().empty());
  EXPECT_TRUE(model.diagnostics.empty());
}

TEST(BuildModelPipeline, TheCallersSettingsAreNotChanged) {
  ServiceSettings settings;
  settings.namespace_name = "NS";
  const auto definitions = testing::definitions(R"([{"ID": "A", "etag": false, "fields": [{"name": "id", "primaryKey": true}]}])");
  (void)build_model_pipeline(definitions, settings, std::nullopt, testing::simple_hooks());
  EXPECT_TRUE(settings.etag_opt_out.empty());
}

TEST(BuildService, RefusesAServiceThatDeclaresRulesWithEveryRuleNamed) {
  ServiceSettings settings;
  settings.namespace_name = "NS";
  settings.rule_entries = {{.id = "r1", .entity = "Orders", .kind = "VisibleWhen"},
                           {.id = "r2", .entity = "Lines", .kind = "Constraint"}};
  const auto result = build_service({}, settings, testing::simple_hooks());
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().size(), 2u);
  EXPECT_EQ(display_rule_compile_error(result.error()[0]),
            "rule `r1` (VisibleWhen) of `Orders`: rules are not available yet in this server; remove the service's "
            "`rules` setting to serve it without them");
  EXPECT_EQ(result.error()[1].rule_id.view(), "r2");
}

TEST(BuildService, GivesTheModelWhenNoRuleIsDeclaredAndListsWhatNoRuleEnforces) {
  ServiceSettings settings;
  settings.namespace_name = "NS";
  const auto definitions = testing::definitions(R"([{"ID": "A", "fields": [
    {"name": "id", "primaryKey": true}, {"name": "price", "editWhen": "x", "validators": [{"type": "isFloat"}]}]}])");
  const auto result = build_service(definitions, settings, testing::simple_hooks());
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->unenforceable_conditions.size(), 1u);
  EXPECT_EQ(result->unenforceable_conditions[0].subject, "editWhen");
  EXPECT_EQ(result->unenforceable_conditions[0].field, "price");
  ASSERT_EQ(result->unenforceable_validators.size(), 1u);
  EXPECT_EQ(result->unenforceable_validators[0].validator_type, "isFloat");
}

}  // namespace
}  // namespace vorel::metadata
