#include "build/rule_notes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/model_build.hpp>

#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

DefinitionSet published_set(std::string_view text) {
  DefinitionSet set;
  for (const auto& definition : testing::definitions(text)) set.emplace(*definition.find("ID")->if_string(), definition);
  return set;
}

catalog::ServiceCatalog catalog_with_bindings() {
  auto set = catalog::EntitySet::make(ir::SharedText(std::string_view("S")), ir::SharedText(std::string_view("db")));
  for (const std::uint8_t kind : {catalog::binding_kind::custom_action, catalog::binding_kind::remove,
                                  catalog::binding_kind::fetch}) {
    set.bindings.push_back({.kind = kind, .operation_id = ir::SharedText(std::string_view("approve")), .gate = 1});
  }
  return catalog::ServiceCatalog().with_set(std::move(set));
}

std::vector<int> gates(const catalog::ServiceCatalog& catalog) {
  std::vector<int> result;
  for (const auto& binding : catalog.sets()[0].bindings) result.push_back(binding.gate);
  return result;
}

TEST(DispatchDefinitionRuleNotes, FieldConditionsBecomeUnenforceableOnlyWithAField) {
  const DefinitionSet published = published_set(R"([{"ID": "S"}])");
  catalog::ServiceCatalog catalog = catalog_with_bindings();
  std::vector<UnenforceableCondition> conditions;
  dispatch_definition_rule_notes({{"S", "editWhen", "r1", "price"}, {"S", "visibleWhen", "r2", std::nullopt},
                                  {"S", "requiredWhen", "r3", "price"}},
                                 published, catalog, conditions);
  EXPECT_EQ(conditions,
            (std::vector<UnenforceableCondition>{{.data_source = "S", .subject = "editWhen", .reason = "r1", .field = "price"}}));
}

struct BindingNote {
  std::string_view binding;
  std::string_view path;
  std::vector<int> gates;
  std::optional<std::string_view> condition_subject;
};

const BindingNote binding_notes[] = {
    {R"({"operationId": "approve", "operationType": "custom"})", "operationBindings[0].requiresWhen", {0, 1, 1}, {}},
    {R"({"operationId": "approve", "operationType": "delete"})", "operationBindings[+0].requiresWhen", {1, 0, 1}, {}},
    {R"({"operationId": "approve"})", "operationBindings[0].requiresWhen", {1, 1, 0}, {}},
    {R"({"operationId": "approve", "operationType": "other"})", "operationBindings[0].requiresWhen", {1, 1, 1}, {}},
    {R"({"operationType": "update"})", "operationBindings[0].requiresWhen", {1, 1, 1}, "update"},
    {R"({"operationType": "delete"})", "operationBindings[0].requiresWhen", {1, 1, 1}, {}},
    {R"({"operationType": "update"})", "operationBindings[-1].requiresWhen", {1, 1, 1}, {}},
    {R"({"operationType": "update"})", "operationBindings[x].requiresWhen", {1, 1, 1}, {}},
    {R"({"operationType": "update"})", "operationBindings[].requiresWhen", {1, 1, 1}, {}},
    {R"({"operationType": "update"})", "operationBindings[1].requiresWhen", {1, 1, 1}, {}},
};

TEST(DispatchDefinitionRuleNotes, BindingNotesClearTheNamedGateOrRefuseAnUnnamedBinding) {
  for (const auto& [binding, path, expected_gates, subject] : binding_notes) {
    SCOPED_TRACE(std::string(binding) + " " + std::string(path));
    const DefinitionSet published =
        published_set(fmt::format(R"([{{"ID": "S", "operationBindings": [{}]}}])", binding));
    catalog::ServiceCatalog catalog = catalog_with_bindings();
    std::vector<UnenforceableCondition> conditions;
    dispatch_definition_rule_notes({{"S", std::string(path), "why", std::nullopt}}, published, catalog, conditions);
    EXPECT_EQ(gates(catalog), expected_gates);
    if (subject) {
      ASSERT_EQ(conditions.size(), 1u);
      EXPECT_EQ(conditions[0].subject, *subject);
      EXPECT_EQ(conditions[0].reason, "why");
    } else {
      EXPECT_TRUE(conditions.empty());
    }
  }
}

TEST(UnenforceableValidators, TakesTheValidatorTypeByIndexSortsAndDropsRepeats) {
  const DefinitionSet published = published_set(R"([{"ID": "S", "fields": [
    {"name": "email", "validators": [{"type": "isUnique"}, {"type": "regexp"}]},
    {"validators": [{"type": "custom"}]}]}])");
  const std::vector<DefinitionRuleNote> notes = {
      {"S", "validators[1]", "no regexp", "email"},
      {"S", "validators[5].applyWhen", "late", "email"},
      {"S", "validators[x]", "bad", "email"},
      {"S", "validators[-1]", "bad", "email"},
      {"S", "validators[0]", "unnamed", std::nullopt},
      {"S", "validators[1]", "no regexp", "email"},
      {"S", "editWhen", "not a validator", "email"},
  };
  const auto validators = unenforceable_validators(notes, published);
  const std::vector<UnenforceableValidator> expected = {
      {"S", "", "custom", "validators[0]: unnamed"},
      {"S", "email", "(unknown)", "validators[5].applyWhen: late"},
      {"S", "email", "(unknown)", "validators[x]: bad"},
      {"S", "email", "(unknown)", "validators[-1]: bad"},
      {"S", "email", "regexp", "validators[1]: no regexp"},
  };
  EXPECT_EQ(validators, expected);
}

TEST(NotesWithoutRuleLanguage, NotesFieldConditionsAndValidatorsAndRefusesBindingGates) {
  const DefinitionSet published = published_set(R"([{"ID": "S", "visibleWhen": "x",
    "fields": [{"name": "price", "editWhen": "a", "validators": [{"type": "isFloat"}]}, {"name": "plain"},
               {"name": "state", "requiredWhen": "d", "valueMap": ["open", "closed"]}],
    "operationBindings": [{"operationType": "update", "requiresWhen": "b"}, {"operationId": "go", "requiresWhen": "c"},
                          {"operationType": "add"}]}])");
  std::vector<UnenforceableCondition> conditions;
  DiagnosticList diagnostics;
  const auto notes = notes_without_rule_language(published, conditions, diagnostics);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].attribute_path, "editWhen");
  EXPECT_EQ(notes[1].attribute_path, "validators[0]");
  EXPECT_EQ(notes[1].field, "price");
  EXPECT_EQ(notes[2].attribute_path, "requiredWhen");
  // What does not refuse the service is still reported, on its field.
  const std::string reason = "the rule language is not available yet in this server";
  EXPECT_EQ(diagnostics,
            (DiagnosticList{{.data_source = "S",
                             .message = "the `requiredWhen` condition is not enforced: " + reason,
                             .field = "state",
                             .kind = ModelDiagnosticKind::not_enforced},
                            {.data_source = "S",
                             .message = "the `valueMap` is not enforced: " + reason,
                             .field = "state",
                             .kind = ModelDiagnosticKind::not_enforced}}));
  ASSERT_EQ(conditions.size(), 2u);
  EXPECT_EQ(conditions[0].subject, "update");
  EXPECT_EQ(conditions[0].operation_id, std::nullopt);
  EXPECT_EQ(conditions[1].subject, "fetch");
  EXPECT_EQ(conditions[1].operation_id, "go");
  EXPECT_EQ(conditions[1].reason, "the rule language is not available yet in this server");
}

}  // namespace
}  // namespace vorel::metadata
