#include <vorel/metadata/definition_values.hpp>

#include <optional>
#include <string_view>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;

using testing::parse;

TEST(FieldNames, SkipsElementsWithoutATextName) {
  const Json definition = parse(R"({"fields": ["a", {"name": 5}, {"name": "id"}, {"title": "x"}, {"name": "id"}]})");
  EXPECT_EQ(field_names(definition), (std::vector<std::string>{"id", "id"}));
  EXPECT_TRUE(field_names(parse(R"({"fields": {"name": "id"}})")).empty());
}

TEST(FieldDefinitionOf, ReturnsTheFirstFieldOfThatNameOrAnEmptyObject) {
  DefinitionSet definitions;
  definitions.emplace("Orders", parse(R"({"fields": [{"name": "id", "type": "long"}, {"name": "id", "type": "text"}]})"));
  definitions.emplace("Broken", parse(R"({"fields": 3})"));
  EXPECT_EQ(field_definition_of(definitions, "Orders", "id"), parse(R"({"name": "id", "type": "long"})"));
  const Json empty = parse("{}");
  EXPECT_EQ(field_definition_of(definitions, "Orders", "ID"), empty);
  EXPECT_EQ(field_definition_of(definitions, "Broken", "id"), empty);
  EXPECT_EQ(field_definition_of(definitions, "Missing", "id"), empty);
}

TEST(UnsignedAttribute, ReadsWholeNumbersFromNumbersAndTrimmedTexts) {
  struct Case {
    std::string_view json;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"40", 40},
      {R"(" 40 ")", 40},
      {R"("+7")", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("4a")", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(unsigned_attribute(parse(json)), expected);
  }
}

TEST(IntegerValue, ReadsSignedWholeNumbers) {
  EXPECT_EQ(integer_value(parse("7")), 7);
  EXPECT_EQ(integer_value(parse(R"(" -7 ")")), -7);
  EXPECT_EQ(integer_value(parse(R"("+7")")), 7);
  EXPECT_EQ(integer_value(parse("1.5")), std::nullopt);
  EXPECT_EQ(integer_value(parse("1e3")), std::nullopt);
  EXPECT_EQ(integer_value(parse(R"("-")")), std::nullopt);
  EXPECT_EQ(integer_value(parse(R"("+-7")")), std::nullopt);
  EXPECT_EQ(integer_value(parse(R"("++7")")), std::nullopt);
  EXPECT_EQ(integer_value(parse(R"("")")), std::nullopt);
  EXPECT_EQ(integer_value(parse("9223372036854775808")), std::nullopt);
}

TEST(TruthValues, AcceptBooleansAndTextsInAnyAsciiCase) {
  const Json yes = parse(R"(["TRUE", true, "true", "yes", 1, "FaLsE", false])");
  const auto& items = *yes.if_array();
  EXPECT_TRUE(is_true_value(&items[0]));
  EXPECT_TRUE(is_true_value(&items[1]));
  EXPECT_TRUE(is_true_value(&items[2]));
  EXPECT_FALSE(is_true_value(&items[3]));
  EXPECT_FALSE(is_true_value(&items[4]));
  EXPECT_TRUE(is_false_value(&items[5]));
  EXPECT_TRUE(is_false_value(&items[6]));
  EXPECT_FALSE(is_false_value(&items[1]));
  EXPECT_FALSE(is_true_value(nullptr));
}

}  // namespace
}  // namespace vorel::metadata
