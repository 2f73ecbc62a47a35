#include "build/field_type_table.hpp"

#include <gtest/gtest.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/field_lookups.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

#include "build/definition_stages.hpp"
#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

struct Staged {
  ServiceSettings settings;
  BuildContext context{settings};
};

void load(Staged& staged, std::string_view text) {
  const auto list = testing::definitions(text);
  DefinitionIntake intake = intake_definitions(list, ModelBuildHooks{});
  staged.context.merged_definitions = std::move(intake.merged);
  staged.context.published_definitions = std::move(intake.published);
  fill_field_type_table(staged.context);
}

std::string type_of(const Staged& staged, std::string_view source, std::string_view field) {
  const std::string* type = find_field_type(staged.context.field_types, source, field);
  return type != nullptr ? *type : "(none)";
}

TEST(FillFieldTypeTable, OwnTypesWithTheEdmTypeOverridesThatCount) {
  Staged staged;
  load(staged, R"([{"ID": "T", "fields": [
    {"name": "guid", "type": "integer", "edmType": "Edm.Guid"},
    {"name": "plain", "type": "integer", "edmType": "Edm.String"},
    {"name": "bare", "edmType": "Guid"},
    {"name": "lower", "edmType": "edm.Guid"},
    {"name": "untyped"},
    {"title": "no name"}, 5]}])");
  EXPECT_EQ(type_of(staged, "T", "guid"), "Edm.Guid");
  EXPECT_EQ(type_of(staged, "T", "plain"), "Edm.Int32");
  EXPECT_EQ(type_of(staged, "T", "bare"), "Edm.Guid");
  EXPECT_EQ(type_of(staged, "T", "lower"), "Edm.String");
  EXPECT_EQ(type_of(staged, "T", "untyped"), "Edm.String");
  EXPECT_EQ(staged.context.field_types.size(), 5u);
}

TEST(FillFieldTypeTable, IncludedFieldsTakeTheirTargetOrSummaryType) {
  Staged staged;
  load(staged, R"([
    {"ID": "Lines", "fields": [{"name": "amount", "type": "decimal"}, {"name": "label", "type": "text"}]},
    {"ID": "Orders", "fields": [
      {"name": "plain", "includeFrom": "Lines.amount"},
      {"name": "avg", "includeFrom": "Lines.amount", "includeSummaryFunction": "AVG"},
      {"name": "distinct", "includeFrom": "Lines.amount", "includeSummaryFunction": "count_distinct"},
      {"name": "joined", "includeFrom": "Lines.amount", "includeSummaryFunction": "concat"},
      {"name": "counted", "type": "text", "includeFrom": "Lines.label", "includeSummaryFunction": "count"},
      {"name": "operated", "type": "text", "includeFrom": "Lines.label", "includeSummaryFunction": "count",
       "valueOperation": "x"},
      {"name": "owntyped", "type": "integer", "includeFrom": "Lines.amount"},
      {"name": "nowhere", "includeFrom": "Missing.amount"},
      {"name": "three", "includeFrom": "x.Lines.amount"}
    ]}])");
  EXPECT_EQ(type_of(staged, "Orders", "plain"), "Edm.Decimal");
  EXPECT_EQ(type_of(staged, "Orders", "avg"), "Edm.Decimal");
  EXPECT_EQ(type_of(staged, "Orders", "distinct"), "Edm.Decimal");
  EXPECT_EQ(type_of(staged, "Orders", "joined"), "Edm.String");
  EXPECT_EQ(type_of(staged, "Orders", "counted"), "Edm.Int64");
  EXPECT_EQ(type_of(staged, "Orders", "operated"), "Edm.String");
  EXPECT_EQ(type_of(staged, "Orders", "owntyped"), "Edm.Int32");
  EXPECT_EQ(type_of(staged, "Orders", "nowhere"), "Edm.String");
  EXPECT_EQ(type_of(staged, "Orders", "three"), "Edm.Decimal");
}

TEST(FillFieldTypeTable, WidensInt32ForeignKeysToInt64KeysAndCollectsKeyedSources) {
  Staged staged;
  load(staged, R"([
    {"ID": "Customers", "fields": [{"name": "id", "type": "long", "primaryKey": "TRUE"}]},
    {"ID": "Hidden", "fields": [{"name": "id", "type": "integer", "primaryKey": true, "canView": false}]},
    {"ID": "Orders", "fields": [
      {"name": "customerId", "type": "integer", "foreignKey": "Customers.id"},
      {"name": "ghostId", "type": "integer", "foreignKey": "Ghosts.id"},
      {"name": "parentId", "type": "integer", "foreignKey": "bigId"},
      {"name": "bigId", "type": "long", "primaryKey": "yes"}]}])");
  EXPECT_EQ(type_of(staged, "Orders", "customerId"), "Edm.Int64");
  EXPECT_EQ(type_of(staged, "Orders", "ghostId"), "Edm.Int32");
  EXPECT_EQ(type_of(staged, "Orders", "parentId"), "Edm.Int64");
  EXPECT_EQ(staged.context.keyed_sources, (std::set<std::string>{"Customers", "Hidden"}));
}

TEST(FieldTextSetting, FallsBackToTheInheritedFieldWhenTheOwnValueIsNotText) {
  const DefinitionSet merged = {
      {"Base", testing::definition(R"({"ID": "Base", "fields": [{"name": "total", "includeFrom": "L.a"}]})")},
      {"Child", testing::definition(R"({"ID": "Child", "inheritsFrom": "Base", "fields": [{"name": "x"}]})")},
  };
  const auto field = testing::definition(R"({"name": "total", "includeFrom": 5})");
  EXPECT_EQ(field_text_setting(merged, "Child", field, "includeFrom"), "L.a");
  EXPECT_EQ(field_text_setting(merged, "Child", field, "includeSummaryFunction"), std::nullopt);
  EXPECT_EQ(field_text_setting(merged, "Child", testing::definition(R"({"includeFrom": 5})"), "includeFrom"),
            std::nullopt);
}

// The settings worked out once for a whole set give, query after query and in any order, what
// walking the chain for each field gives: along chains, past missing parents and round cycles.
TEST(InheritedFieldSettings, AgreeWithTheWalkForEveryFieldAndKey) {
  const DefinitionSet merged = {
      {"A", testing::definition(R"({"ID": "A", "fields": [{"name": "f", "includeFrom": "X.a"}, {"name": "g"}]})")},
      {"B", testing::definition(R"({"ID": "B", "inheritsFrom": "A", "fields": [{"name": "f"}, {"name": "g",
        "valueOperation": "sum"}]})")},
      {"C", testing::definition(R"({"ID": "C", "inheritsFrom": "B", "fields": [{"name": "f", "includeFrom": "Y.c"}]})")},
      {"D", testing::definition(R"({"ID": "D", "inheritsFrom": "C", "fields": []})")},
      {"Orphan", testing::definition(R"({"ID": "Orphan", "inheritsFrom": "Gone", "fields": [{"name": "f"}]})")},
      {"P", testing::definition(R"({"ID": "P", "inheritsFrom": "Q", "fields": [{"name": "f"}]})")},
      {"Q", testing::definition(R"({"ID": "Q", "inheritsFrom": "P", "fields": [{"name": "f", "includeFrom": "Q.q"},
        {"name": "g", "valueOperation": "max"}]})")},
      {"Self", testing::definition(R"({"ID": "Self", "inheritsFrom": "Self", "fields": [{"name": "g"}]})")},
  };
  const platform::Json fields[] = {testing::definition(R"({"name": "f"})"), testing::definition(R"({"name": "g"})"),
                                   testing::definition(R"({"name": "f", "includeFrom": "Own.o"})"),
                                   testing::definition(R"({"name": "h"})"), testing::definition(R"({"includeFrom": 1})")};
  const std::string_view ids[] = {"D", "A", "C", "B", "Orphan", "Q", "P", "Self", "Gone"};
  const std::string_view keys[] = {"includeFrom", "valueOperation", "includeSummaryFunction"};
  InheritedFieldSettings settings(merged);
  for (int round = 0; round < 2; ++round) {  // the second round answers from what the first kept
    for (const std::string_view id : ids) {
      for (const platform::Json& field : fields) {
        for (const std::string_view key : keys) {
          SCOPED_TRACE(std::string(id) + " " + platform::to_json_text(field) + " " + std::string(key));
          EXPECT_EQ(settings.find(id, field, key), field_text_setting(merged, id, field, key));
        }
      }
    }
  }
  EXPECT_EQ(settings.find("D", fields[0], "includeFrom"), "Y.c");
  EXPECT_EQ(settings.find("D", fields[1], "valueOperation"), "sum");
  EXPECT_EQ(settings.find("P", fields[1], "valueOperation"), "max");
}

TEST(KeyFieldNames, TakesTrueInAnyCaseAndSkipsUnnamedFields) {
  const auto definition = testing::definition(R"({"fields": [
    {"name": "a", "primaryKey": "TRUE"}, {"name": "b", "primaryKey": true}, {"name": "c", "primaryKey": "yes"},
    {"primaryKey": true}, {"name": 3, "primaryKey": true}]})");
  EXPECT_EQ(key_field_names(definition), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vorel::metadata
