#include <vorel/metadata/model_build.hpp>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <vorel/metadata/standard_hooks.hpp>

#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

// Each definition is there to make the whole build, with the builders this library has, raise
// one kind of diagnostic.
constexpr std::string_view every_kind = R"([
  {"ID": "Bad-Id", "fields": [{"name": "id", "type": "long", "primaryKey": true}]},
  {"ID": "Keyless", "fields": [{"name": "at", "type": "datetime"}]},
  {"ID": "Customers", "fields": [{"name": "code", "type": "text", "primaryKey": true}]},
  {"ID": "Dangling", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                                {"name": "ghostId", "type": "long", "foreignKey": "Customers.nope"}]},
  {"ID": "Mismatch", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                                {"name": "customerId", "type": "integer", "foreignKey": "Customers.code"}]},
  {"ID": "Hidden", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                              {"name": "secret", "canView": false}]},
  {"ID": "Child", "inheritsFrom": "Missing", "fields": [{"name": "id", "type": "long", "primaryKey": true}]},
  {"ID": "Unreadable", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                                  {"name": "code", "type": "text", "encoding": "decimal"}]},
  {"ID": "Branch", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                              {"name": "treeId", "type": "long", "foreignKey": "Tree.id", "encoding": {"padded": 3}}]},
  {"ID": "Unnamed", "fields": [{"name": "id", "type": "long", "primaryKey": true}, {"type": "text"}]},
  {"ID": "Twice", "fields": [{"name": "id", "type": "long", "primaryKey": true}, {"name": "id", "type": "text"}]},
  {"ID": "Patterned", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                                 {"name": "code", "type": "text",
                                  "validators": [{"type": "regexp", "expression": "(?<=a)b"}]}]},
  {"ID": "Tree", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                            {"name": "parentId", "type": "long", "foreignKey": "Tree.id", "rootValue": "top"}]},
  {"ID": "Everything", "serverType": "union", "unionOf": "Ghost"},
  {"ID": "Owned", "ownerIdField": "owner", "guestUserId": "guest", "fields": [{"name": "id", "type": "long", "primaryKey": true},
                                                     {"name": "owner", "type": "text"}]},
  {"ID": "Counted", "countThreshold": 10, "fields": [{"name": "id", "type": "long", "primaryKey": true}]},
  {"ID": "Related", "fields": [{"name": "id", "type": "long", "primaryKey": true}],
   "operationBindings": [{"operationType": "fetch", "criteria": {"fieldName": "customer.code", "value": "x"}}]},
  {"ID": "Pairs", "linkTable": true, "fields": [{"name": "a", "type": "long", "primaryKey": true,
                                                 "foreignKey": "Child.id"}]}
])";

TEST(BuildModelPipeline, AFixtureRaisesEveryDiagnosticKind) {
  CatalogJoinFacts facts;
  facts.default_database = ir::SharedText(std::string_view("main"));
  ServiceSettings settings;
  settings.namespace_name = "NS";
  const auto definitions = testing::definitions(every_kind);
  const ServiceModel model =
      build_model_pipeline(definitions, settings, std::nullopt, standard_model_build_hooks(std::move(facts)));
  using Kind = ModelDiagnosticKind;
  const std::map<Kind, std::set<std::string>> expected = {
      {Kind::invalid_identifier, {"Bad-Id"}},
      {Kind::no_key, {"Everything", "Keyless"}},
      {Kind::dangling_foreign_key, {"Dangling"}},
      {Kind::foreign_key_type_mismatch, {"Mismatch"}},
      {Kind::hidden_field, {"Hidden"}},
      {Kind::unresolved_parent, {"Missing"}},
      {Kind::not_readable, {"Branch", "Unreadable"}},
      {Kind::unnamed_field, {"Unnamed"}},
      {Kind::duplicate_name, {"Twice"}},
      {Kind::pattern_rejected, {"Patterned"}},
      {Kind::hierarchy_root_value, {"Tree"}},
      {Kind::union_source, {"Everything"}},
      {Kind::security, {"Owned"}},
      {Kind::not_enforced, {"Counted"}},
      {Kind::navigation_key, {"Branch"}},
      {Kind::binding_relation_path, {"Related"}},
      {Kind::link_table, {"Pairs"}},
  };
  std::map<Kind, std::set<std::string>> found;
  for (const ModelDiagnostic& diagnostic : model.diagnostics) found[diagnostic.kind].insert(diagnostic.data_source);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(expected.size(), model_diagnostic_kind_count);
  EXPECT_TRUE(std::is_sorted(model.diagnostics.begin(), model.diagnostics.end(), diagnostic_less));
}

}  // namespace
}  // namespace vorel::metadata
