#include <vorel/metadata/field_validators.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using testing::parse_sorted;

using platform::Json;

// "Term=value{nested,...}" per annotation, joined by " ".
std::string annotations_text(const std::vector<CsdlAnnotation>& list) {
  std::string text;
  for (const CsdlAnnotation& annotation : list) {
    if (!text.empty()) text += ' ';
    text += annotation.term;
    if (annotation.value.kind == AnnotationValue::Kind::json) {
      text += "=" + platform::to_json_text(annotation.value.json);
    } else if (annotation.value.kind != AnnotationValue::Kind::tag && annotation.value.kind != AnnotationValue::Kind::collection) {
      text += "=" + annotation.value.text;
    }
    if (!annotation.annotations.empty()) text += "{" + annotations_text(annotation.annotations) + "}";
  }
  return text;
}

struct Published {
  std::string standard;
  std::string own;
  std::vector<std::string> diagnostics;
  std::vector<std::string> unenforced;  // "type: reason"
  std::optional<std::uint32_t> scale;
};

Published publish(std::string_view validators, std::string_view edm_type, bool nullable = true, bool value_map = false) {
  const ServiceSettings settings;
  BuildContext context(settings);
  PropertyAnnotations annotations;
  std::optional<std::uint32_t> scale = 4;
  const Json field = parse_sorted(std::string(R"({"name": "f", "validators": )") + std::string(validators) + "}");
  publish_validators(field, ValidatedProperty{"Orders", "f", edm_type, nullable, value_map}, scale, annotations, context);
  Published result{annotations_text(annotations.standard), annotations_text(annotations.own), {}, {}, scale};
  for (const auto& diagnostic : context.diagnostics) {
    result.diagnostics.push_back(std::string(model_diagnostic_kind_name(diagnostic.kind)) + ": " + diagnostic.message);
  }
  for (const auto& validator : context.unenforced_validators) result.unenforced.push_back(validator.type + ": " + validator.reason);
  return result;
}

TEST(PublishValidators, PublishesTermsWithTheirErrorMessages) {
  struct Case {
    std::string_view validators;
    std::string_view edm_type;
    std::string_view standard;
    std::string_view own;
  };
  const Case cases[] = {
      {R"([{"type": "regexp", "expression": "[A-Z]{3}", "errorMessage": "three capitals"}])", "Edm.String",
       "Validation.Pattern=[A-Z]{3}{VorelData.ErrorMessage=three capitals}", ""},
      {R"([{"type": "floatRange", "min": " 0 ", "max": "10.50", "exclusive": "TRUE"}])", "Edm.Double",
       "Validation.Minimum=0{Validation.Exclusive} Validation.Maximum=10.50{Validation.Exclusive}", ""},
      {R"([{"type": "integerRange", "min": "abc", "max": 9, "errorMessage": "too big"}])", "Edm.Int32",
       "Validation.Maximum=9{VorelData.ErrorMessage=too big}", ""},
      {R"([{"type": "lengthRange", "max": 20, "exclusive": true}])", "Edm.String", "", "VorelData.MaxLength=20"},
      {R"([{"type": "isOneOf", "list": ["a", "b"]}])", "Edm.String", "Validation.AllowedValues", ""},
      {R"([{"type": "isOneOf", "list": "a"}])", "Edm.String", "", ""},
      {R"([{"type": "regexp", "expression": 5}, 7, {"type": "requiredIf"}])", "Edm.String", "", ""},
      {R"([{"type": "isUnique", "criteriaFields": "tenant", "errorMessage": "taken"}])", "Edm.String", "",
       R"(VorelData.IsUnique={"criteriaFields":"tenant","errorMessage":"taken"})"},
      {R"([{"type": "isInteger"}, {"type": "isFloat"}, {"type": "required"}])", "Edm.Int64", "", ""},
      {R"([{"type": "passwordStrength", "passWhen": null}, {"failWhen": {"x": 1}}])", "Edm.String", "", ""},
  };
  for (const auto& [validators, edm_type, standard, own] : cases) {
    SCOPED_TRACE(validators);
    const Published published = publish(validators, edm_type, edm_type != "Edm.Int64");
    EXPECT_EQ(published.standard, standard);
    EXPECT_EQ(published.own, own);
  }
}

TEST(PublishValidators, AnIsOneOfBesideAValueMapPublishesNothing) {
  EXPECT_EQ(publish(R"([{"type": "isOneOf", "list": ["a"]}])", "Edm.String", true, true).standard, "");
}

TEST(PublishValidators, ReportsWhatTheServerDoesNotEnforce) {
  struct Case {
    std::string_view validators;
    std::string_view edm_type;
    bool nullable;
    std::vector<std::string> diagnostics;
    std::vector<std::string> unenforced;
  };
  const Case cases[] = {
      {R"([{"type": "isInteger"}])", "Edm.String", true,
       {"NotEnforced: the `isInteger` validator is not enforced: the property is Edm.String, which does not imply it"},
       {"isInteger: the property is Edm.String, which does not imply it"}},
      {R"([{"errorMessage": "x"}])", "Edm.String", true,
       {"NotEnforced: the `` validator is not enforced: it has no type"}, {"(no type): it has no type"}},
      {R"([{"type": "mask", "mask": "###"}])", "Edm.String", true,
       {"NotEnforced: the `mask` validator is published for clients but not checked by the server"},
       {"mask: published for clients, not checked on writes"}},
      {R"([{"type": "required"}])", "Edm.String", true,
       {"NotEnforced: the `required` validator is not enforced: the property is not declared required"},
       {"required: the property is not declared required"}},
      {R"([{"type": "required", "applyWhen": {"x": 1}}])", "Edm.String", true, {}, {}},
      {R"([{"type": "required"}])", "Edm.String", false, {}, {}},
      {R"([{"type": "serverCustom"}])", "Edm.String", true,
       {"NotEnforced: the `serverCustom` validator is not enforced: it runs code the server does not have"},
       {"serverCustom: it runs code the server does not have"}},
      {R"([{"type": "IsUnique"}])", "Edm.String", true,
       {"NotEnforced: the `IsUnique` validator is not enforced: the server does not know this validator type"},
       {"IsUnique: the server does not know this validator type"}},
      {R"([{"type": "isFloat"}, {"type": "isBoolean"}])", "Edm.Decimal", true,
       {"NotEnforced: the `isBoolean` validator is not enforced: the property is Edm.Decimal, which does not imply it"},
       {"isBoolean: the property is Edm.Decimal, which does not imply it"}},
  };
  for (const auto& [validators, edm_type, nullable, diagnostics, unenforced] : cases) {
    SCOPED_TRACE(validators);
    const Published published = publish(validators, edm_type, nullable);
    EXPECT_EQ(published.diagnostics, diagnostics);
    EXPECT_EQ(published.unenforced, unenforced);
  }
}

TEST(PublishValidators, ARejectedPatternIsRecordedButNotPublished) {
  const ServiceSettings settings;
  BuildContext context(settings);
  PropertyAnnotations annotations;
  std::optional<std::uint32_t> scale;
  publish_validators(parse_sorted(R"({"validators": [{"type": "regexp", "expression": "(?<=a)b"}]})"),
                     ValidatedProperty{"Orders", "code", "Edm.String", true, false}, scale, annotations, context);
  EXPECT_TRUE(annotations.standard.empty());
  ASSERT_EQ(context.diagnostics.size(), 1u);
  EXPECT_EQ(context.diagnostics[0].kind, ModelDiagnosticKind::pattern_rejected);
  EXPECT_TRUE(context.diagnostics[0].message.starts_with("(?<=a)b: "));
  ASSERT_EQ(context.rejected_patterns.size(), 1u);
  EXPECT_EQ(context.rejected_patterns[0].expression, "(?<=a)b");
  ASSERT_EQ(context.unenforced_validators.size(), 1u);
  EXPECT_TRUE(context.unenforced_validators[0].reason.starts_with("the pattern (?<=a)b is outside the portable subset: "));
}

TEST(PublishValidators, RemembersErrorMessagesPerSourceInTermOrder) {
  const ServiceSettings settings;
  BuildContext context(settings);
  PropertyAnnotations annotations;
  std::optional<std::uint32_t> scale;
  publish_validators(parse_sorted(R"({"validators": [{"type": "regexp", "expression": "[A-Z]+", "errorMessage": "caps"},
                                              {"type": "integerRange", "min": 1, "max": 5, "errorMessage": "range"}]})"),
                     ValidatedProperty{"Orders", "code", "Edm.String", true, false}, scale, annotations, context);
  const auto& messages = set_facts_entry(context, "Orders").validator_messages;
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], (ValidatorMessage{"caps", ir::SharedText(std::string_view("code")), ir::SharedText(std::string_view("Validation.Pattern"))}));
  EXPECT_EQ(messages[1].term, std::string_view("Validation.Minimum"));
  EXPECT_EQ(messages[2].term, std::string_view("Validation.Maximum"));
}

TEST(PublishValidators, FloatPrecisionReplacesTheScale) {
  EXPECT_EQ(publish(R"([{"type": "floatPrecision", "precision": "2"}])", "Edm.Decimal").scale, 2u);
  EXPECT_EQ(publish(R"([{"type": "floatPrecision", "precision": 4294967296}])", "Edm.Decimal").scale, std::nullopt);
  EXPECT_EQ(publish(R"([{"type": "floatPrecision", "precision": "two"}])", "Edm.Decimal").scale, 4u);
}

}  // namespace
}  // namespace vorel::metadata
