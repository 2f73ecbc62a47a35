#include <vorel/metadata/client_attribute_comparison.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

constexpr std::string_view field_skip[] = {"name", "inverseName"};
constexpr std::string_view source_skip[] = {"ID", "id", "fields", "inheritsFrom"};

std::string published(std::string_view definition, std::string_view described, AttributeLevel level) {
  const auto own = platform::parse_json(definition);
  const auto implied = platform::parse_json(described);
  EXPECT_TRUE(own && implied);
  const auto annotations = publish_client_attributes(
      "Orders", level, *own->if_object(), *implied->if_object(),
      level == AttributeLevel::field ? std::span<const std::string_view>(field_skip) : std::span<const std::string_view>(source_skip));
  std::string out;
  for (const auto& annotation : annotations) {
    if (!out.empty()) out += " ";
    out += annotation.term + "=" + platform::to_json_text(annotation.value.json);
  }
  return out;
}

struct AttributeCase {
  std::string_view definition;
  std::string_view described;
  std::string_view expected;
};

constexpr AttributeCase field_cases[] = {
    {R"({"name":"a","type":"int"})", R"({"name":"a","type":"integer"})", ""},
    {R"({"name":"a","type":"currency"})", R"({"name":"a","type":"decimal"})", R"(VorelData.Type="currency")"},
    {R"({"name":"a"})", R"({"name":"a","type":"text"})", ""},
    {R"({"name":"a"})", R"({"name":"a","canFilter":false})", "VorelData.CanFilter=null"},
    {R"({"name":"a","validators":[{"type":"mask"}]})", R"({"name":"a","validators":[]})",
     R"(VorelData.Validators=[{"type":"mask"}])"},
    {R"({"name":"a","hidden":false,"required":false,"primaryKey":false,"canEdit":true,"ignore":false})",
     R"({"name":"a"})", ""},
    {R"({"name":"a","foreignKey":"customer.id"})", R"({"name":"a","foreignKey":"Orders.customer.id"})",
     R"(VorelData.ForeignKey="customer.id")"},
    {R"({"name":"a","foreignKey":"id"})", R"({"name":"a","foreignKey":"Orders.id"})", ""},
    {R"({"name":"a","length":"20"})", R"({"name":"a","length":20})", ""},
    {R"({"name":"a","length":"20.50"})", R"({"name":"a","length":20.5})", ""},
    {R"({"name":"a","hint":"h","zzz":1,"Odd":null})", R"({"name":"a"})",
     R"(VorelData.Hint="h" VorelData.Attributes={"Odd":null,"zzz":1})"},
    {R"({"name":"a","includeFrom":"x.y","customSQLExpression":"1"})", R"({"name":"a"})", ""},
    {R"({"name":"a","required":"yes"})", R"({"name":"a"})", R"(VorelData.Attributes={"required":"yes"})"},
    {R"({"name":"a","editWhen":{"x":1}})", R"({"name":"a"})", R"(VorelData.Attributes={"editWhen":{"x":1}})"},
    {R"({"name":"a","minLength":"3"})", R"({"name":"a"})", R"(VorelData.Attributes={"minLength":"3"})"},
    {R"({"name":"a","maxLength":3})", R"({"name":"a"})", "VorelData.MaxLength=3"},
    // Field attributes of the dialect travel under their own terms; a source-only one does not.
    {R"({"name":"a","hidden":true,"canInit":false,"logSlowSQL":2})", R"({"name":"a"})",
     R"(VorelData.CanInit=false VorelData.Hidden=true VorelData.Attributes={"logSlowSQL":2})"},
    {R"({"name":"a","description":{"text":"d"}})", R"({"name":"a"})", R"(VorelData.Description={"text":"d"})"},
};

TEST(PublishClientAttributes, FieldLevel) {
  for (const auto& [definition, described, expected] : field_cases) {
    SCOPED_TRACE(definition);
    EXPECT_EQ(published(definition, described, AttributeLevel::field), expected);
  }
}

constexpr AttributeCase source_cases[] = {
    {R"({"ID":"Orders","title":"Orders","pluralTitle":"All orders"})", R"({"ID":"Orders","title":"Orders"})",
     R"(VorelData.PluralTitle="All orders")"},
    {R"({"ID":"Orders","tableName":"t","auditDataSource":"x","serverType":"sql"})", R"({"ID":"Orders"})", ""},
    {R"({"ID":"Orders"})", R"({"ID":"Orders","titleField":"name"})", "VorelData.TitleField=null"},
    {R"({"ID":"Orders","canEdit":true})", R"({"ID":"Orders"})", R"(VorelData.Attributes={"canEdit":true})"},
    {R"({"ID":"Orders","logSlowSQL":2})", R"({"ID":"Orders"})", "VorelData.LogSlowSQL=2"},
    {R"({"ID":"Orders","logSlowSQL":1.5})", R"({"ID":"Orders"})", R"(VorelData.Attributes={"logSlowSQL":1.5})"},
    {R"({"ID":"Orders","groups":["a"]})", R"({"ID":"Orders","groups":["a"]})", ""},
};

TEST(PublishClientAttributes, SourceLevel) {
  for (const auto& [definition, described, expected] : source_cases) {
    SCOPED_TRACE(definition);
    EXPECT_EQ(published(definition, described, AttributeLevel::source), expected);
  }
}

TEST(DefinitionForComparison, RemovesRefusedPatternValidators) {
  DefinitionSet definitions;
  definitions.emplace("Orders", *platform::parse_json(R"({"ID":"Orders","fields":[
      {"name":"code","validators":[{"type":"regexp","expression":"(?i)x"},{"type":"regexp","expression":"^a"}]},
      {"name":"other","validators":[{"type":"regexp","expression":"(?i)x"}]},
      {"name":"none","validators":[]}]})"));
  const std::vector<RejectedPattern> patterns{{"Orders", "code", "(?i)x"}, {"Orders", "other", "(?i)x"}};
  const auto copy = definition_for_comparison(definitions, patterns, "Orders");
  ASSERT_TRUE(copy);
  EXPECT_EQ(platform::to_json_text(*copy),
            R"({"ID":"Orders","fields":[{"name":"code","validators":[{"type":"regexp","expression":"^a"}]},{"name":"other"},{"name":"none"}]})");
  EXPECT_FALSE(definition_for_comparison(definitions, patterns, "Lines"));
}

}  // namespace
}  // namespace vorel::metadata
