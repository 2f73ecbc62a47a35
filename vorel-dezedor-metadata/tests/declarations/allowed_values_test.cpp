#include <vorel/metadata/allowed_values.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;

using testing::parse;

MessageCatalog english() {
  return MessageCatalog{
      .lookup = [](std::string_view key, std::string_view language) -> std::optional<std::string> {
        if (key == "color.red" && language == "en") return "Red";
        return std::nullopt;
      },
      .default_language = "en"};
}

// "value" or "value:label", numbers written as #n, joined by "|".
std::string records_text(const AnnotationValue& collection) {
  std::string text;
  for (const AnnotationValue& record : collection.items) {
    if (!text.empty()) text += '|';
    const AnnotationValue& value = record.record_values.at(0).value;
    text += value.kind == AnnotationValue::Kind::number ? "#" + value.text : value.text;
    for (const CsdlAnnotation& annotation : record.record_annotations) {
      EXPECT_EQ(annotation.term, "Core.Description");
      text += ":" + annotation.value.text;
    }
  }
  return text;
}

TEST(AllowedValuesOf, ReadsBothFormsInTheirOrder) {
  struct Case {
    std::string_view values;
    std::string_view edm_type;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {R"({"b": "Bee", "a": {"key": "color.red"}})", "Edm.String", "a:Red|b:Bee"},
      {R"({"b": "Bee", "a": {"message": {"key": "color.red"}}})", "Edm.String", "a:Red|b:Bee"},
      {R"({"a": {"key": "unknown"}, "c": true, "d": null})", "Edm.String", "a|c:true|d"},
      {R"(["1", "+02", 3, "x", "-0"])", "Edm.Int32", "#1|#2|#3|x|#0"},
      {R"(["-7", "+-7", "-+7", "--7"])", "Edm.Int64", "#-7|+-7|-+7|--7"},
      {R"(["1", "+02", 3, "x"])", "Edm.String", "1|+02|#3|x"},
      {R"([{"label": null}])", "Edm.String", ""},
      {R"([{"value": 5, "label": "five"}, {"value": "07", "label": {"key": "color.red"}}, {"value": true}])", "Edm.Int64",
       "#5:five|#7|true"},
      {R"(["99999999999999999999"])", "Edm.Int64", "99999999999999999999"},
      {R"([])", "Edm.String", ""},
      {R"("a")", "Edm.String", std::nullopt},
      {R"(5)", "Edm.String", std::nullopt},
  };
  const MessageCatalog messages = english();
  for (const auto& [values, edm_type, expected] : cases) {
    SCOPED_TRACE(values);
    const auto collection = allowed_values_of(parse(values), edm_type, &messages);
    if (!expected) {
      EXPECT_FALSE(collection.has_value());
      continue;
    }
    ASSERT_TRUE(collection.has_value());
    EXPECT_EQ(collection->kind, AnnotationValue::Kind::collection);
    EXPECT_EQ(records_text(*collection), *expected);
  }
}

TEST(AllowedValuesOf, AnEmptyCollectionIsStillPublished) {
  const auto collection = allowed_values_of(parse("{}"), "Edm.String", nullptr);
  ASSERT_TRUE(collection.has_value());
  EXPECT_TRUE(collection->items.empty());
}

TEST(ResolveMessageRef, NeedsACatalogALanguageAndAKnownKey) {
  const MessageCatalog messages = english();
  const MessageCatalog without_language{.lookup = messages.lookup, .default_language = std::nullopt};
  const Json reference = parse(R"({"key": "color.red"})");
  EXPECT_EQ(resolve_message_ref(reference, &messages), "Red");
  EXPECT_EQ(resolve_message_ref(reference, &without_language), std::nullopt);
  EXPECT_EQ(resolve_message_ref(reference, nullptr), std::nullopt);
  EXPECT_EQ(resolve_message_ref(parse(R"({"key": 5})"), &messages), std::nullopt);
  EXPECT_EQ(resolve_message_ref(parse(R"("color.red")"), &messages), std::nullopt);
}

TEST(LocalizedAttribute, KeepsANonTextValueWhole) {
  const MessageCatalog messages = english();
  const LocalizedText plain = localized_attribute(parse(R"("Orders")"), &messages);
  EXPECT_FALSE(plain.value.has_value());
  EXPECT_EQ(plain.text, "Orders");
  const LocalizedText reference = localized_attribute(parse(R"({"key": "color.red"})"), &messages);
  EXPECT_EQ(reference.value, parse(R"({"key": "color.red"})"));
  EXPECT_EQ(reference.text, "Red");
  const LocalizedText number = localized_attribute(parse("1.50"), &messages);
  EXPECT_EQ(number.value->number_text(), "1.50");
  EXPECT_FALSE(number.text.has_value());
}

TEST(CollationKind, ClassesCollationNames) {
  for (const std::string_view name : {"utf8mb4_bin", "Latin1_General_BIN2", "C", "POSIX", "C.UTF-8", "ucs_basic", "pg_c_utf8"}) {
    EXPECT_EQ(collation_kind(name), "binary") << name;
  }
  for (const std::string_view name : {"utf8mb4_0900_ai_ci", "SQL_Latin1_General_CP1_CI_AS", "utf8mb4_general_ci"}) {
    EXPECT_EQ(collation_kind(name), "caseInsensitive") << name;
  }
  for (const std::string_view name : {"en_US.utf8", "und-x-icu", "NOCASE", ""}) {
    EXPECT_EQ(collation_kind(name), "locale") << name;
  }
}

}  // namespace
}  // namespace vorel::metadata
