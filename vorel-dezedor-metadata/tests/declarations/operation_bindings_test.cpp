#include <vorel/metadata/operation_bindings.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using testing::parse_sorted;

using catalog::EdmKind;
using catalog::EdmType;
using platform::Json;

const std::vector<BindingProperty> properties = {
    {"id", EdmType::of(EdmKind::int64)},         {"region", EdmType::of(EdmKind::string)},
    {"year", EdmType::of(EdmKind::int32)},       {"amount", EdmType::decimal(std::nullopt, std::nullopt)},
    {"amount_sum", EdmType::of(EdmKind::int32)}, {"photo", EdmType::of(EdmKind::binary)},
    {"lines", std::nullopt},
};

const std::vector<std::string> no_context;

std::vector<ModelOperation> read(std::string_view definition, bool plain = true) {
  CriteriaContext context{.context_names = no_context,
                          .binding_access_is_plain = [plain](const Json&) { return plain; }};
  return read_operation_bindings(parse_sorted(definition), properties, context);
}

std::string texts(const std::vector<ir::SharedText>& list) {
  std::string joined;
  for (const auto& text : list) joined += (joined.empty() ? "" : ",") + std::string(text.view());
  return joined;
}

TEST(ReadOperationBindings, NamesKindsAndDuplicates) {
  const auto operations = read(R"({"operationBindings": [
      {"operationId": "a"},
      {"operationId": "b", "operationType": 5},
      {"operationId": "c", "operationType": "delete"},
      {"operationId": "d", "operationType": "Delete"},
      {"operationId": "e", "operationType": "listFiles"},
      {"operationId": "f", "operationType": "custom"},
      {"operationId": "a", "operationType": "fetch"},
      {"operationId": "a", "operationType": "update"},
      {"operationId": "", "operationType": "add"},
      {"operationType": "add"},
      {},
      "g",
      {"operationId": "h", "operationType": "purge"}],
    "operations": [{"name": "declared"}]})");
  std::vector<std::string> seen;
  for (const auto& operation : operations) {
    seen.push_back(std::string(operation.name.view()) + ":" + std::string(operation_type_name(operation.kind.type)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a:fetch", "b:fetch", "c:remove", "f:custom", "a:update", "declared:custom"}));
  EXPECT_TRUE(operations[3].kind.action);
}

TEST(ReadOperationBindings, RecordsWhatTheEngineCanServe) {
  struct Case {
    std::string_view binding;
    bool engine_served;
    bool plain_access;
    std::string_view unhandled;  // "-" for none
    std::string_view statement_keys;
  };
  const Case cases[] = {
      {R"({"operationId": "a", "criteria": {"fieldName": "id", "value": 1}})", true, true, "-", ""},
      {R"({"operationId": "a", "customSQL": null, "whereClause": "x"})", true, true, "-", "whereClause"},
      {R"({"operationId": "a", "zeta": 1, "beta": 2, "criteria": {"fieldName": "id", "value": 1}})", false, false, "beta", ""},
      {R"({"operationId": "a", "beta": null})", false, false, "-", ""},
      {R"({"operationId": "a", "groupBy": "region", "summaryFunctions": {"amount": "sum"}})", true, true, "groupBy", ""},
      {R"({"operationId": "a", "summaryFunctions": {"amount": "sum"}})", true, true, "summaryFunctions", ""},
      {R"({"operationId": "a", "criteria": {"fieldName": "nope", "value": 1}})", false, false, "-", ""},
      {R"({"operationId": "a", "requiredCriterion": "x", "customSQL": "select 1"})", true, true, "-", "customSQL,requiredCriterion"},
  };
  for (const auto& [binding, engine_served, plain_access, unhandled, keys] : cases) {
    SCOPED_TRACE(binding);
    const auto operations = read(std::string(R"({"operationBindings": [)") + std::string(binding) + "]}");
    ASSERT_EQ(operations.size(), 1u);
    const ModelOperation& operation = operations[0];
    EXPECT_EQ(operation.engine_served, engine_served);
    EXPECT_EQ(operation.plain_access, plain_access);
    EXPECT_EQ(operation.unhandled_attribute ? std::string(operation.unhandled_attribute->view()) : "-", unhandled);
    EXPECT_EQ(texts(operation.statement_keys), keys);
    EXPECT_FALSE(operation.signature.has_value());
  }
  // An access check that finds the binding not plain keeps it engine-served but not plain.
  const auto guarded = read(R"({"operationBindings": [{"operationId": "a"}]})", false);
  EXPECT_TRUE(guarded[0].engine_served);
  EXPECT_FALSE(guarded[0].plain_access);
}

TEST(ReadOperationBindings, FetchBindingsKeepOutputsCriteriaFieldsAndSummaries) {
  const auto operations = read(R"({"operationBindings": [
      {"operationId": "q", "outputs": "id, region nope,,year", "customCriteriaFields": ["region", 5, "nope,year"],
       "customFields": "amount", "criteria": {"fieldName": "region", "value": "EU"}},
      {"operationId": "u", "operationType": "update", "outputs": "id", "customFields": "id",
       "values": [{"fieldName": "year", "value": 2024}]}]})");
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(texts(operations[0].outputs), "id,region,year");
  EXPECT_EQ(texts(operations[0].criteria_fields), "region,year");
  EXPECT_EQ(operations[0].condition, "region eq 'EU'");
  EXPECT_TRUE(operations[1].outputs.empty());
  EXPECT_TRUE(operations[1].criteria_fields.empty());
  ASSERT_EQ(operations[1].fixed_values.size(), 1u);
  EXPECT_EQ(operations[1].fixed_values[0].second, ir::Value::int64(2024));
}

TEST(ReadOperationBindings, BuildsTheApplyTextOfGroupingAndSummaries) {
  struct Case {
    std::string_view definition;
    std::string_view expected;  // "-" for none
  };
  const Case cases[] = {
      {R"({"operationBindings": [{"operationId": "s", "groupBy": "region, year", "summaryFunctions": {"amount": "Sum", "id": "count"}}]})",
       "groupby((region,year),aggregate(amount with sum as amount_sum_,id with VorelData.count as id_count))"},
      {R"({"operationBindings": [{"operationId": "s", "groupBy": ["region", "region", "amount", "photo"], "summaryFunctions": {"amount": "avg"}}]})",
       "groupby((region),aggregate(amount with average as amount_avg))"},
      {R"({"operationBindings": [{"operationId": "s", "summaryFunctions": {"region": "sum", "photo": "max", "year": "first_", "lines": "count"}}]})",
       "aggregate(year with min as year_min)"},
      {R"({"operationBindings": [{"operationId": "s", "summaryFunctions": {"region": "sum"}}]})", "-"},
      {R"({"allowClientRequestedSummaries": false, "operationBindings": [{"operationId": "s", "groupBy": "region"}]})", "-"},
      {R"({"allowClientRequestedSummaries": false, "operationBindings": [{"operationId": "s", "groupBy": "region", "allowClientRequestedSummaries": "TRUE"}]})",
       "groupby((region))"},
      {R"({"operationBindings": [{"operationId": "s", "groupBy": "region", "allowClientRequestedSummaries": null}]})", "-"},
      {R"({"operationBindings": [{"operationId": "s", "operationType": "update", "groupBy": "region"}]})", "-"},
  };
  for (const auto& [definition, expected] : cases) {
    SCOPED_TRACE(definition);
    const auto operations = read(definition);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].apply_text.value_or("-"), expected);
  }
}

TEST(ReadOperationBindings, WithoutBindingsReturnsTheDeclaredOperations) {
  const auto operations = read(R"({"operations": [{"name": "approve"}, {"name": "reject"}]})");
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[1].name, std::string_view("reject"));
  EXPECT_TRUE(operations[1].signature.has_value());
}

TEST(BindingRelationPaths, FindsFieldNamesThroughRelationsDepthFirst) {
  std::vector<std::string> paths;
  binding_relation_paths(parse_sorted(R"({"operator": "and", "criteria": [
      {"fieldName": "customer.name", "value": 1},
      {"fieldName": "$session.user"},
      {"operator": "or", "criteria": [{"fieldName": "a.b.c"}, {"fieldName": "plain"}]},
      {"fieldName": "customer.name"}]})"),
                         paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"customer.name", "a.b.c", "customer.name"}));
}

}  // namespace
}  // namespace vorel::metadata
