// The per-source steps of the entity type builder, observed through the build context.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "declarations/entity_fixture.hpp"
#include "declarations/entity_steps.hpp"

namespace vorel::metadata {
namespace {

using testing::Fixture;

std::string names(const std::vector<ir::SharedText>& list) {
  std::string joined;
  for (const auto& name : list) joined += (joined.empty() ? "" : ",") + std::string(name.view());
  return joined;
}

TEST(SourceFacts, RecordsFlagsHashesAuditsSizesAndLengths) {
  Fixture fixture(R"([{"ID": "Files", "maxFileSizeExceededMessage": "too big", "fields": [
      {"name": "id", "type": "sequence", "primaryKey": true},
      {"name": "secret", "type": "password"},
      {"name": "token", "storeWithHash": "sha256"},
      {"name": "pin", "type": "password", "storeWithHash": "none"},
      {"name": "code", "type": "password", "storeWithHash": 1},
      {"name": "by", "type": "creator"},
      {"name": "at", "type": "modifierTimestamp"},
      {"name": "blob", "type": "binary", "maxFileSize": " +1048576 "},
      {"name": "doc", "type": "binary", "maxFileSize": 1e6},
      {"name": "big", "maxFileSize": 18446744073709551616},
      {"name": "name", "length": 5000000000, "emptyAsNull": "TRUE"},
      {"name": "title", "length": 80, "canUpdate": false, "joinPrefix": "<"},
      {"name": "n", "type": "int", "emptyAsNull": true, "joinString": 5},
      {"name": "total", "formula": "a+b"}]}])");
  (void)fixture.build("Files");
  const SetFacts& facts = fixture.context.set_facts.at("Files");
  EXPECT_EQ(names(facts.generated_fields), "id,by,at,total");
  EXPECT_EQ(names(facts.sequence_fields), "id");
  EXPECT_EQ(names(facts.computed_fields), "total");
  EXPECT_EQ(names(facts.not_updatable_fields), "title");
  std::string hashed;
  for (const auto& field : facts.hashed_fields) hashed += std::string(field.field.view()) + "=" + field.algorithm + " ";
  EXPECT_EQ(hashed, "secret=bcrypt token=sha256 code=bcrypt ");
  ASSERT_EQ(facts.audit_fields.size(), 2u);
  EXPECT_EQ(facts.audit_fields[0].second, catalog::ServerSetKind::creator);
  EXPECT_EQ(facts.audit_fields[1].second, catalog::ServerSetKind::modifier_timestamp);
  ASSERT_EQ(facts.max_file_sizes.size(), 1u);
  EXPECT_EQ(facts.max_file_sizes[0].second, 1048576u);
  EXPECT_EQ(facts.max_file_size_message, "too big");
  ASSERT_EQ(facts.max_lengths.size(), 1u);
  EXPECT_EQ(facts.max_lengths[0], (std::pair{ir::SharedText(std::string_view("title")), std::uint32_t{80}}));
  EXPECT_EQ(names(facts.empty_as_null_fields), "name");
  const SetQueryFacts& query = fixture.context.set_query_facts.at("Files");
  ASSERT_EQ(query.join_texts.size(), 1u);
  EXPECT_EQ(query.join_texts[0].join_prefix, "<");
  EXPECT_EQ(query.join_texts[0].join_string, std::nullopt);
}

TEST(SourceFacts, QueryListsAndCriteriaExclusionsReachKeyedSourcesOnly) {
  Fixture fixture(R"([
    {"ID": "Orders", "operationBindings": [
       {"operationType": "fetch", "excludeCriteriaFields": "a, b,, c, nope"},
       {"operationType": "fetch", "excludeCriteriaFields": "d"},
       {"operationType": "update", "allowMultiUpdate": "TRUE"}],
     "fields": [{"name": "id", "type": "long", "primaryKey": true}, {"name": "a"}, {"name": "b", "canFilter": false},
                {"name": "c", "canSort": false}, {"name": "d"}]},
    {"ID": "Log", "operationBindings": [{}, {"excludeCriteriaFields": "a"}],
     "fields": [{"name": "a", "canFilter": false}]},
    {"ID": "Keys", "operationBindings": [{"operationId": "x", "excludeCriteriaFields": "a"},
                                         {"operationType": "remove", "providesMissingKeys": true}],
     "fields": [{"name": "a", "primaryKey": true}]}])");
  (void)fixture.build("Orders");
  (void)fixture.build("Log");
  (void)fixture.build("Keys");
  const SetQueryFacts& orders = fixture.context.set_query_facts.at("Orders");
  EXPECT_EQ(names(orders.not_filterable_fields), "b,a,c");
  EXPECT_EQ(names(orders.not_sortable_fields), "c");
  EXPECT_TRUE(fixture.context.set_facts.at("Orders").update_without_read);
  EXPECT_FALSE(fixture.context.set_facts.at("Orders").delete_without_read);
  EXPECT_FALSE(fixture.context.set_query_facts.contains("Log"));
  EXPECT_TRUE(fixture.context.set_query_facts.at("Keys").not_filterable_fields.empty());
  EXPECT_TRUE(fixture.context.set_facts.at("Keys").delete_without_read);
}

TEST(BindingAllowsWriteWithoutRead, NeedsAKeyForProvidedKeys) {
  const auto bindings = testing::parse(R"([{"operationType": "remove", "providesMissingKeys": "yes", "allowMultiUpdate": false},
                                          {"operationType": "remove", "providesMissingKeys": true}])");
  EXPECT_TRUE(binding_allows_write_without_read(&bindings, true, "remove"));
  EXPECT_FALSE(binding_allows_write_without_read(&bindings, false, "remove"));
  EXPECT_FALSE(binding_allows_write_without_read(&bindings, true, "update"));
}

TEST(UniqueChecks, RecordsScopedUnscopedAndRefusedChecks) {
  Fixture fixture(R"([{"ID": "Users", "operationBindings": [
       {"operationId": "active", "criteria": {"fieldName": "id", "value": 1}, "customSQL": "x"},
       {"operationId": "active", "operationType": "update"},
       {"operationId": "edit", "operationType": "update"},
       {"operationId": "grouped", "groupBy": "id"},
       {"operationId": "loose", "zeta": null}],
     "fields": [{"name": "id", "type": "long", "primaryKey": true},
       {"name": "email", "validators": [
          {"type": "isUnique", "criteriaFields": "tenantId, ,region", "caseSensitive": "TRUE", "errorMessage": "taken"},
          {"type": "isUnique", "criteriaFields": ["x"], "operationId": ""},
          {"type": "IsUnique"},
          {"type": "isUnique", "applyWhen": null, "operationId": "active"},
          {"type": "isUnique", "applyWhen": {"a": 1}},
          {"type": "isUnique", "operationId": "edit"},
          {"type": "isUnique", "operationId": "grouped"},
          {"type": "isUnique", "operationId": "loose"},
          {"type": "isUnique", "operationId": "missing"}]}]}])");
  (void)fixture.build("Users");
  const auto& checks = fixture.context.set_facts.at("Users").unique_checks;
  ASSERT_EQ(checks.size(), 7u);
  EXPECT_EQ(names(checks[0].criteria_fields), "tenantId,region");
  EXPECT_TRUE(checks[0].case_sensitive);
  EXPECT_EQ(checks[0].error_message, "taken");
  EXPECT_TRUE(checks[1].criteria_fields.empty());
  EXPECT_EQ(checks[1].scope, std::nullopt);
  EXPECT_EQ(checks[2].scope, ir::SharedText(std::string_view("active")));
  EXPECT_EQ(checks[2].refusal, std::nullopt);
  EXPECT_EQ(checks[3].refusal, "the binding `edit` that scopes it cannot be applied here: a binding that is not a fetch");
  EXPECT_EQ(checks[4].refusal,
            "the binding `grouped` that scopes it cannot be applied here: `groupBy`, which a uniqueness lookup cannot apply");
  EXPECT_EQ(checks[5].refusal, std::nullopt);
  EXPECT_EQ(checks[6].refusal, "the binding `missing` that scopes it cannot be applied here: no binding of that id");
  const auto diagnostics = fixture.diagnostics();
  const auto has = [&](std::string_view text) {
    return std::find(diagnostics.begin(), diagnostics.end(), text) != diagnostics.end();
  };
  EXPECT_TRUE(has("NotEnforced email: an isUnique validator with applyWhen is not enforced"));
  EXPECT_TRUE(has("NotEnforced email: an isUnique validator scoped by the binding `edit` is not carried (a binding that is "
                  "not a fetch); writes that set the property are refused"));
}

TEST(EntityTypeAnnotations, PublishTheTitleAndTheCarriedAttributes) {
  struct Case {
    std::string_view definition;
    bool publish_all;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {R"({"title": "Orders"})", false, {"Core.Description=\"Orders\""}},
      {R"({"title": 5})", false, {"VorelData.TitleRef=5"}},
      {R"({"title": {"key": "t.orders"}})", false, {"Core.Description=\"Orders!\"", "VorelData.TitleRef={\"key\":\"t.orders\"}"}},
      {R"({"pluralTitle": "Orders", "titleField": 5, "custom": 1})", false,
       {"VorelData.PluralTitle=\"Orders\"", "VorelData.Attributes={\"titleField\":5}"}},
      {R"({"serverType": "sql", "tableName": "t", "unionOf": "A", "custom": 1, "canGroupBy": "true", "fields": []})", true,
       {"VorelData.CanGroupBy=true", "VorelData.Attributes={\"custom\":1}"}},
  };
  for (const auto& [definition, publish_all, terms] : cases) {
    SCOPED_TRACE(definition);
    ServiceSettings settings;
    settings.publish_all_client_attributes = publish_all;
    settings.messages = MessageCatalog{
        .lookup = [](std::string_view key, std::string_view) -> std::optional<std::string> {
          return key == "t.orders" ? std::optional<std::string>("Orders!") : std::nullopt;
        },
        .default_language = "en"};
    std::vector<std::string> texts;
    for (const auto& annotation : entity_type_annotations(testing::parse(definition), settings)) {
      texts.push_back(annotation.term + "=" +
                      (annotation.value.kind == AnnotationValue::Kind::json ? platform::to_json_text(annotation.value.json)
                                                                            : "\"" + annotation.value.text + "\""));
    }
    EXPECT_EQ(texts, terms);
  }
}

TEST(SourceBindings, ReportsRelationPathsAndKeepsOneDefaultBindingPerKind) {
  Fixture fixture(R"([{"ID": "Orders", "operationBindings": [
       {"operationId": "byName", "criteria": {"fieldName": "customer.name", "value": "x"}},
       {"operationType": "add", "values": [{"fieldName": "customer.name", "value": "x"}]},
       {},
       {"operationType": "fetch", "criteria": {"fieldName": "id", "value": 1}},
       {"operationType": "update"},
       {"operationType": "update", "criteria": {"fieldName": "id", "value": 2}},
       {"operationType": "remove", "allowMultiUpdate": true},
       {"operationType": "custom", "criteria": {"fieldName": "id", "value": 3}}],
     "fields": [{"name": "id", "type": "long", "primaryKey": true}, {"name": "fileName"}, {"name": "fileContents"}]}])");
  (void)fixture.build("Orders");
  EXPECT_EQ(fixture.diagnostics(), (std::vector<std::string>{
      "BindingRelationPath -: the fetch binding `byName` of `Orders` has criteria through the relation path `customer.name`; "
      "requests it applies to are refused with 501",
      "BindingRelationPath -: the add binding (no operationId) of `Orders` has criteria through the relation path "
      "`customer.name`; requests it applies to are refused with 501",
  }));
  const SourceBindings& bindings = fixture.context.source_bindings.at("Orders");
  ASSERT_EQ(bindings.named_bindings.size(), 1u);
  EXPECT_FALSE(bindings.named_bindings[0].engine_served);  // its criteria reach through a relation
  // The empty object takes the fetch kind, the first update binding changes nothing, the add
  // binding's values fail to translate and the remove binding changes nothing.
  ASSERT_EQ(bindings.default_bindings.size(), 1u);
  EXPECT_EQ(bindings.default_bindings[0].kind.type, OperationType::add);
  EXPECT_FALSE(bindings.default_bindings[0].engine_served);
  ASSERT_TRUE(bindings.file_source.has_value());
  EXPECT_EQ(bindings.file_source->contents_field, std::string_view("fileContents"));
}

TEST(SourceBindings, ADefaultBindingWithUnknownAttributesIsNotServedByTheEngine) {
  Fixture fixture(R"([{"ID": "Orders", "operationBindings": [
       {"operationType": "fetch", "groupBy": "id", "excludeCriteriaFields": "id"},
       {"operationType": "update", "whereClause": "x", "criteria": {"fieldName": "id", "value": 2}}],
     "fields": [{"name": "id", "type": "long", "primaryKey": true}]}])");
  (void)fixture.build("Orders");
  const auto& defaults = fixture.context.source_bindings.at("Orders").default_bindings;
  ASSERT_EQ(defaults.size(), 2u);
  EXPECT_EQ(defaults[0].unhandled_attribute, ir::SharedText(std::string_view("groupBy")));
  EXPECT_FALSE(defaults[0].engine_served);
  EXPECT_EQ(defaults[0].name, std::string_view("fetch"));
  EXPECT_EQ(defaults[1].condition, "id eq 2");
  EXPECT_EQ(names(defaults[1].statement_keys), "whereClause");
  EXPECT_TRUE(defaults[1].engine_served);
  EXPECT_TRUE(defaults[1].plain_access);
}

TEST(SourceBindings, ANamedBindingsAccessIsPlainUnlessItsOwnAccessNeedsMore) {
  Fixture fixture(R"([{"ID": "Orders", "operationBindings": [
       {"operationId": "open", "criteria": {"fieldName": "id", "value": 1}},
       {"operationId": "allowed", "requires": "true"},
       {"operationId": "gated", "requires": "session.userId == 5"},
       {"operationId": "owned", "ownerIdField": "owner"}],
     "fields": [{"name": "id", "type": "long", "primaryKey": true}]}])");
  (void)fixture.build("Orders");
  const auto& named = fixture.context.source_bindings.at("Orders").named_bindings;
  ASSERT_EQ(named.size(), 4u);
  struct Expected {
    std::string_view name;
    bool engine_served;
    bool plain_access;
  };
  const Expected expected[] = {
      {"open", true, true}, {"allowed", true, true}, {"gated", true, false}, {"owned", false, false}};
  for (std::size_t i = 0; i < named.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(named[i].name, expected[i].name);
    EXPECT_EQ(named[i].engine_served, expected[i].engine_served);
    EXPECT_EQ(named[i].plain_access, expected[i].plain_access);
  }
}

}  // namespace
}  // namespace vorel::metadata
