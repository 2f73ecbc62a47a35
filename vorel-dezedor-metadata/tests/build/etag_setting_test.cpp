#include <vorel/metadata/etag_setting.hpp>

#include <gtest/gtest.h>

#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

using Kind = EtagSetting::Kind;

struct EtagCase {
  std::string_view definition;
  Kind kind;
  std::vector<std::string_view> columns;
  std::string_view sql_or_error;  // the sql text, or the error when `kind` is unset and this is not empty
};

const EtagCase etag_cases[] = {
    {R"({"etag": " native "})", Kind::native, {}, ""},
    {R"({"etag": false})", Kind::none, {}, ""},
    {R"({"etag": "false"})", Kind::none, {}, ""},
    {R"({"etag": " none "})", Kind::none, {}, ""},
    {R"({"etag": {"columns": [" a ", "", "b", "a"]}})", Kind::columns, {"a", "b", "a"}, ""},
    {R"({"etag": {"sql": "  xmin  "}})", Kind::sql, {}, "  xmin  "},
    {R"({"etagFields": "a, b,, c"})", Kind::columns, {"a", "b", "c"}, ""},
    {R"({"etag": null, "etagFields": "a, b,, c"})", Kind::columns, {"a", "b", "c"}, ""},
    {R"({"etag": "native", "etagFields": "a"})", Kind::native, {}, ""},
    {R"({"etagFields": ["a"]})", Kind::unset, {}, ""},
    {R"({})", Kind::unset, {}, ""},
    {R"([1])", Kind::unset, {}, ""},
};

TEST(ParseEtagSetting, ReadsEachForm) {
  for (const auto& [text, kind, columns, sql] : etag_cases) {
    SCOPED_TRACE(text);
    const auto setting = parse_etag_setting(testing::definition(text));
    ASSERT_TRUE(setting.has_value()) << setting.error();
    EXPECT_EQ(setting->kind, kind);
    std::vector<std::string_view> names;
    for (const auto& column : setting->columns) names.push_back(column.view());
    EXPECT_EQ(names, columns);
    EXPECT_EQ(setting->sql, sql);
  }
}

struct BadEtag {
  std::string_view definition;
  std::string_view error;
};

const BadEtag bad_etags[] = {
    {R"({"etag": "Native"})", "etag: `Native` is not none, native, {columns: [...]} or {sql: \"...\"}"},
    {R"({"etag": true})", "etag: is none, native, {columns: [...]} or {sql: \"...\"}"},
    {R"({"etag": 3})", "etag: is none, native, {columns: [...]} or {sql: \"...\"}"},
    {R"({"etag": ["a"]})", "etag: is none, native, {columns: [...]} or {sql: \"...\"}"},
    {R"({"etag": {"columns": []}})", "etag: columns names no property"},
    {R"({"etag": {"columns": [" ", ""]}})", "etag: columns names no property"},
    {R"({"etag": {"columns": ["a", 1]}})", "etag: columns is a list of property names"},
    {R"({"etag": {"columns": "a"}})", "etag: a mapping has exactly one key, `columns` (a list) or `sql` (an expression)"},
    {R"({"etag": {"sql": "  "}})", "etag: a mapping has exactly one key, `columns` (a list) or `sql` (an expression)"},
    {R"({"etag": {"sql": "x", "columns": ["a"]}})",
     "etag: a mapping has exactly one key, `columns` (a list) or `sql` (an expression)"},
    {R"({"etagFields": " , "})", "etag: columns names no property"},
};

TEST(ParseEtagSetting, RefusesMalformedSettingsWithTheirMessage) {
  for (const auto& [text, error] : bad_etags) {
    SCOPED_TRACE(text);
    const auto setting = parse_etag_setting(testing::definition(text));
    ASSERT_FALSE(setting.has_value());
    EXPECT_EQ(setting.error(), error);
  }
}

}  // namespace
}  // namespace vorel::metadata
