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
  EXPECT_EQ(text_of(set, "A"), R"({"ID":"A","a":1,"b":2,"fields":[],"inheritsFrom":"B"})");
  EXPECT_EQ(text_of(set, "B"), R"({"ID":"B","a":1,"b":2,"fields":[],"inheritsFrom":"A"})");
  EXPECT_EQ(text_of(set, "S"), R"({"ID":"S","inheritsFrom":"S","s":3})");
  EXPECT_EQ(set.missing_parents, (std::set<std::string>{"Base"}));
}

TEST(BuildDefinitionSet, AMergedDefinitionAlwaysHasFieldsAndItsKeyAsId) {
  const auto list = definitions(R"([
    {"ID": "Base", "id": "stale", "table": "base"},
    {"id": "Bare", "inheritsFrom": "Base"},
    {"id": "Plain", "title": "plain"},
    {"ID": "Listed", "fields": [{"name": "a", "type": "text"}]},
    {"id": "Copied", "inheritsFrom": "Listed"}
  ])");
  const BuiltDefinitionSet set = build_definition_set(list);
  // Neither side has fields: the merged definition still has an empty list; the parent's stale
  // `id` and the child's own `id` give way to the key.
  EXPECT_EQ(text_of(set, "Bare"), R"({"ID":"Bare","fields":[],"inheritsFrom":"Base","table":"base"})");
  EXPECT_EQ(text_of(set, "Copied"), R"({"ID":"Copied","fields":[{"name":"a","type":"text"}],"inheritsFrom":"Listed"})");
  // Definitions that merge with no parent keep the keys they were written with.
  EXPECT_EQ(text_of(set, "Plain"), R"({"id":"Plain","title":"plain"})");
  EXPECT_EQ(text_of(set, "Base"), R"({"ID":"Base","id":"stale","table":"base"})");
}

TEST(BuildDefinitionSet, ChildFieldsRefineByNameInPlaceAndOthersAreAppended) {
  const auto list = definitions(R"([
    {"ID": "Parent", "fields": [{"name": "amount", "type": "decimal", "title": "Amount"}, {"name": "note"}]},
    {"ID": "Child", "inheritsFrom": "Parent", "fields": [
      {"name": "extra", "type": "text"}, {"title": "no name"}, "loose", {"name": "amount", "title": "Total"},
      {"name": "extra", "required": true}, {"name": "amount", "hidden": true}]}
  ])");
  const BuiltDefinitionSet set = build_definition_set(list);
  EXPECT_EQ(text_of(set, "Child"),
            R"({"ID":"Child","fields":[{"hidden":true,"name":"amount","title":"Total","type":"decimal"},)"
            R"({"name":"note"},{"name":"extra","required":true,"type":"text"},{"title":"no name"},"loose"],)"
            R"("inheritsFrom":"Parent"})");
}

TEST(NormalisedDefinition, DropsTheConstructorAndMovesIdToIdOverAnyId) {
  EXPECT_EQ(platform::to_json_text(normalised_definition(
                definition(R"({"constructor": "DataSource", "id": "x", "ID": "y", "title": "t"})"))),
            R"({"ID":"x","title":"t"})");
  EXPECT_EQ(platform::to_json_text(normalised_definition(definition("[1]"))), "{}");
}

}  // namespace
}  // namespace vorel::metadata
