#include <vorel/metadata/navigation_needs.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <vorel/metadata/entity_type_builder.hpp>
#include <vorel/metadata/standard_hooks.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

std::vector<Json> definitions(std::string_view text) {
  auto parsed = platform::parse_json(text);
  EXPECT_TRUE(parsed.has_value());
  platform::sort_members_by_name_recursive(*parsed);
  return *parsed->if_array();
}

// Orders.customer_id (Int32) refers to Customers.code (text): the navigation is dropped unless
// named. A validator on Orders.note stands in for a rule that needs the navigation: this
// builder leaves it unenforced while the navigation is missing.
const std::vector<Json> service = definitions(R"([
  {"ID": "Customers", "fields": [{"name": "code", "type": "text", "primaryKey": true}]},
  {"ID": "Orders", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                              {"name": "customer_id", "type": "int", "foreignKey": "Customers.code"},
                              {"name": "note"}]}])");

ModelBuildHooks hooks_where_note_needs_the_navigation(int& builds) {
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  hooks.build_entity_type = [&builds](std::string_view id, const Json& published, BuildContext& context) {
    if (id == "Orders") ++builds;
    EntityTypeResult result = build_entity_type(id, published, context);
    const bool named = context.focus && context.focus->first == "Orders" && context.focus->second == "customer_id";
    if (id == "Orders" && !named) {
      context.unenforced_validators.push_back({"Orders", "note", "matchesField", "needs the customer"});
      context.unenforced_validators.push_back({"Orders", "id", "custom", "runs code the server does not have"});
    }
    if (id == "Orders" && named) {
      context.unenforced_validators.push_back({"Orders", "id", "custom", "another reason, same validator"});
    }
    return result;
  };
  return hooks;
}

TEST(FindRulesNeedingNavigation, ListsWhatOnlyTheRebuildEnforces) {
  int builds = 0;
  const ModelBuildHooks hooks = hooks_where_note_needs_the_navigation(builds);
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  const ServiceModel first = build_model_pipeline(service, settings, std::nullopt, hooks);
  ASSERT_EQ(first.dropped_navigations.size(), 1u);
  const auto conflicts = find_rules_needing_navigation(service, settings, hooks, first);
  EXPECT_EQ(builds, 2);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].data_source, "Orders");
  EXPECT_EQ(conflicts[0].navigation, "customer");
  EXPECT_EQ(conflicts[0].target, "Customers");
  ASSERT_EQ(conflicts[0].rules.size(), 1u);  // the custom validator is listed by both builds
  EXPECT_EQ(conflicts[0].rules[0].first, "Orders");
  EXPECT_EQ(conflicts[0].rules[0].second, "validator `matchesField` of `note`");
  EXPECT_EQ(conflicts[0].rules[0].third, "needs the customer");
}

TEST(FindRulesNeedingNavigation, RebuildsNothingWhenNothingIsUnenforced) {
  int builds = 0;
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  hooks.build_entity_type = [&builds](std::string_view id, const Json& published, BuildContext& context) {
    ++builds;
    return build_entity_type(id, published, context);
  };
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  const ServiceModel first = build_model_pipeline(service, settings, std::nullopt, hooks);
  ASSERT_EQ(first.dropped_navigations.size(), 1u);
  builds = 0;
  EXPECT_TRUE(find_rules_needing_navigation(service, settings, hooks, first).empty());
  EXPECT_EQ(builds, 0);
}

TEST(FindRulesNeedingNavigation, DescribesConditionsWithAndWithoutAField) {
  ServiceModel first;
  first.dropped_navigations.push_back({"Orders", "customer", "Customers", "types", "customer_id", "code"});
  first.unenforceable_conditions.push_back({"Orders", "fetch", "needs the customer", std::nullopt});
  first.unenforceable_conditions.push_back({"Orders", "view", "needs it too", "note"});
  ModelBuildHooks hooks = standard_model_build_hooks(CatalogJoinFacts{});
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  const auto conflicts = find_rules_needing_navigation(service, settings, hooks, first);
  ASSERT_EQ(conflicts.size(), 1u);
  ASSERT_EQ(conflicts[0].rules.size(), 2u);
  EXPECT_EQ(conflicts[0].rules[0].second, "the `fetch` operation binding's gate");
  EXPECT_EQ(conflicts[0].rules[1].second, "the `view` condition of field `note`");
}

}  // namespace
}  // namespace vorel::metadata
