#include "service_build/pushdown.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace vorel::server::service_build {
namespace {

const std::vector<SourceColumn> columns = {
    {"id", ir::ScalarType::of(ir::ScalarKind::int64)},
    {"name", ir::ScalarType::of(ir::ScalarKind::string)},
    {"code", ir::ScalarType::of(ir::ScalarKind::string)},
};

platform::Json json(std::string_view text) {
  auto parsed = platform::parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(platform::Json{});
}

TEST(ReadPushdown, ReadsEverySetting) {
  auto empty = read_pushdown(json("{}"), columns);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(*empty, Pushdown{});

  auto full = read_pushdown(json(R"({"sort": true, "paging": true, "select": true, "collation": "ordinal",
      "key_batches": true, "filter": {"ops": ["le", "eq", "eq"], "fields": ["name", "id", "name"]}})"),
                            columns);
  ASSERT_TRUE(full.has_value()) << full.error();
  const Pushdown expected{.filter = PushdownFilter{{"id", "name"}, {PushdownOp::eq, PushdownOp::le}},
                          .sort = true, .paging = true, .select = true, .ordinal_collation = true, .key_batches = true};
  EXPECT_EQ(*full, expected);

  auto null_parts = read_pushdown(json(R"({"filter": null, "collation": null, "sort": false})"), columns);
  ASSERT_TRUE(null_parts.has_value()) << null_parts.error();
  EXPECT_EQ(*null_parts, Pushdown{});
}

TEST(ReadPushdown, RefusesWithTheFirstFault) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "pushdown: expected a mapping with filter, sort, paging, select, collation and key_batches"},
      {"[]", "pushdown: expected a mapping with filter, sort, paging, select, collation and key_batches"},
      {R"({"zap": 1, "limit": 2, "sort": true})",
       "pushdown: `limit` is not a pushdown setting (use filter, sort, paging, select, collation, key_batches)"},
      {R"({"sort": "yes"})", "pushdown: sort: expected true or false"},
      {R"({"paging": true, "key_batches": 1})", "pushdown: key_batches: expected true or false"},
      {R"({"collation": "binary"})", "pushdown: collation: \"binary\" is not supported; the only collation is `ordinal`"},
      {R"({"collation": 7})", "pushdown: collation: 7 is not supported; the only collation is `ordinal`"},
      {R"({"filter": ["id"]})", "pushdown: filter: expected a mapping with fields and ops"},
      {R"({"filter": {"ops": ["eq"], "where": 1, "fields": ["id"], "and": 2}})",
       "pushdown: filter: `and` is not a setting (use fields and ops)"},
      {R"({"filter": {"ops": ["eq"]}})", "pushdown: filter.fields: expected a non-empty list of names"},
      {R"({"filter": {"fields": [], "ops": ["eq"]}})", "pushdown: filter.fields: expected a non-empty list of names"},
      {R"({"filter": {"fields": ["id", 2], "ops": ["eq"]}})", "pushdown: filter.fields: expected a list of names"},
      {R"({"filter": {"fields": ["id", "price"], "ops": ["eq"]}})",
       "pushdown: filter.fields: `price` is not a field of the source (fields: id, name, code)"},
      {R"({"filter": {"fields": ["id"], "ops": "eq"}})", "pushdown: filter.ops: expected a non-empty list of names"},
      {R"({"filter": {"fields": ["id"], "ops": ["eq", "like"]}})",
       "pushdown: filter.ops: `like` is not an operator (use eq, ne, lt, le, gt, ge, in, isnull)"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto read = read_pushdown(json(text), columns);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), message);
  }
}

TEST(PushdownWarnings, NamesPagingWithoutSortAndTextComparisonsWithoutOrdinalCollation) {
  const std::string paging =
      "paging is declared without sort: `$top` and `$skip` always carry a key order, so vorel never passes the page to "
      "a source that cannot sort (declare `sort: true` as well)";
  const auto text_field = [](std::string_view field) {
    return "filter field `" + std::string(field) +
           "` is text: its comparisons are passed only when the source declares `collation: ordinal`";
  };
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"({"paging": true})", {paging}},
      {R"({"paging": true, "sort": true})", {}},
      {R"({"filter": {"fields": ["name"], "ops": ["isnull"]}})", {}},
      {R"({"filter": {"fields": ["name"], "ops": ["isnull", "eq"]}})", {text_field("name")}},
      {R"({"filter": {"fields": ["name", "id", "code"], "ops": ["lt"]}, "paging": true})",
       {paging, text_field("code"), text_field("name")}},
      {R"({"filter": {"fields": ["name"], "ops": ["eq"]}, "collation": "ordinal"})", {}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto read = read_pushdown(json(text), columns);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(pushdown_warnings(*read, columns), expected);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
