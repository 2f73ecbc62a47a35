#include <vorel/odata/query_body.hpp>

#include <string>

#include <gtest/gtest.h>

#include "test_engine.hpp"

namespace vorel::odata {
namespace {

using testing::make_engine;

struct BodyCase {
  std::string_view body;
  std::string_view url_query;
  std::string_view query;  // empty with an error
  std::string_view message;
  std::optional<std::string_view> target;
};

const BodyCase body_cases[] = {
    {"{}", "", ""},
    {"{}", "$top=1&&$skip=2", "$top=1&$skip=2"},
    {R"({"$top":5,"$filter":"Price gt 5","@p":"1"})", "$select=Name", "$select=Name&$filter=Price%20gt%205&@p=1&$top=5"},
    {R"({"$top":9007199254740991})", "", "$top=9007199254740991"},
    {R"({"$top":1e3,"$skip":-0})", "", "$top=1000&$skip=0"},
    {R"({"$top":10.0})", "", "$top=10"},
    {R"({"$count":true})", "", "$count=true"},
    {R"({"orderBy":[{"field":"a/b","descending":true},{"field":"c"}]})", "", "$orderby=$it/a/b%20desc,$it/c"},
    {R"({"select":[]})", "", "$select="},
    {R"({"select":["a","*"]})", "", "$select=a,*"},
    {R"({"select":["a/b","_x1"],"$select":"c"})", "", "$select=c&$select=a/b,_x1"},
    {R"({"$filter":"a+b&c%d e=/,'()$@"})", "", "$filter=a%2Bb%26c%25d%20e=/,'()$@"},
    {R"({"$top":5,"$top":6})", "", "", "the $query body gives a member more than once: a reader may take either value",
     "/$top"},
    {R"({"orderBy":[{"field":"a"},{"field":"a"}]})", "", "$orderby=$it/a,$it/a"},
    {"[1]", "", "", "the $query body is a JSON object of query options", std::nullopt},
    {R"({"$top":9007199254740992})", "", "", "the $query body: `$top` is a whole number from 0 to 9007199254740991",
     "/$top"},
    {R"({"$top":1.5})", "", "", "the $query body: `$top` is a whole number from 0 to 9007199254740991", "/$top"},
    {R"({"$skip":-0.5})", "", "", "the $query body: `$skip` is a whole number from 0 to 9007199254740991", "/$skip"},
    {R"({"$top":"5"})", "", "", "the $query body: `$top` is a whole number from 0 to 9007199254740991", "/$top"},
    {R"({"$count":1,"select":1})", "", "", "the $query body: `$count` is true or false", "/$count"},
    {R"({"$filter":1})", "", "", "the $query body: `$filter` is a string", "/$filter"},
    {R"({"filter":"x"})", "", "", "the $query body: unknown member `filter`", "/filter"},
    {R"({"$TOP":1})", "", "", "the $query body: unknown member `$TOP`", "/$TOP"},
    {R"({"":1})", "", "", "the $query body: unknown member ``", "/"},
    {R"({"a/b":1})", "", "", "the $query body: unknown member `a/b`", "/a~1b"},
    {R"({"select":["a//b"]})", "", "", "the $query body: `select` is a list of property names", "/select"},
    {R"({"select":["a b"]})", "", "", "the $query body: `select` is a list of property names", "/select"},
    {R"({"select":["1a"]})", "", "", "the $query body: `select` is a list of property names", "/select"},
    {R"({"select":["a/*"]})", "", "", "the $query body: `select` is a list of property names", "/select"},
    {R"({"orderBy":{}})", "", "", "the $query body: `orderBy` is a list of {field, descending}", "/orderBy"},
    {R"({"orderBy":[1]})", "", "", "the $query body: an `orderBy` item is {field, descending}", "/orderBy/0"},
    {R"({"orderBy":[{"field":"a","x":1}]})", "", "", "the $query body: an `orderBy` item has no member `x`",
     "/orderBy/0/x"},
    {R"({"orderBy":[{}]})", "", "", "the $query body: `field` is a property name or a path of navigations",
     "/orderBy/0/field"},
    {R"({"orderBy":[{"field":"a","descending":1}]})", "", "", "the $query body: `descending` is true or false",
     "/orderBy/0/descending"},
};

TEST(ParseQueryJsonBody, BuildsTheQueryTextOrRefusesTheMember) {
  const auto engine = make_engine();
  for (const auto& [body, url_query, query, message, target] : body_cases) {
    SCOPED_TRACE(std::string(body));
    auto result = parse_query_json_body(body, url_query, "Orders", engine);
    if (message.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(result->query, query);
    } else {
      ASSERT_FALSE(result.has_value()) << result->query;
      EXPECT_EQ(result.error().status, 400);
      EXPECT_EQ(result.error().message, message);
      EXPECT_EQ(result.error().target(), target);
    }
  }
}

TEST(ParseQueryJsonBody, TracesWhereThePiecesCameFrom) {
  const auto engine = make_engine();
  auto filtered = parse_query_json_body(R"({"$top":5,"$filter":"Price gt 5","@p":"1"})", "$select=Name", "Orders", engine);
  ASSERT_TRUE(filtered.has_value());
  EXPECT_EQ(filtered->origin.verbatim_filter, (std::pair<std::size_t, std::size_t>{0, 14}));
  EXPECT_EQ(filtered->origin.members, (std::vector<std::string>{"$top", "$filter", "@p"}));

  auto ordered = parse_query_json_body(R"({"orderBy":[{"field":"a/b","descending":true},{"field":"c"}]})", "", "Orders", engine);
  ASSERT_TRUE(ordered.has_value());
  ASSERT_EQ(ordered->origin.order_by.size(), 2u);
  EXPECT_EQ(ordered->origin.order_by[0].start, 0u);
  EXPECT_EQ(ordered->origin.order_by[0].end, 7u);
  EXPECT_EQ(ordered->origin.order_by[1].start, 15u);
  EXPECT_EQ(ordered->origin.order_by[1].end, 20u);
  EXPECT_EQ(ordered->origin.order_by[1].index, 1u);
  EXPECT_FALSE(ordered->origin.select_member);
}

TEST(ParseQueryJsonBody, MergesCriteriaWithOneFilter) {
  const auto engine = make_engine();
  const std::string criteria = R"("criteria":{"op":"eq","field":"Name","value":"x"})";
  auto alone = parse_query_json_body("{" + criteria + "}", "", "Orders", engine);
  ASSERT_TRUE(alone.has_value()) << alone.error().message;
  ASSERT_TRUE(alone->origin.criteria.has_value());
  EXPECT_EQ(alone->origin.criteria->offset, 0u);
  EXPECT_TRUE(alone->query.starts_with("$filter=")) << alone->query;

  auto with_url_filter = parse_query_json_body("{" + criteria + "}", "$filter=ID%20eq%201&$top=2", "Orders", engine);
  ASSERT_TRUE(with_url_filter.has_value()) << with_url_filter.error().message;
  EXPECT_EQ(with_url_filter->origin.criteria->offset, 1u);
  EXPECT_TRUE(with_url_filter->query.ends_with(")%20and%20(ID%20eq%201)&$top=2")) << with_url_filter->query;
  EXPECT_FALSE(with_url_filter->origin.verbatim_filter.has_value());

  auto with_apply = parse_query_json_body("{" + criteria + "}", "Apply=groupby((Name))", "Orders", engine);
  ASSERT_FALSE(with_apply.has_value());
  EXPECT_EQ(with_apply.error().message,
            "criteria filters the set's own fields; put the filter inside `$apply` as `filter(...)`");
  EXPECT_EQ(with_apply.error().target(), "/criteria");

  auto two_filters = parse_query_json_body("{" + criteria + R"(,"$filter":"ID eq 2"})", "$filter=ID%20eq%201", "Orders", engine);
  ASSERT_FALSE(two_filters.has_value());
  EXPECT_EQ(two_filters.error().message, "the system query option $filter must not be specified more than once");
  EXPECT_EQ(two_filters.error().target(), "/$filter");

  auto bad = parse_query_json_body(R"({"criteria":{"op":"nope"}})", "", "Orders", engine);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message.starts_with("criteria: ")) << bad.error().message;
  EXPECT_TRUE(bad.error().target()->starts_with("/criteria")) << *bad.error().target();
}

}  // namespace
}  // namespace vorel::odata

namespace vorel::odata {
namespace {

ODataError located(std::uint16_t status, std::string message, std::string option, std::size_t start, std::size_t end) {
  return ODataError(status, "InvalidQuery", std::move(message)).with_location(QueryLocation{std::move(option), start, end});
}

TEST(LocateQueryBodyError, PointsTheErrorAtTheBodyMember) {
  const auto engine = testing::make_engine();
  auto body = parse_query_json_body(
      R"({"$top":1,"criteria":{"op":"and","args":[{"op":"eq","field":"Name","value":"x"},{"op":"eq","field":"Nope","value":1}]},)"
      R"("orderBy":[{"field":"a"},{"field":"b"}],"select":["Name"]})",
      "", "Orders", engine);
  ASSERT_TRUE(body.has_value()) << body.error().message;
  const auto& origin = body->origin;
  const std::string filter = body->query.substr(8, body->query.find('&') - 8);
  const auto nope = filter.find("Nope");
  ASSERT_NE(nope, std::string::npos) << filter;

  auto in_criteria = locate_query_body_error(
      origin, located(400, "$filter: unknown property Nope (at position 3)", "$filter", nope, nope + 4));
  EXPECT_EQ(in_criteria.message, "criteria: unknown property Nope");
  ASSERT_TRUE(in_criteria.target().has_value());
  EXPECT_TRUE(in_criteria.target()->starts_with("/criteria/args/1")) << *in_criteria.target();

  auto forbidden = locate_query_body_error(origin, located(403, "may not be read", "$filter", nope, nope + 4));
  EXPECT_EQ(forbidden.message, "may not be read");
  EXPECT_TRUE(forbidden.target()->starts_with("/criteria")) << *forbidden.target();

  const auto second_item = body->query.find("$it/b");
  ASSERT_NE(second_item, std::string::npos);
  auto in_order = locate_query_body_error(origin, located(400, "$orderby: bad b", "$orderby", 10, 11));
  EXPECT_EQ(in_order.message, "orderBy: bad b");
  EXPECT_EQ(in_order.target(), "/orderBy/1");

  auto select = locate_query_body_error(origin, invalid_query("bad select").with_target("$select"));
  EXPECT_EQ(select.target(), "/select");

  auto by_option = locate_query_body_error(origin, invalid_query("too large").with_option("$top"));
  EXPECT_EQ(by_option.target(), "/$top");

  // The option travels as data: a message that merely starts with a member's name is left alone.
  auto by_text = locate_query_body_error(origin, invalid_query("$top: too large"));
  EXPECT_EQ(by_text.target(), std::nullopt);

  auto other_option = locate_query_body_error(origin, invalid_query("too large").with_option("$skip"));
  EXPECT_EQ(other_option.target(), std::nullopt);

  auto untouched = locate_query_body_error(origin, invalid_query("something else"));
  EXPECT_EQ(untouched.target(), std::nullopt);
}

}  // namespace
}  // namespace vorel::odata
