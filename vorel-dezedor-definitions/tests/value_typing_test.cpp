#include <vorel/definitions/value_typing.hpp>

#include <gtest/gtest.h>

namespace vorel::definitions {
namespace {

using platform::Json;
using L = ElementLevel;

struct TypingCase {
  L level;
  std::string_view name;
  std::string_view text;
  std::string_view expected_json;
};

constexpr TypingCase typing_cases[] = {
    {L::field, "primaryKey", "TRUE", "true"},
    {L::field, "primaryKey", "yes", "false"},
    {L::field, "primaryKey", "", "false"},
    {L::field, "primaryKey", " true", "false"},
    {L::field, "length", "255", "255"},
    {L::field, "length", " 255 ", "255"},
    {L::field, "length", "\xC2\xA0 0042\xE3\x80\x80", "42"},
    {L::field, "length", "+7", "7"},
    {L::field, "length", "-0", "0"},
    {L::field, "length", "-9223372036854775808", "-9223372036854775808"},
    {L::field, "length", "9223372036854775808", "\"9223372036854775808\""},
    {L::field, "length", "255px", "\"255px\""},
    {L::field, "length", "99999999999999999999", "\"99999999999999999999\""},
    {L::field, "length", "", "\"\""},
    {L::field, "length", " + ", "\" + \""},
    {L::operation_binding, "length", "50", "\"50\""},
    {L::data_source, "length", "50", "\"50\""},
    {L::validator, "max", "10", "10"},
    {L::validator, "max", "10.0", "10.0"},
    {L::validator, "max", "1e20", "1e+20"},
    {L::validator, "max", "inf", "\"inf\""},
    {L::validator, "max", "1e15", "1000000000000000.0"},
    {L::validator, "max", "1e3", "1000"},
    {L::validator, "min", ".5", "0.5"},
    {L::validator, "min", "5.", "5.0"},
    {L::validator, "min", "+2.5", "2.5"},
    {L::validator, "min", "1e", "\"1e\""},
    {L::validator, "min", "0x10", "\"0x10\""},
    {L::validator, "precision", "2.5", "\"2.5\""},
    {L::data_source, "dataSourceVersion", "2", "2"},
    {L::other, "enabled", "true", "true"},
    {L::other, "enabled", "True", "\"True\""},
    {L::other, "count", "5", "\"5\""},
    {L::other, "basic", "TRUE", "true"},
    {L::other, "action", "no", "false"},
    {L::server_object, "crudOnly", "true", "true"},
    {L::server_object, "length", "5", "\"5\""},
    {L::data_source, "linkTable", "TRUE", "\"TRUE\""},
    {L::data_source, "insertable", "false", "\"false\""},
    {L::operation_binding, "skipRowCount", "true", "true"},
};

TEST(TypeAttributeValue, TypesByNameAndLevel) {
  for (const auto& [level, name, text, expected] : typing_cases) {
    SCOPED_TRACE(std::string(name) + "=" + std::string(text));
    EXPECT_EQ(platform::to_json_text(type_attribute_value(level, name, text)), expected);
  }
}

TEST(IsListWrapper, LooksOnlyAtTheLevelsOwnTable) {
  EXPECT_TRUE(is_list_wrapper(L::validator, "dependentFields"));
  EXPECT_FALSE(is_list_wrapper(L::operation_binding, "dependentFields"));
  EXPECT_TRUE(is_list_wrapper(L::data_source, "cacheData"));
  EXPECT_FALSE(is_list_wrapper(L::other, "fields"));
}

}  // namespace
}  // namespace vorel::definitions
