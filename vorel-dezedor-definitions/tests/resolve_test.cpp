#include <vorel/definitions/resolve.hpp>

#include <gtest/gtest.h>

#include <initializer_list>

namespace vorel::definitions {
namespace {

using platform::Json;

std::vector<DataSourceDefinition> set_of(std::initializer_list<std::string_view> objects) {
  std::vector<DataSourceDefinition> definitions;
  for (std::string_view text : objects) {
    auto json = platform::parse_json(text);
    EXPECT_TRUE(json.has_value()) << text;
    sort_members_by_name_recursive(*json);
    auto definition = datasource_from_definition(std::move(*json));
    EXPECT_TRUE(definition.has_value()) << text;
    definitions.push_back(std::move(*definition));
  }
  return definitions;
}

std::string field_json(const std::vector<DataSourceDefinition>& set, std::size_t definition, std::size_t field) {
  return platform::to_json_text(set.at(definition).fields.at(field).object);
}

constexpr std::string_view customer =
    R"({"id":"Customer","fields":[{"name":"id"},{"name":"name","type":"text","title":"Name","length":100,"customJoinExpression":"j"}]})";

TEST(ResolveDefinitions, IncludeFollowsAForeignKeyAndFillsOnlyAbsentMembers) {
  auto set = set_of({R"({"id":"Order","fields":[{"name":"customerId","foreignKey":"Customer.id"},{"includeFrom":"Customer.name"},)"
                     R"({"includeFrom":"Customer.name","title":"Own","canEdit":true}]})",
                     customer});
  EXPECT_TRUE(resolve_definitions(set).empty());
  EXPECT_EQ(field_json(set, 0, 1),
            R"({"canEdit":false,"includeFrom":"Customer.name","length":100,"name":"name","title":"Name","type":"text"})");
  EXPECT_EQ(field_json(set, 0, 2),
            R"({"canEdit":true,"includeFrom":"Customer.name","length":100,"name":"name","title":"Own","type":"text"})");
}

TEST(ResolveDefinitions, IncludeWithoutARelationGetsOnlyItsName) {
  auto unrelated = set_of({R"({"id":"Order","fields":[{"includeFrom":"Customer.name"}]})", customer});
  (void)resolve_definitions(unrelated);
  EXPECT_EQ(field_json(unrelated, 0, 0), R"({"includeFrom":"Customer.name","name":"name"})");

  auto via = set_of({R"({"id":"Order","fields":[{"includeFrom":"Customer.name","includeVia":0}]})", customer});
  (void)resolve_definitions(via);
  EXPECT_EQ(field_json(via, 0, 0).find("\"canEdit\":false") != std::string::npos, true);

  auto back = set_of({R"({"id":"Order","fields":[{"includeFrom":"Customer.name"}]})",
                      R"({"id":"Customer","fields":[{"name":"name","title":"N"},{"name":"o","foreignKey":"Order.id"}]})"});
  (void)resolve_definitions(back);
  EXPECT_EQ(field_json(back, 0, 0), R"({"canEdit":false,"includeFrom":"Customer.name","name":"name","title":"N"})");
}

TEST(ResolveDefinitions, PathsHopThroughForeignKeysAndNestedIncludes) {
  auto set = set_of({R"({"id":"Invoice","fields":[{"name":"n","includeFrom":"Order.customer.name"},{"name":"m","includeFrom":"Order.Customer.name"}]})",
                     R"({"id":"Order","fields":[{"name":"customer","foreignKey":"Customer.id"}]})", customer});
  (void)resolve_definitions(set);
  EXPECT_EQ(set[0].fields[0].object.find("title")->if_string()->c_str(), std::string("Name"));
  EXPECT_EQ(set[0].fields[1].object.find("title")->if_string()->c_str(), std::string("Name"));

  auto chain = set_of({R"({"id":"A","fields":[{"name":"a","includeFrom":"B.x","includeVia":1}]})",
                       R"({"id":"B","fields":[{"name":"x","includeFrom":"C.y","customJoinExpression":"bj"}]})",
                       R"({"id":"C","fields":[{"name":"y","type":"integer","format":"0"}]})"});
  (void)resolve_definitions(chain);
  EXPECT_EQ(field_json(chain, 0, 0),
            R"({"canEdit":false,"customJoinExpression":"bj","format":"0","includeFrom":"B.x","includeVia":1,"name":"a","type":"integer"})");
  // B's own include is not followed (no relation to C), and the copy made for A changed nothing in B.
  EXPECT_EQ(field_json(chain, 1, 0), R"({"customJoinExpression":"bj","includeFrom":"C.y","name":"x"})");
}

TEST(ResolveDefinitions, InheritedFieldsCanBeIncludedButAreNotWrittenBack) {
  auto set = set_of({R"({"id":"Child","inheritsFrom":"Parent","fields":[{"name":"own"}]})",
                     R"({"id":"Parent","fields":[{"name":"x","title":"X"}]})",
                     R"({"id":"Other","fields":[{"name":"c","includeFrom":"Child.x","includeVia":1}]})"});
  EXPECT_TRUE(resolve_definitions(set).empty());
  EXPECT_EQ(set[0].fields.size(), 1U);
  EXPECT_EQ(field_json(set, 2, 0), R"({"canEdit":false,"includeFrom":"Child.x","includeVia":1,"name":"c","title":"X"})");
}

TEST(ResolveDefinitions, ReportsMissingNamesSortedOnceAndSurvivesCycles) {
  auto set = set_of({R"({"id":"A","inheritsFrom":"Nowhere","fields":[{"includeFrom":"Nowhere.x","includeVia":1}]})",
                     R"({"id":"B","inheritsFrom":"C"})", R"({"id":"C","inheritsFrom":"B"})",
                     R"({"id":"D","fields":[{"includeFrom":"Zulu.x","includeVia":1},{"includeFrom":"alpha.x","includeVia":1},{"includeFrom":"Alpha.x","includeVia":1}]})"});
  EXPECT_EQ(resolve_definitions(set), (std::vector<std::string>{"Alpha", "Nowhere", "Zulu", "alpha"}));
}

// S0.f includes S1.f, which includes S2.f, and so on; `titled` is the one that carries a title.
std::vector<DataSourceDefinition> include_chain(int titled) {
  std::vector<std::string> texts{R"({"id":"A","fields":[{"name":"a","includeFrom":"S0.f","includeVia":1}]})"};
  for (int i = 0; i <= 10; ++i) {
    std::string field = R"({"name":"f")";
    if (i < 10) field += R"(,"includeFrom":"S)" + std::to_string(i + 1) + R"(.f")";
    if (i == titled) field += R"(,"title":"deep")";
    texts.push_back(R"({"id":"S)" + std::to_string(i) + R"(","fields":[)" + field + "}]}");
  }
  std::vector<DataSourceDefinition> definitions;
  for (const std::string& text : texts) definitions.push_back(*datasource_from_definition(*platform::parse_json(text)));
  return definitions;
}

TEST(ResolveDefinitions, IncludeLookupsStopAfterNineLevels) {
  auto reached = include_chain(8);
  (void)resolve_definitions(reached);
  EXPECT_NE(reached[0].fields[0].object.find("title"), nullptr);
  auto too_deep = include_chain(9);
  (void)resolve_definitions(too_deep);
  EXPECT_EQ(too_deep[0].fields[0].object.find("title"), nullptr);
}

TEST(Completions, DisplayAuditAndFileFields) {
  auto set = set_of({R"({"id":"T","fields":[{"name":"customerId","displayField":"customerName"},)"
                     R"({"name":"customerName","includeFrom":"Customer.name"},{"name":"other","displayField":"plain"},{"name":"plain"},)"
                     R"({"name":"stamp","type":"creatorTimestamp","canEdit":true},{"name":"photo","type":"binary"},)"
                     R"({"name":"PHOTO_FileSize"},{"name":"photo_size"},{"name":"s","stringInBrowser":true},)"
                     R"({"name":"t","stringInBrowser":"true"},{"name":"v","valueOperation":"x"}]})"});
  apply_definition_pass(set[0], complete_display_fields);
  apply_definition_pass(set[0], complete_audit_and_file_fields);
  const char* expected[] = {
      R"({"displayField":"customerName","foreignDisplayField":"name","name":"customerId","useLocalDisplayFieldValue":true})",
      R"({"includeFrom":"Customer.name","name":"customerName"})",
      R"({"displayField":"plain","name":"other"})",
      R"({"name":"plain"})",
      R"({"canEdit":true,"hidden":true,"name":"stamp","type":"creatorTimestamp"})",
      R"({"name":"photo","type":"binary"})",
      R"({"canEdit":false,"hidden":true,"name":"PHOTO_FileSize"})",
      R"({"name":"photo_size"})",
      R"({"canFilter":false,"name":"s","stringInBrowser":true})",
      R"({"name":"t","stringInBrowser":"true"})",
      R"({"canEdit":false,"name":"v","valueOperation":"x"})",
  };
  ASSERT_EQ(set[0].fields.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(field_json(set, 0, i), expected[i]);
}

}  // namespace
}  // namespace vorel::definitions
