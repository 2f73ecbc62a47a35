#include <vorel/metadata/definition_intake.hpp>

#include <gtest/gtest.h>

#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

using testing::definition;
using testing::definitions;

std::string text_of(const BuiltDefinitionSet& set, const std::string& id) {
  return platform::to_json_text(set.definitions.at(id));
}

TEST(BuildDefinitionSet, KeysByIdTheLaterDuplicateWinsAndUnkeyedOnesAreLeftOut) {
  const auto list = definitions(R"([
    {"ID": "A", "title": "first"}, {"id": "B"}, {"ID": 42}, [1], "text",
    {"ID": "A", "title": "second"}, {"ID": 7, "id": "C"}
  ])");
  const BuiltDefinitionSet set = build_definition_set(list);
  ASSERT_EQ(set.definitions.size(), 2u);
  EXPECT_EQ(text_of(set, "A"), R"({"ID":"A","title":"second"})");
  EXPECT_TRUE(set.definitions.contains("B"));
  EXPECT_TRUE(set.missing_parents.empty());
}

TEST(BuildDefinitionSet, MergesTheParentChainFieldByField) {
  const auto list = definitions(R"([
    {"ID": "Child", "inheritsFrom": "Parent", "title": "child",
     "fields": [{"name": "b", "title": "B2"}, {"name": "c"}]},
    {"ID": "Parent", "inheritsFrom": "Root", "table": "parents",
     "fields": [{"name": "a"}, {"name": "b", "type": "integer", "title": "B"}]},
    {"ID": "Root", "title": "root", "tableSpace": "main", "fields": [{"name": "r"}]}
  ])");
  const BuiltDefinitionSet set = build_definition_set(list);
  EXPECT_EQ(text_of(set, "Child"),
            R"({"ID":"Child","fields":[{"name":"r"},{"name":"a"},{"name":"b","title":"B2","type":"integer"},)"
            R"({"name":"c"}],"inheritsFrom":"Parent","table":"parents","tableSpace":"main","title":"child"})");
}

TEST(BuildDefinitionSet, CyclesSelfReferencesAndMissingParentsStayUnmerged) {
  const auto list = definitions(R"([
    {"ID": "A", "inheritsFrom": "B", "a": 1}, {"ID": "B", "inheritsFrom": "A", "b": 2},
    {"ID": "S", "inheritsFrom": "S", "s": 3}, {"ID": "N", "inheritsFrom": 5},
    {"ID": "M1", "inheritsFrom": "Base"}, {"ID": "M2", "inheritsFrom": "Base"}
  ])");
  const BuiltDefinitionSet set = build_definition_set(list);
  EXPECT_EQ(text_of(set, "A"), R"({"ID":"A","a":1,"b":2,"inheritsFrom":"B"})");
  EXPECT_EQ(text_of(set, "B"), R"({"ID":"B","a":1,"b":2,"inheritsFrom":"A"})");
  EXPECT_EQ(text_of(set, "S"), R"({"ID":"S","inheritsFrom":"S","s":3})");
  EXPECT_EQ(set.missing_parents, (std::set<std::string>{"Base"}));
}

TEST(NormalisedDefinition, DropsTheConstructorAndMovesIdToIdOverAnyId) {
  EXPECT_EQ(platform::to_json_text(normalised_definition(
                definition(R"({"constructor": "DataSource", "id": "x", "ID": "y", "title": "t"})"))),
            R"({"ID":"x","title":"t"})");
  EXPECT_EQ(platform::to_json_text(normalised_definition(definition("[1]"))), "{}");
}

}  // namespace
}  // namespace vorel::metadata
