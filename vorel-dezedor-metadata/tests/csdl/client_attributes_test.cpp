#include <vorel/metadata/client_attributes.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/metadata/build_context.hpp>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using testing::parse;
constexpr auto source = AttributeLevel::source;
constexpr auto field = AttributeLevel::field;

struct TermCase {
  AttributeLevel level;
  std::string_view name;
  std::optional<AttributeKind> expected;
};

const TermCase term_cases[] = {
    // The client terms decide first, at either level.
    {field, "hint", AttributeKind::any},
    {source, "hint", AttributeKind::any},
    {field, "canGroupBy", AttributeKind::boolean},
    {field, "validators", AttributeKind::collection},
    {source, "validators", AttributeKind::collection},
    {source, "pluralTitle", AttributeKind::text},
    {field, "format", AttributeKind::any},
    {field, "type", AttributeKind::text},
    {field, "minLength", AttributeKind::integer},
    {field, "collation", AttributeKind::any},
    // Names that never get a term of their own.
    {field, "title", std::nullopt},
    {source, "title", std::nullopt},
    {field, "name", std::nullopt},
    {source, "name", std::nullopt},
    {field, "length", std::nullopt},
    {field, "primaryKey", std::nullopt},
    {source, "primaryKey", std::nullopt},
    {source, "fields", std::nullopt},
    {source, "ID", std::nullopt},
    {field, "requiredWhen", std::nullopt},
    {field, "requiresWhen", std::nullopt},
    // The attribute list of the level.
    {field, "hidden", AttributeKind::boolean},
    {field, "canInit", AttributeKind::boolean},
    {source, "hidden", std::nullopt},
    {source, "logSlowSQL", AttributeKind::integer},
    {field, "logSlowSQL", std::nullopt},
    {source, "audit", AttributeKind::boolean},
    {field, "audit", AttributeKind::text},
    {source, "dataSourceVersion", AttributeKind::number},
    {source, "groups", AttributeKind::collection},
    {field, "pickListFields", AttributeKind::collection},
    {field, "exportTitle", AttributeKind::text},
    // Free-form texts take any value.
    {field, "description", AttributeKind::any},
    {source, "description", AttributeKind::any},
    {field, "defaultValue", AttributeKind::any},
    {field, "outputWhen", AttributeKind::any},
    {field, "noSuchAttribute", std::nullopt},
};

TEST(ClientAttributeTerm, GivesTheKindOfTheAttributesTerm) {
  for (const auto& [level, name, expected] : term_cases) {
    SCOPED_TRACE(fmt::format("{} at {}", name, level == field ? "field" : "source"));
    EXPECT_EQ(client_attribute_term(level, name), expected);
  }
}

TEST(HasTermForm, NeedsANameTheTermRuleGivesBack) {
  const std::pair<std::string_view, bool> cases[] = {
      {"pluralTitle", true}, {"_private", true}, {"requiresWhen", true}, {"x1", true},     {"ID", false},
      {"Title", false},      {"", false},        {"1st", false},         {"a-b", false},   {"editWhen", false},
      {"visibleWhen", false}, {"viewableWhen", false}, {"readOnlyWhen", false}, {"requiredWhen", false},
      // The sharp s upper-cases to "SS", whose lower case is not the name.
      {"\xC3\x9F" "eta", false}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(has_term_form(name), expected);
  }
  EXPECT_EQ(capitalize_first("\xC3\x9F" "eta"), "SSeta");
  EXPECT_EQ(capitalize_first("pluralTitle"), "PluralTitle");
}

struct FitCase {
  AttributeKind kind;
  std::string_view value;
  bool fits;
};

constexpr FitCase fit_cases[] = {
    {AttributeKind::boolean, "true", true},
    {AttributeKind::boolean, R"("true")", false},
    {AttributeKind::integer, "2", true},
    {AttributeKind::integer, "-9223372036854775808", true},
    {AttributeKind::integer, "18446744073709551615", true},
    {AttributeKind::integer, "18446744073709551616", false},
    {AttributeKind::integer, "1.5", false},
    {AttributeKind::integer, "2.0", false},
    {AttributeKind::integer, "1e2", false},
    {AttributeKind::number, "1e2", true},
    {AttributeKind::number, R"("1")", false},
    {AttributeKind::collection, "[1]", true},
    {AttributeKind::collection, "{}", false},
    {AttributeKind::text, R"("x")", true},
    {AttributeKind::text, "1", false},
    {AttributeKind::any, "null", true},
    {AttributeKind::any, R"({"a":1})", true},
};

TEST(FitsAttributeKind, TakesOnlyValuesOfTheKindsShape) {
  for (const auto& [kind, value, fits] : fit_cases) {
    SCOPED_TRACE(fmt::format("{} as kind {}", value, static_cast<int>(kind)));
    EXPECT_EQ(fits_attribute_kind(kind, parse(value)), fits);
  }
}

TEST(FittingTermValue, BuildersAlsoReadBooleanTexts) {
  EXPECT_EQ(fitting_term_value(AttributeKind::boolean, parse(R"("false")")), platform::Json(false));
  EXPECT_EQ(fitting_term_value(AttributeKind::boolean, parse(R"("yes")")), std::nullopt);
  EXPECT_EQ(fitting_term_value(AttributeKind::integer, parse("7")), parse("7"));
  EXPECT_EQ(fitting_term_value(AttributeKind::text, parse("7")), std::nullopt);
}

struct DefaultCase {
  std::string_view name;
  std::string_view value;
  bool is_default;
};

constexpr DefaultCase default_cases[] = {
    {"canEdit", "true", true},      {"canEdit", R"("true")", true},  {"canEdit", "false", false},
    {"canEdit", R"("TRUE")", false}, {"can", "true", true},           {"ca", "true", false},
    {"hidden", "false", true},      {"hidden", "true", false},       {"hidden", "0", false},
    {"required", R"("false")", true}, {"ignore", "false", true},      {"readOnly", "false", false},
    {"canView", "null", false},
};

TEST(JsonBoolAttribute, IsTrueForABooleanAtItsDefault) {
  for (const auto& [name, value, is_default] : default_cases) {
    SCOPED_TRACE(fmt::format("{}: {}", name, value));
    EXPECT_EQ(json_bool_attribute(name, parse(value)), is_default);
  }
}

struct ComparisonCase {
  std::string_view left;
  std::string_view right;
  bool equal;
};

constexpr ComparisonCase comparison_cases[] = {
    {"1.0", R"("1")", true},
    {"1", "1.0", true},
    {"1.50", R"(" 1.5 ")", true},
    {"10", "1", false},
    {"100", "1e2", false},
    {R"("#num:5")", "5", true},
    {R"("true")", "true", true},
    {R"("True")", "true", false},
    {R"("1x")", "1", false},
    {R"({"a":1,"b":[true,{"d":2,"c":"x"}]})", R"({"b":["true",{"c":"x","d":2.0}],"a":"1"})", true},
    {"[1,2]", "[2,1]", false},
    {"null", R"("null")", false},
};

TEST(ComparableAttributeValue, EqualValuesCompareEqual) {
  for (const auto& [left, right, equal] : comparison_cases) {
    SCOPED_TRACE(fmt::format("{} vs {}", left, right));
    EXPECT_EQ(comparable_attribute_value(parse(left)) == comparable_attribute_value(parse(right)), equal);
  }
}

TEST(ComparableAttributeValue, WritesNumbersAsTaggedCanonicalText) {
  const auto comparable = comparable_attribute_value(parse(R"(["true","1.50",2.0,{"a":"false"},"x",1e2,0.0])"));
  EXPECT_EQ(platform::to_json_text(comparable), R"([true,"#num:1.5","#num:2",{"a":false},"x","#num:1e2","#num:0"])");
}

TEST(OwnTermOfAttribute, CarriesACopyOfTheValueAsWritten) {
  const auto annotation = own_term_of_attribute("Hint", parse("1.50"));
  EXPECT_EQ(annotation.term, "VorelData.Hint");
  EXPECT_FALSE(annotation.qualifier);
  EXPECT_TRUE(annotation.annotations.empty());
  ASSERT_EQ(annotation.value.kind, AnnotationValue::Kind::json);
  EXPECT_EQ(annotation.value.json.number_text(), "1.50");
  EXPECT_EQ(own_term_name("Required", AnnotationValue::make_bool(true)).value, AnnotationValue::make_bool(true));
}

TEST(CoreDescriptionAnnotations, HoldOneDescription) {
  const auto annotations = core_description_annotations("Orders of a customer");
  ASSERT_EQ(annotations.size(), 1u);
  EXPECT_EQ(annotations[0].term, "Core.Description");
  EXPECT_EQ(annotations[0].value, AnnotationValue::make_string("Orders of a customer"));
}

struct ReverseCase {
  std::string_view term;
  std::string_view value;
  std::vector<std::pair<std::string, std::string_view>> pairs;
};

TEST(AttributesOfOwnTerm, ReversesTheTermRule) {
  const ReverseCase cases[] = {
      {"PluralTitle", R"("Orders")", {{"pluralTitle", R"("Orders")"}}},
      {"Attributes", R"({"a":1,"b":true})", {{"a", "1"}, {"b", "true"}}},
      {"Attributes", "[1]", {}},
      {"TitleRef", R"({"$ref":"t"})", {{"title", R"({"$ref":"t"})"}}},
      {"PromptRef", R"("p")", {{"prompt", R"("p")"}}},
      {"ValueMapRef", "[1]", {{"valueMap", "[1]"}}},
      {"Stream", "{}", {}},
      {"RequiresWhen", "{}", {}},
      {"ViewableWhen", "true", {}},
      {"CanGroupBy", "null", {{"canGroupBy", "null"}}},
  };
  for (const auto& [term, value, pairs] : cases) {
    SCOPED_TRACE(term);
    std::vector<std::pair<std::string, platform::Json>> expected;
    for (const auto& [name, text] : pairs) expected.emplace_back(name, parse(text));
    EXPECT_EQ(attributes_of_own_term(term, parse(value)), expected);
  }
}

TEST(KeepsValidator, DropsOnlyTheRefusedPatternsOfThatField) {
  const RejectedPattern refused[] = {{"Orders", "code", "^a("}};
  const std::tuple<std::string_view, std::string_view, std::string_view, bool> cases[] = {
      {"Orders", "code", R"({"type":"regexp","expression":"^a("})", false},
      {"Orders", "code", R"({"type":"regexp","expression":"^a"})", true},
      {"Orders", "other", R"({"type":"regexp","expression":"^a("})", true},
      {"Lines", "code", R"({"type":"regexp","expression":"^a("})", true},
      {"Orders", "code", R"({"type":"mask","expression":"^a("})", true},
      {"Orders", "code", R"({"type":"regexp","expression":["^a("]})", true},
      {"Orders", "code", R"("regexp")", true},
  };
  for (const auto& [source_name, field_name, validator, kept] : cases) {
    SCOPED_TRACE(fmt::format("{}.{} {}", source_name, field_name, validator));
    EXPECT_EQ(keeps_validator(refused, source_name, field_name, parse(validator)), kept);
  }
}

}  // namespace
}  // namespace vorel::metadata
