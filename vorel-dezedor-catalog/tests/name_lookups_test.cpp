#include <vorel/catalog/name_lookups.hpp>

#include <gtest/gtest.h>

namespace vorel::catalog {
namespace {

std::vector<SharedText> names(std::initializer_list<std::string_view> texts) {
  std::vector<SharedText> out;
  for (std::string_view text : texts) out.emplace_back(text);
  return out;
}

TEST(FindValueByName, TakesTheFirstEntryAndGivesNullOrNothingWhenAbsent) {
  const std::vector<std::pair<SharedText, ir::Value>> entries = {
      {SharedText("status"), ir::Value::string("open")},
      {SharedText("count"), ir::Value::int64(3)},
      {SharedText("status"), ir::Value::string("closed")},
  };
  EXPECT_EQ(find_value_by_name(entries, "status"), ir::Value::string("open"));
  EXPECT_TRUE(find_value_by_name(entries, "missing").is_null());
  EXPECT_TRUE(find_value_by_name(entries, "Status").is_null());  // names compare by bytes

  const ir::Value* found = find_value_ref_by_name(entries, "count");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &entries[1].second);  // a reference into the entries, not a copy
  EXPECT_EQ(find_value_ref_by_name(entries, "stat"), nullptr);
}

TEST(FindByName40, CopiesTheFirstValueOfAnyType) {
  const std::vector<std::pair<SharedText, std::string>> entries = {
      {SharedText("a"), "first"}, {SharedText("b"), "other"}, {SharedText("a"), "second"}};
  EXPECT_EQ(find_by_name_40(entries, "a"), "first");
  EXPECT_EQ(find_by_name_40(entries, ""), std::nullopt);
  EXPECT_EQ(find_by_name_40(std::vector<std::pair<SharedText, int>>{}, "a"), std::nullopt);
}

TEST(FindCodeByName, GivesTheCodeOr255) {
  const std::vector<std::pair<SharedText, std::uint8_t>> entries = {
      {SharedText("insert"), 0}, {SharedText("update"), 1}, {SharedText("update"), 7}, {SharedText("max"), 254}};
  EXPECT_EQ(find_code_by_name(entries, "insert"), 0);
  EXPECT_EQ(find_code_by_name(entries, "update"), 1);
  EXPECT_EQ(find_code_by_name(entries, "max"), 254);
  EXPECT_EQ(find_code_by_name(entries, "delete"), 255);
}

TEST(MergeNameLists, AppendsNamesTheFirstListLacksAndKeepsRepeatsOfTheSecond) {
  struct Case {
    std::vector<SharedText> first, second, expected;
  };
  const Case cases[] = {
      {names({}), names({}), names({})},
      {names({"a", "b"}), names({}), names({"a", "b"})},
      {names({}), names({"x", "x"}), names({"x", "x"})},
      {names({"a", "a"}), names({"a"}), names({"a", "a"})},
      {names({"a", "b"}), names({"c", "b", "d", "c"}), names({"a", "b", "c", "d", "c"})},
  };
  for (const auto& [first, second, expected] : cases) {
    EXPECT_EQ(merge_name_lists(first, second), expected);
  }
}

class FindMessage : public ::testing::Test {
 protected:
  static LocalizedMessage entry(std::string_view key, std::optional<std::string_view> language,
                                std::optional<std::string_view> text) {
    return {SharedText(key), language ? std::optional(SharedText(*language)) : std::nullopt,
            text ? std::optional(SharedText(*text)) : std::nullopt};
  }
  const std::vector<LocalizedMessage> entries = {
      entry("required", "de", "Pflichtfeld"),
      entry("required", std::nullopt, "required field"),
      entry("required", "fr", std::nullopt),
      entry("required", "fr", "champ requis"),
      entry("required", "en", "required (en)"),
      entry("tooLong", "de", "zu lang"),
  };
  // Returns the text found, "(no text)" for an entry without one, "(none)" for no entry.
  std::string found(std::string_view key, std::vector<std::string> languages) const {
    const LocalizedMessage* message = find_message(entries, key, languages);
    if (!message) return "(none)";
    return message->text ? std::string(message->text->view()) : "(no text)";
  }
};

TEST_F(FindMessage, PrefersLanguagesInOrderAndFallsBackToTheEntryWithoutLanguage) {
  EXPECT_EQ(found("required", {"de"}), "Pflichtfeld");
  EXPECT_EQ(found("required", {"it", "en", "de"}), "required (en)");
  EXPECT_EQ(found("required", {"it"}), "required field");
  EXPECT_EQ(found("required", {}), "required field");
  // The first French entry has no text: the fallback, not the later French entry nor English.
  EXPECT_EQ(found("required", {"fr", "en"}), "required field");
  EXPECT_EQ(found("required", {"DE"}), "required field");
  EXPECT_EQ(found("tooLong", {"de"}), "zu lang");
  EXPECT_EQ(found("tooLong", {"en"}), "(none)");
  EXPECT_EQ(found("unknown", {"de"}), "(none)");
}

}  // namespace
}  // namespace vorel::catalog
