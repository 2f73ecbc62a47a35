#include <vorel/odata/query_options.hpp>

#include <chrono>
#include <span>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/platform/cancel_scope.hpp>

namespace vorel::odata {
namespace {

using namespace std::chrono_literals;

std::string describe(const RequestOptions& options);

std::string describe_items(const std::vector<ExpandItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += item.name;
    if (item.count) out += "/$count";
    const std::string inner = describe(item.options);
    if (!inner.empty()) out += "(" + inner + ")";
  }
  return out;
}

// "filter=..;top=5;expand=[A(top=1)]" with the fields that are set, in declaration order.
std::string describe(const RequestOptions& options) {
  std::vector<std::string> parts;
  const auto text = [&](std::string_view name, const std::optional<std::string>& value) {
    if (value) parts.push_back(fmt::format("{}={}", name, *value));
  };
  text("filter", options.filter);
  text("orderby", options.orderby);
  text("select", options.select);
  text("apply", options.apply);
  text("compute", options.compute);
  if (!options.expand.empty()) parts.push_back("expand=[" + describe_items(options.expand) + "]");
  if (options.levels) {
    const auto* number = std::get_if<std::uint32_t>(&options.levels->value);
    parts.push_back(number ? fmt::format("levels={}", *number) : "levels=max");
  }
  if (options.top) parts.push_back(fmt::format("top={}", *options.top));
  if (options.skip) parts.push_back(fmt::format("skip={}", *options.skip));
  if (options.count) parts.push_back(fmt::format("count={}", *options.count));
  text("skiptoken", options.skiptoken);
  text("format", options.format);
  return fmt::format("{}", fmt::join(parts, ";"));
}

struct OptionsCase {
  std::string_view query;
  std::string_view options;  // described; empty with an error
  std::uint16_t status = 0;
  std::string_view message;
  std::optional<std::string_view> target;
};

const OptionsCase option_cases[] = {
    {"", ""},
    {"$filter=Name+eq+'a+b'", "filter=Name%20eq%20'a%20b'"},
    {"$top=5&&$skip=2&", "top=5;skip=2"},
    {"%24top=5", "top=5"},
    {"top=10", "top=10"},
    {"$Top=0&$SKIP=0", "top=0;skip=0"},
    {"Filter=a&SELECT=b&$Expand=C&COUNT=true", "filter=a;select=b;expand=[C];count=true"},
    {"$top=9223372036854775807", "top=9223372036854775807"},
    {"$top=%35", "top=5"},
    {"$filter=a=b", "filter=a=b"},
    {"$filter=", "filter="},
    {"$count=True", "count=true"},
    {"$count=false", "count=false"},
    {"foo=bar&=1", ""},
    {"index=1&deltatoken=x&schemaversion=1&id=5", ""},
    {"$format=json&$skiptoken=a%2Cb", "skiptoken=a,b;format=json"},
    {"$select=Name,Total&$orderby=Total%20desc&$compute=Total%20mul%202%20as%20T&$apply=aggregate(Total)",
     "orderby=Total%20desc;select=Name,Total;apply=aggregate(Total);compute=Total%20mul%202%20as%20T"},
    {"$top=1+0", "", 400, "$top must be a non-negative integer, found `1 0`", "$top"},
    {"$top=9223372036854775808", "", 400, "$top is too large: `9223372036854775808`", "$top"},
    {"$top=99999999999999999999", "", 400, "$top is too large: `99999999999999999999`", "$top"},
    {"$top=-1", "", 400, "$top must be a non-negative integer, found `-1`", "$top"},
    {"$top=%2B5", "", 400, "$top must be a non-negative integer, found `+5`", "$top"},
    {"$top=", "", 400, "$top must be a non-negative integer, found ``", "$top"},
    {"$skip=1.5", "", 400, "$skip must be a non-negative integer, found `1.5`", "$skip"},
    {"$top=%3", "", 400, "$top must be a non-negative integer, found ``", "$top"},
    {"$TOP=10&$top=10", "", 400, "the system query option $top must not be specified more than once", "$top"},
    {"$top=5&$top=abc", "", 400, "$top must be a non-negative integer, found `abc`", "$top"},
    {"$count=1", "", 400, "$count must be true or false, found `1`", "$count"},
    {"$count=true&count=false", "", 400, "the system query option $count must not be specified more than once", "$count"},
    {"$levels=2", "", 400, "$levels is an expand option, not a query option of the request", "$levels"},
    {"$foo=1", "", 400, "unknown system query option `$foo`", "$foo"},
    {"$search=x", "", 501, "the system query option $search is not supported", "$search"},
    {"search=x", "", 501, "the system query option $search is not supported", "$search"},
    {"$index=1", "", 501, "the system query option $index is not supported", "$index"},
    {"$DeltaToken=1", "", 501, "the system query option $deltatoken is not supported", "$deltatoken"},
    {"$id=Orders(1)", "", 501, "the system query option $id is not supported", "$id"},
    {"$ID=x&$foo=1", "", 501, "the system query option $id is not supported", "$id"},
    {"$filter=a&filter=b", "", 400, "the system query option $filter must not be specified more than once", "$filter"},
    {"$format=%zz", "", 400, "malformed value of $format", "$format"},
    {"%2=1", "", 400, "malformed option name `%2`", std::nullopt},
    {"%FF=1", "", 400, "malformed option name `%FF`", std::nullopt},
    {"@p=1&@p=2", "", 400, "parameter alias `@p` is given more than once", "@p"},
    {"@p=1&%40p=2", "", 400, "parameter alias `@p` is given more than once", "@p"},
    // $expand
    {"$expand=Orders,Customer", "expand=[Orders,Customer]"},
    {"$expand= Orders ( $top = 1 ) ", "", 400, "$top must be a non-negative integer, found ` 1 `", "$top"},
    {"$expand= Orders ( $top =1) ", "expand=[Orders(top=1)]"},
    {"$expand=Orders%20($top=1)", "expand=[Orders (top=1)]"},  // trimmed before decoding
    {"$expand=Orders($top=%201)", "", 400, "$top must be a non-negative integer, found ` 1`", "$top"},
    {"$expand=Orders($filter=Name eq 'a,b';$top=2)", "expand=[Orders(filter=Name eq 'a,b';top=2)]"},
    {"$expand=Orders%28%24top%3D1%29", "expand=[Orders(top=1)]"},
    {"$expand=Orders($filter=Name%20eq%20%27x%27)", "expand=[Orders(filter=Name%20eq%20'x')]"},
    {"$expand=Orders($filter=Name eq 'x)", "", 400, "$expand has unbalanced parentheses or quotes", "$expand"},
    {"$expand=Orders)", "", 400, "$expand has unbalanced parentheses or quotes", "$expand"},
    {"$expand=Orders(a)b", "", 400, "$expand has unbalanced parentheses or quotes", "$expand"},
    {"$expand=", "", 400, "$expand has an empty item", "$expand"},
    {"$expand=A,,B", "", 400, "$expand has an empty item", "$expand"},
    {"$expand=A,", "", 400, "$expand has an empty item", "$expand"},
    {"$expand=/$count", "", 400, "$expand has an empty item", "$expand"},
    {"$expand=Orders/$count($filter=Total gt 5)", "expand=[Orders/$count(filter=Total gt 5)]"},
    {"$expand=Orders/$count($top=1)", "", 400, "Orders/$count accepts only $filter", "$expand"},
    {"$expand=Orders/$count($levels=2)", "", 400, "Orders/$count accepts only $filter", "$expand"},
    {"$expand=Orders/$ref", "", 501, "$expand=Orders/$ref: entity references are not supported", "$expand"},
    {"$expand=Orders/NS.Type", "", 501, "$expand=Orders/NS.Type: type-cast and path segments are not supported",
     "$expand"},
    {"$expand=Orders/$count/x", "", 501, "$expand=Orders/$count/x: type-cast and path segments are not supported",
     "$expand"},
    {"$expand=Orders($top)", "", 400, "expand option `$top` of `Orders` has no value", "$expand"},
    {"$expand=Orders(@p=1)", "", 501, "parameter alias assignment inside $expand is not supported", "$expand"},
    {"$expand=Orders($levels=max;$expand=Items)", "expand=[Orders(expand=[Items];levels=max)]"},
    {"$expand=Orders($levels=007)", "expand=[Orders(levels=7)]"},
    {"$expand=Orders($levels=0)", "", 400, "$levels must be a positive integer or `max`, found `0`", "$levels"},
    {"$expand=Orders($levels=4294967296)", "", 400, "$levels must be a positive integer or `max`, found `4294967296`",
     "$levels"},
    {"$expand=Orders($apply=groupby((Name)))", "", 501, "$apply inside $expand is not supported", "$apply"},
    {"$expand=Orders($format=json)", "", 400, "$format is not an expand option", "$format"},
    {"$expand=Orders($top=1;$top=2)", "", 400, "the system query option $top must not be specified more than once",
     "$top"},
    {"$expand=Orders()", "expand=[Orders]"},
    {"$expand=Orders($top=1;)", "expand=[Orders(top=1)]"},
    {"$expand=*", "expand=[*]"},
    {"$expand=*($levels=2)", "expand=[*(levels=2)]"},
    {"$expand=*($top=1)", "", 400, "$expand=* accepts only $levels", "$expand"},
    {"$expand=*,*", "", 400, "* appears in more than one $expand item", "$expand"},
    {"$expand=*,A", "expand=[*,A]"},
    {"$expand=A,A/$count", "", 400, "A appears in more than one $expand item", "$expand"},
    {"$expand=A&$expand=B", "", 400, "the system query option $expand must not be specified more than once", "$expand"},
    {"$expand=A(%24expand%3DB)", "expand=[A(expand=[B])]"},
};

// Each case reads as its description, or fails with its status, message and target.
void expect_each_parses(std::span<const OptionsCase> cases) {
  for (const auto& [query, options, status, message, target] : cases) {
    SCOPED_TRACE(std::string(query));
    auto result = parse_query_options(query, {.expand_depth = 3});
    if (status == 0) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(describe(result->options), options);
    } else {
      ASSERT_FALSE(result.has_value()) << describe(result->options);
      EXPECT_EQ(result.error().status, status);
      EXPECT_EQ(result.error().message, message);
      EXPECT_EQ(result.error().target(), target);
    }
  }
}

TEST(ParseQueryOptions, ReadsOptionsOrGivesTheFirstError) {
  expect_each_parses(option_cases);
}

// $expand inputs of the OData URL-conventions test cases (odata-abnf-testcases.yaml, rule
// expand), with what this engine makes of them: references, paths, $search and aliases inside
// $expand are outside what it serves.
const OptionsCase conformance_expand_cases[] = {
    {"$expand=Items", "expand=[Items]"},
    {"expand=Items", "expand=[Items]"},
    {"$expand=Customer,Items($expand=Product)", "expand=[Customer,Items(expand=[Product])]"},
    {"expand=Customer,Items(expand=Product)", "expand=[Customer,Items(expand=[Product])]"},
    {"$expand=Customer($levels=4)", "expand=[Customer(levels=4)]"},
    {"expand=Customer(levels=4)", "expand=[Customer(levels=4)]"},
    {"$expand=Items($count=true)", "expand=[Items(count=true)]"},
    {"$expand=Items/$count", "expand=[Items/$count]"},
    {"expand=Items/$count(filter=Name eq 'Hugo')", "expand=[Items/$count(filter=Name eq 'Hugo')]"},
    {"$expand=Items/$ref", "", 501, "$expand=Items/$ref: entity references are not supported", "$expand"},
    {"$expand=Items/$count($search=Hugo)", "", 501, "the system query option $search is not supported", "$search"},
    {"$expand=Items/$count($count=true)", "", 400, "Items/$count accepts only $filter", "$expand"},
    {"$expand=Items($select=Quantity;$expand=Product($select=Name,Price);@c=15)", "", 501,
     "parameter alias assignment inside $expand is not supported", "$expand"},
    {"$expand=Address/Country", "", 501, "$expand=Address/Country: type-cast and path segments are not supported",
     "$expand"},
    {"$expand=Category($levels=4),Category($levels=max)", "", 400, "Category appears in more than one $expand item",
     "$expand"},
    {"$expand=*,*/$ref,*($levels=2),Category", "", 501, "$expand=*/$ref: entity references are not supported",
     "$expand"},
};

TEST(ParseQueryOptions, ReadsTheExpandCasesOfTheUrlConventions) {
  expect_each_parses(conformance_expand_cases);
}

TEST(ParseQueryOptions, CollectsAliasesAndPiecesAsWritten) {
  auto result = parse_query_options("@p=1&$filter=Price%20gt%20@p&%40q='a+b'&foo=bar&&", {.expand_depth = 3});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->aliases.size(), 2u);
  EXPECT_EQ(result->aliases.at("p"), "1");
  EXPECT_EQ(result->aliases.at("q"), "'a%20b'");
  const std::vector<std::string> pieces{"@p=1", "$filter=Price%20gt%20@p", "%40q='a%20b'", "foo=bar"};
  EXPECT_EQ(result->pieces, pieces);
  EXPECT_EQ(result->options.filter, "Price%20gt%20@p");
}

TEST(ParseExpand, TheNestingLimitCountsLevels) {
  EXPECT_TRUE(parse_query_options("$expand=A($expand=B)", {.expand_depth = 2}).has_value());
  auto deep = parse_query_options("$expand=A($expand=B($expand=C))", {.expand_depth = 2});
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().code, "QueryTooExpensive");
  EXPECT_EQ(deep.error().message, "$expand is nested more than 2 levels deep");
  auto none = parse_query_options("$expand=A", {.expand_depth = 0});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "$expand is nested more than 0 levels deep");
}

// A list of `count` distinct navigations: N0,N1,...
std::string expand_list(std::size_t count, std::string_view prefix = "N") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += fmt::format("{}{}", prefix, i);
  }
  return text;
}

TEST(ParseExpand, EachListIsHeldToTheItemLimit) {
  struct Case {
    std::string query;
    std::string_view error;  // empty: accepted
  };
  const Case cases[] = {
      {"$expand=" + expand_list(3), ""},
      {"$expand=" + expand_list(4), "$expand has more than 3 items"},
      {"$expand=A($expand=" + expand_list(3) + ")", ""},
      {"$expand=A($expand=" + expand_list(4) + ")", "$expand has more than 3 items"},  // a nested list too
      {"$expand=" + expand_list(2) + ",A($expand=" + expand_list(3) + ")", ""},        // each list on its own
  };
  for (const auto& [query, error] : cases) {
    SCOPED_TRACE(query);
    auto result = parse_query_options(query, {.expand_depth = 3, .max_list_items = 3});
    if (error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().status, 400);
      EXPECT_EQ(result.error().code, "QueryTooExpensive");
      EXPECT_EQ(result.error().message, error);
      EXPECT_EQ(result.error().target(), "$expand");
    }
  }
}

TEST(ParseExpand, ManyItemsAreCheckedInLinearTime) {
  // 100,000 distinct items under a limit that admits them, then the same over the default limit:
  // a pairwise duplicate check took minutes here.
  const std::string many = "$expand=" + expand_list(100000);
  const auto started = std::chrono::steady_clock::now();
  auto admitted = parse_query_options(many, {.expand_depth = 3, .max_list_items = 100000});
  ASSERT_TRUE(admitted.has_value()) << admitted.error().message;
  EXPECT_EQ(admitted->options.expand.size(), 100000u);
  auto refused = parse_query_options(many, {.expand_depth = 3});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "$expand has more than 10000 items");
  // A pairwise check takes minutes and a linear one a fraction of a second; the bound leaves room
  // for a loaded machine and for sanitizer builds, which run this several times slower.
#if defined(__SANITIZE_ADDRESS__)
  constexpr auto bound = std::chrono::seconds(20);
#else
  constexpr auto bound = std::chrono::seconds(5);
#endif
  EXPECT_LT(std::chrono::steady_clock::now() - started, bound);

  auto repeated = parse_query_options(many + ",N99999", {.expand_depth = 3, .max_list_items = 200000});
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().message, "N99999 appears in more than one $expand item");
}

TEST(ParseExpand, StopsWhenTheRequestIsCancelledOrPastItsDeadline) {
  const std::string query = "$expand=" + expand_list(2000);
  auto cancelled_scope = platform::CancelScope::create();
  cancelled_scope->cancel();
  struct Case {
    const char* name;
    platform::StopCheck stop;
    bool stops;
  };
  Case cases[] = {
      {"live", platform::StopCheck(platform::CancelScope::create(), std::chrono::steady_clock::now() + 1h), false},
      {"client gone", platform::StopCheck(cancelled_scope, std::nullopt), true},
      {"deadline passed", platform::StopCheck(nullptr, std::chrono::steady_clock::now() - 1ms), true},
  };
  for (auto& [name, stop, stops] : cases) {
    SCOPED_TRACE(name);
    auto result = parse_query_options(query, {.expand_depth = 3, .stop = &stop});
    if (!stops) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().status, 503);
      EXPECT_EQ(result.error().code, "Timeout");
      EXPECT_EQ(result.error().message, "the request timed out");
    }
  }
}

TEST(ExpandTreeHasCompute, FindsComputeAtAnyDepth) {
  auto options = parse_query_options("$expand=A($expand=B($compute=x%20as%20y)),C", {.expand_depth = 4});
  ASSERT_TRUE(options.has_value()) << options.error().message;
  EXPECT_TRUE(expand_tree_has_compute(options->options.expand[0]));
  EXPECT_FALSE(expand_tree_has_compute(options->options.expand[1]));
}

}  // namespace
}  // namespace vorel::odata
