#include <vorel/odata/path_scan.hpp>

#include <string>

#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

struct SplitCase {
  std::string_view text;
  char separator;
  bool quotes_inside_parentheses_only;
  std::optional<std::vector<std::string_view>> pieces;
};

const SplitCase split_cases[] = {
    {"a,'b,c',d", ',', false, std::vector<std::string_view>{"a", "'b,c'", "d"}},
    {"a,%27b,c%27,d", ',', false, std::vector<std::string_view>{"a", "%27b,c%27", "d"}},
    {"f(a,b),c", ',', false, std::vector<std::string_view>{"f(a,b)", "c"}},
    {"a)", ',', false, std::nullopt},
    {"(a", ',', false, std::nullopt},
    {"'a", ',', false, std::nullopt},
    {"it's/x", '/', true, std::vector<std::string_view>{"it's", "x"}},
    {"K('a/b')/x", '/', true, std::vector<std::string_view>{"K('a/b')", "x"}},
    {"'it''s',b", ',', false, std::vector<std::string_view>{"'it''s'", "b"}},
    {"x eq 'a''", ',', false, std::nullopt},
    {"", ',', false, std::vector<std::string_view>{""}},
    {"a%2Fb/c", '/', true, std::vector<std::string_view>{"a%2Fb", "c"}},
};

TEST(SplitTopLevel, CutsOutsideLiteralsAndParentheses) {
  for (const auto& [text, separator, mode, expected] : split_cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(split_top_level(text, separator, mode), expected);
  }
}

TEST(ScanSeparators, FirstOnlyStopsAtTheFirstHit) {
  EXPECT_EQ(scan_separators("Orders(1)/x(", '(', true, false), std::vector<std::size_t>{6});
  EXPECT_EQ(scan_separators("Orders'x", '(', true, false), std::nullopt);
  EXPECT_EQ(scan_separators("", ',', false, false), std::vector<std::size_t>{});
}

TEST(SegmentIs, TakesTheDollarOrItsEncodingCaseSensitively) {
  EXPECT_TRUE(segment_is("$ref", "$ref"));
  EXPECT_TRUE(segment_is("%24ref", "$ref"));
  EXPECT_FALSE(segment_is("$Ref", "$ref"));
  EXPECT_FALSE(segment_is("%24REF", "$ref"));
  EXPECT_FALSE(segment_is("ref", "$ref"));
}

TEST(ParseQualifiedCall, ReadsNamespaceNameAndArguments) {
  auto call = parse_qualified_call("NS.Sub.F(x=1)");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->namespace_, "NS.Sub");
  EXPECT_EQ(call->name, "F");
  EXPECT_EQ(call->arguments, "x=1");
  auto empty = parse_qualified_call("NS.F()");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->arguments, "");
  EXPECT_FALSE(parse_qualified_call("NS.F")->arguments.has_value());
  for (const std::string_view bad : {"F(1)", "NS.F(", "NS..F", ".F", "NS.F-1", "NS.()"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_FALSE(parse_qualified_call(bad));
  }
}

}  // namespace
}  // namespace vorel::odata
