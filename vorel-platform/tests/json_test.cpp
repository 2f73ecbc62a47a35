#include <vorel/platform/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::platform {
namespace {

using namespace std::string_view_literals;

Json parse_or_fail(std::string_view text, const JsonParseOptions& options = {}) {
  auto result = parse_json(text, options);
  if (!result) {
    ADD_FAILURE() << "parse failed at " << result.error().offset << ": " << result.error().message;
    return Json();
  }
  return std::move(*result);
}

std::vector<std::string> member_names(const Json& value) {
  std::vector<std::string> names;
  if (const JsonObject* object = value.if_object()) {
    for (const auto& [name, member_value] : *object) names.push_back(name);
  }
  return names;
}

// Input text and the compact text it must come back as.
struct RoundTrip {
  std::string_view input;
  std::string_view compact;
};
constexpr RoundTrip round_trips[] = {
    {"null", "null"},
    {"true", "true"},
    {"false", "false"},
    {" \t\r\n 0 \n", "0"},
    {"-0", "-0"},
    {"1.50", "1.50"},
    {"1E400", "1E400"},
    {"-12.5e-0010", "-12.5e-0010"},
    {"123456789012345678901234567890.123456789e-999999", "123456789012345678901234567890.123456789e-999999"},
    {"\"\"", "\"\""},
    {R"("\u00e9\u20AC\/")", "\"é€/\""},
    {R"("\u001F\u007f")", "\"\\u001f\x7f\""},
    {"[]", "[]"},
    {"{}", "{}"},
    {"[ 1 , [ ] , { } , \"a\" ]", "[1,[],{},\"a\"]"},
    {R"({ "b" : 1 , "a" : [ {"c": null} ], "b": true })", R"({"b":1,"a":[{"c":null}],"b":true})"},
    {R"([[[[["deep"]]]]])", R"([[[[["deep"]]]]])"},
};

TEST(ParseJson, WritesBackTheCompactText) {
  for (const auto& [input, compact] : round_trips) {
    SCOPED_TRACE(input);
    const Json value = parse_or_fail(input);
    EXPECT_EQ(to_json_text(value), compact);
    EXPECT_EQ(parse_or_fail(to_json_text(value)), value);
  }
}

// Number text and what each accessor makes of it.
struct NumberCase {
  std::string_view text;
  std::optional<std::int64_t> int64;
  std::optional<std::uint64_t> uint64;
  std::optional<double> real;
};
constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64_min = std::numeric_limits<std::int64_t>::min();
constexpr auto uint64_max = std::numeric_limits<std::uint64_t>::max();
const NumberCase number_cases[] = {
    {"0", 0, 0u, 0.0},
    {"-0", 0, 0u, -0.0},
    {"-1", -1, std::nullopt, -1.0},
    {"1.50", std::nullopt, std::nullopt, 1.5},
    {"0.1", std::nullopt, std::nullopt, 0.1},
    {"1.0", 1, 1u, 1.0},
    {"1e2", 100, 100u, 100.0},
    {"1E+2", 100, 100u, 100.0},
    {"12300e-2", 123, 123u, 123.0},
    {"10e-1", 1, 1u, 1.0},
    {"1e-1", std::nullopt, std::nullopt, 0.1},
    {"1.5e1", 15, 15u, 15.0},
    {"0.000e5", 0, 0u, 0.0},
    {"0e999999999999999999999", 0, 0u, 0.0},
    {"100000000000000000000e-2", 1000000000000000000, 1000000000000000000u, 1e18},
    {"9223372036854775807", int64_max, 9223372036854775807u, 9223372036854775807.0},
    {"9223372036854775808", std::nullopt, 9223372036854775808u, 9223372036854775808.0},
    {"-9223372036854775808", int64_min, std::nullopt, -9223372036854775808.0},
    {"-9223372036854775809", std::nullopt, std::nullopt, -9223372036854775809.0},
    {"18446744073709551615", std::nullopt, uint64_max, 18446744073709551615.0},
    {"1.8446744073709551615e19", std::nullopt, uint64_max, 18446744073709551615.0},
    {"18446744073709551616", std::nullopt, std::nullopt, 18446744073709551616.0},
    {"123456789012345678901234567890", std::nullopt, std::nullopt, 1.2345678901234568e29},
    {"1e19", std::nullopt, 10000000000000000000u, 1e19},
    {"1e20", std::nullopt, std::nullopt, 1e20},
    {"1e400", std::nullopt, std::nullopt, std::nullopt},
    {"-1e400", std::nullopt, std::nullopt, std::nullopt},
    {"1e-400", std::nullopt, std::nullopt, std::nullopt},
    {"4.9e-324", std::nullopt, std::nullopt, 4.9e-324},
    {"1.7976931348623157e308", std::nullopt, std::nullopt, 1.7976931348623157e308},
};

TEST(JsonNumber, KeepsTextAndConvertsOnDemand) {
  for (const auto& [text, int64, uint64, real] : number_cases) {
    SCOPED_TRACE(text);
    const Json value = parse_or_fail(text);
    ASSERT_TRUE(value.is_number());
    EXPECT_EQ(value.number_text(), text);
    EXPECT_EQ(value.as_int64(), int64);
    EXPECT_EQ(value.as_uint64(), uint64);
    EXPECT_EQ(value.as_double(), real);
    if (real && *real == 0) {
      EXPECT_EQ(std::signbit(*value.as_double()), text.starts_with('-'));
    }
  }
}

TEST(JsonNumber, NonNumbersHaveNoNumberValue) {
  for (const Json& value : {Json(), Json(true), Json("1"), Json(JsonArray{1}), Json(JsonObject{{"a", 1}})}) {
    EXPECT_EQ(value.number_text(), "");
    EXPECT_EQ(value.as_int64(), std::nullopt);
    EXPECT_EQ(value.as_uint64(), std::nullopt);
    EXPECT_EQ(value.as_double(), std::nullopt);
  }
}

struct ConstructedNumber {
  Json value;
  std::string_view text;
};

TEST(JsonNumber, ConstructsCanonicalText) {
  const ConstructedNumber cases[] = {
      {Json(0), "0"},
      {Json(-42), "-42"},
      {Json(std::uint8_t{200}), "200"},
      {Json(int64_min), "-9223372036854775808"},
      {Json(uint64_max), "18446744073709551615"},
      {Json(0.0), "0"},
      {Json(-0.0), "-0"},
      {Json(1.5), "1.5"},
      {Json(0.1), "0.1"},
      {Json(100000.0), "100000"},
      {Json(1e21), "1e+21"},
      {Json(1e300), "1e+300"},
      {Json(1e-7), "1e-7"},
      {Json(-2.5e-05), "-2.5e-5"},
      {Json(5e-324), "5e-324"},
      {Json(1.7976931348623157e308), "1.7976931348623157e+308"},
      {Json(123456789012345680.0), "1.2345678901234568e+17"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(value.is_number());
    EXPECT_EQ(value.number_text(), text);
    // The text reads back as the same double and is valid JSON.
    EXPECT_EQ(parse_or_fail(text), value);
  }
  EXPECT_EQ(Json(0.1).as_double(), 0.1);
  EXPECT_EQ(Json(1e-7).as_double(), 1e-7);
}

TEST(JsonNumber, NonFiniteDoublesBecomeNull) {
  EXPECT_TRUE(Json(std::numeric_limits<double>::quiet_NaN()).is_null());
  EXPECT_TRUE(Json(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(Json(-std::numeric_limits<double>::infinity()).is_null());
}

TEST(JsonNumber, FromTextAcceptsOnlyJsonNumbers) {
  for (std::string_view text : {"0", "-0", "1.50", "1e400", "-1E-7", "12345678901234567890123"}) {
    SCOPED_TRACE(text);
    const auto value = Json::number_from_text(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->number_text(), text);
  }
  for (std::string_view text : {"", "-", "01", "-01", "1.", ".5", "+1", "1e", "1e+", " 1", "1 ", "NaN", "0x10", "1.5.2"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Json::number_from_text(text), std::nullopt);
  }
}

// A string body between "x and y" and whether it is well-formed UTF-8.
struct Utf8Case {
  std::string_view bytes;
  bool valid;
};
constexpr Utf8Case utf8_cases[] = {
    {"\xC2\x80", true},               // U+0080, smallest two-byte form
    {"\xC3\xA9", true},               // é
    {"\xDF\xBF", true},               // U+07FF
    {"\xE0\xA0\x80", true},           // U+0800, smallest three-byte form
    {"\xE2\x82\xAC", true},           // €
    {"\xED\x9F\xBF", true},           // U+D7FF, just below the surrogates
    {"\xEE\x80\x80", true},           // U+E000, just above them
    {"\xEF\xBF\xBF", true},           // U+FFFF
    {"\xF0\x90\x80\x80", true},       // U+10000, smallest four-byte form
    {"\xF0\x9F\x98\x80", true},       // 😀
    {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF, the last code point
    {"\x80", false},                  // continuation byte without a lead
    {"\xBF", false},
    {"\xC0\x80", false},              // overlong U+0000
    {"\xC1\xBF", false},              // overlong U+007F
    {"\xC3", false},                  // lead byte cut short by the closing quote
    {"\xC3\x41", false},              // lead byte followed by ASCII
    {"\xE0\x80\x80", false},          // overlong U+0000
    {"\xE0\x9F\xBF", false},          // overlong U+07FF
    {"\xE2\x82", false},              // truncated
    {"\xED\xA0\x80", false},          // surrogate U+D800 encoded
    {"\xED\xBF\xBF", false},          // surrogate U+DFFF encoded
    {"\xF0\x80\x80\x80", false},      // overlong
    {"\xF0\x8F\xBF\xBF", false},      // overlong U+FFFF
    {"\xF4\x90\x80\x80", false},      // U+110000
    {"\xF5\x80\x80\x80", false},      // lead byte beyond U+10FFFF
    {"\xF0\x9F\x98", false},          // truncated
    {"\xFE", false},
    {"\xFF", false},
};

TEST(ParseJson, ValidatesUtf8InStrings) {
  for (const auto& [bytes, valid] : utf8_cases) {
    const std::string body = "x" + std::string(bytes) + "y";
    SCOPED_TRACE(testing::PrintToString(body));
    const std::string text = "\"" + body + "\"";
    const auto result = parse_json(text);
    if (valid) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result->if_string(), body);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, "invalid UTF-8 in string");
      EXPECT_EQ(result.error().offset, 2u);
    }
  }
}

TEST(ParseJson, ValidatesUtf8PastTheFastScan) {
  // The bad byte sits after a long run of plain ASCII, and again inside a member name.
  const std::string prefix(40, 'a');
  const std::string text = "{\"" + prefix + "\xC0\xAF\":1}";
  const auto result = parse_json(text);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "invalid UTF-8 in string");
  EXPECT_EQ(result.error().offset, 2 + prefix.size());
}

struct EscapeCase {
  std::string_view text;
  std::string_view decoded;
};
constexpr EscapeCase escape_cases[] = {
    {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
    {R"("\u0041\u00e9\u00E9")", "A\xC3\xA9\xC3\xA9"},
    {R"("\u0000")", "\0"sv},
    {R"("\u07FF\u0800\uFFFF")", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
    {R"("\ud800\udc00")", "\xF0\x90\x80\x80"},
    {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
    {R"("a\nb\u0020c")", "a\nb c"},
    {R"("long plain text before the escape \t and after it")", "long plain text before the escape \t and after it"},
};

TEST(ParseJson, DecodesEscapesAndSurrogatePairs) {
  for (const auto& [text, decoded] : escape_cases) {
    SCOPED_TRACE(text);
    const Json value = parse_or_fail(text);
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(*value.if_string(), decoded);
  }
}

struct BadInput {
  std::string_view text;
  std::string_view message;
  std::size_t offset;
};
constexpr BadInput bad_inputs[] = {
    {"", "expected value, found end of input", 0},
    {"   ", "expected value, found end of input", 3},
    {"[1,]", "expected value, found ']'", 3},
    {"[", "expected value, found end of input", 1},
    {"[1", "expected ',' or ']', found end of input", 2},
    {"[1 2]", "expected ',' or ']', found '2'", 3},
    {"[1}", "expected ',' or ']', found '}'", 2},
    {"{", "expected string or '}', found end of input", 1},
    {"{1:2}", "expected string or '}', found '1'", 1},
    {R"({"a":1,})", "expected string, found '}'", 7},
    {R"({"a" 1})", "expected ':', found '1'", 5},
    {R"({"a")", "expected ':', found end of input", 4},
    {R"({"a":})", "expected value, found '}'", 5},
    {R"({"a":1 "b":2})", "expected ',' or '}', found '\"'", 7},
    {R"({"a":1])", "expected ',' or '}', found ']'", 6},
    {"{'a':1}", "expected string or '}', found '''", 1},
    {"1 2", "expected end of input, found '2'", 2},
    {"{}x", "expected end of input, found 'x'", 2},
    {"[]]", "expected end of input, found ']'", 2},
    {"[1,\n 2,\n x]", "expected value, found 'x'", 9},
    {"tru", "expected value, found 'tru'", 0},
    {"True", "expected value, found 'True'", 0},
    {"[nul]", "expected value, found 'nul'", 1},
    {"NaN", "expected value, found 'NaN'", 0},
    {"-Infinity", "expected digit, found 'Infinity'", 1},
    {"truex", "expected end of input, found 'x'", 4},
    {"01", "leading zero in number", 0},
    {"[-00]", "leading zero in number", 1},
    {"-", "expected digit, found end of input", 1},
    {"1.", "expected digit, found end of input", 2},
    {"1.e3", "expected digit, found 'e3'", 2},
    {"1e", "expected digit, found end of input", 2},
    {"1e+", "expected digit, found end of input", 3},
    {"1e+-2", "expected digit, found '-'", 3},
    {".5", "expected value, found '.'", 0},
    {"+1", "expected value, found '+'", 0},
    {"0x10", "expected end of input, found 'x10'", 1},
    {"\"abc", "unterminated string", 0},
    {"[\"a\\", "unterminated string", 1},
    {"\"a\tb\"", "control character in string", 2},
    {"\"a\nb\"", "control character in string", 2},
    {"\"\x7f\x1f\"", "control character in string", 2},
    {R"("\x")", "invalid escape in string", 1},
    {R"("\U0041")", "invalid escape in string", 1},
    {R"("\u12G4")", "expected hex digit, found 'G4'", 5},
    {R"("\u00")", "expected hex digit, found '\"'", 5},
    {"\"\\u00", "expected hex digit, found end of input", 5},
    {R"("\uD800")", "unpaired surrogate escape in string", 1},
    {R"("\uDC00\uD800")", "unpaired surrogate escape in string", 1},
    {R"("ab\uD800\u0041")", "unpaired surrogate escape in string", 3},
    {R"("\uD800\n")", "unpaired surrogate escape in string", 1},
    {R"("\uD800\uD800")", "unpaired surrogate escape in string", 1},
    {R"("\uD800\uDC0")", "expected hex digit, found '\"'", 12},
    {"\xEF\xBB\xBF{}", "expected value, found byte 0xEF", 0},
    {"\x01", "expected value, found byte 0x01", 0},
    {"[\xC3\xA9]", "expected value, found byte 0xC3", 1},
};

TEST(ParseJson, ReportsWhatWasExpectedAndWhere) {
  for (const auto& [text, message, offset] : bad_inputs) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    const auto result = parse_json(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, message);
    EXPECT_EQ(result.error().offset, offset);
  }
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJson, RefusesNestingBeyondTheLimit) {
  EXPECT_TRUE(parse_json(nested_arrays(512)).has_value());

  const auto too_deep = parse_json(nested_arrays(513));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "nesting depth exceeds the limit of 512");
  EXPECT_EQ(too_deep.error().offset, 512u);

  // Far deeper than any stack would take: refused at the limit, not crashed on.
  const auto hostile = parse_json(std::string(10'000'000, '['));
  ASSERT_FALSE(hostile.has_value());
  EXPECT_EQ(hostile.error().offset, 512u);
}

TEST(ParseJson, AppliesAConfiguredDepthLimitToObjectsAndArrays) {
  const JsonParseOptions options{.max_depth = 3};
  EXPECT_TRUE(parse_json(R"({"a":[{"b":1}]})", options).has_value());
  const auto result = parse_json(R"({"a":[{"b":{}}]})", options);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "nesting depth exceeds the limit of 3");
  EXPECT_EQ(result.error().offset, 11u);

  const JsonParseOptions scalars_only{.max_depth = 0};
  EXPECT_TRUE(parse_json("1", scalars_only).has_value());
  EXPECT_FALSE(parse_json("[]", scalars_only).has_value());

  // The parser itself does not recurse: a generous limit parses deep input.
  EXPECT_TRUE(parse_json(nested_arrays(5000), {.max_depth = 5000}).has_value());
}

TEST(ParseJson, KeepsEveryDuplicateMemberByDefault) {
  const Json value = parse_or_fail(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(member_names(value), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(value.find("a")->as_int64(), 1);
  EXPECT_EQ(to_json_text(value), R"({"a":1,"b":2,"a":3})");
}

TEST(ParseJson, RejectsDuplicateMembersNamingTheFirstRepeat) {
  const JsonParseOptions reject{.duplicate_members = JsonDuplicateMembers::reject};
  struct Case {
    std::string_view text;
    std::string_view message;
    std::size_t offset;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2,"a":3})", R"(duplicate member name "a")", 13},
      {R"({"b":0,"a":1,"b":2,"a":3})", R"(duplicate member name "b")", 13},
      {R"([{"x":{"q\n":1,"q\n":2}}])", R"(duplicate member name "q\n")", 15},
      {R"({"\u0061":1,"a":2})", R"(duplicate member name "a")", 12},
  };
  for (const auto& [text, message, offset] : cases) {
    SCOPED_TRACE(text);
    const auto result = parse_json(text, reject);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, message);
    EXPECT_EQ(result.error().offset, offset);
  }
  // The same name in different objects is no duplicate.
  EXPECT_TRUE(parse_json(R"([{"a":1},{"a":2,"b":{"a":3}}])", reject).has_value());
}

TEST(ParseJson, KeepsTheLastDuplicateAtTheFirstPosition) {
  const JsonParseOptions keep_last{.duplicate_members = JsonDuplicateMembers::keep_last};
  const Json value = parse_or_fail(R"({"x":1,"y":2,"x":3,"z":[{"k":1,"k":2}],"x":4})", keep_last);
  EXPECT_EQ(to_json_text(value), R"({"x":4,"y":2,"z":[{"k":2}]})");
}

TEST(JsonObject, KeepsInsertionOrder) {
  const Json value = parse_or_fail(R"({"zeta":1,"alpha":2,"mid":3})");
  EXPECT_EQ(member_names(value), (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(JsonObject, SetReplacesTheFirstMatchOrAppends) {
  JsonObject object;
  object.push_back("a", 1);
  object.push_back("b", 2);
  object.push_back("a", 3);
  object.set("a", "first");
  object.set("c", true);
  EXPECT_EQ(to_json_text(Json(object)), R"({"a":"first","b":2,"a":3,"c":true})");
  ASSERT_NE(object.find("c"), nullptr);
  EXPECT_EQ(object.find("c")->as_bool(), true);
  EXPECT_EQ(object.find("missing"), nullptr);
}

TEST(JsonObject, EraseByNameRemovesEveryMatch) {
  JsonObject object{{"a", 1}, {"b", 2}, {"a", 3}};
  EXPECT_EQ(object.erase("a"), 2u);
  EXPECT_EQ(object.erase("a"), 0u);
  EXPECT_EQ(to_json_text(Json(object)), R"({"b":2})");

  JsonObject positional{{"a", 1}, {"b", 2}, {"c", 3}};
  const auto next = positional.erase(positional.begin() + 1);
  EXPECT_EQ(next->name, "c");
  EXPECT_EQ(to_json_text(Json(positional)), R"({"a":1,"c":3})");
}

TEST(JsonObject, SortsMembersByByteOrderKeepingEqualNamesInOrder) {
  Json value = parse_or_fail(R"({"b":1,"\u00e9":0,"a":2,"B":3,"ab":4,"b":5,"":6})");
  value.if_object()->sort_members_by_name();
  EXPECT_EQ(to_json_text(value), R"({"":6,"B":3,"a":2,"ab":4,"b":1,"b":5,"é":0})");
}

TEST(JsonObject, SortsRecursivelyOnlyWhenAsked) {
  const std::string_view text = R"([{"z":{"y":1,"x":2},"a":[{"d":1,"c":2}]}])";
  Json shallow = parse_or_fail(text);
  shallow.if_array()->front().if_object()->sort_members_by_name();
  EXPECT_EQ(to_json_text(shallow), R"([{"a":[{"d":1,"c":2}],"z":{"y":1,"x":2}}])");

  Json deep = parse_or_fail(text);
  sort_members_by_name_recursive(deep);
  EXPECT_EQ(to_json_text(deep), R"([{"a":[{"c":2,"d":1}],"z":{"x":2,"y":1}}])");
}

TEST(Json, FindLooksOnlyIntoObjects) {
  Json object = parse_or_fail(R"({"a":{"b":null}})");
  ASSERT_NE(object.find("a"), nullptr);
  EXPECT_TRUE(object.find("a")->find("b")->is_null());
  *object.find("a") = 5;
  EXPECT_EQ(to_json_text(object), R"({"a":5})");
  EXPECT_EQ(Json(JsonArray{1}).find("a"), nullptr);
  EXPECT_EQ(Json("a").find("a"), nullptr);
}

TEST(Json, ComparesStructurally) {
  struct Case {
    std::string_view left;
    std::string_view right;
    bool equal;
  };
  const Case cases[] = {
      {"1", " 1 ", true},
      {"1", "1.0", false},
      {"1e2", "100", false},
      {"-0", "0", false},
      {R"("\u0041")", R"("A")", true},
      {R"({"a":1,"b":2})", R"({"a":1,"b":2})", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false},
      {R"({"a":1})", R"({"a":1,"a":1})", false},
      {"[1,[2]]", "[1,[2]]", true},
      {"[1,[2]]", "[1,[3]]", false},
      {"[]", "{}", false},
      {"null", "false", false},
      {R"("1")", "1", false},
  };
  for (const auto& [left, right, equal] : cases) {
    SCOPED_TRACE(testing::Message() << left << " vs " << right);
    EXPECT_EQ(parse_or_fail(left) == parse_or_fail(right), equal);
  }
}

TEST(Json, CopiesAndMovesAsValues) {
  Json original = parse_or_fail(R"({"list":[1,"two",{"three":3}]})");
  Json copy = original;
  copy.if_object()->set("list", nullptr);
  EXPECT_EQ(to_json_text(original), R"({"list":[1,"two",{"three":3}]})");
  Json moved = std::move(original);
  EXPECT_EQ(to_json_text(moved), R"({"list":[1,"two",{"three":3}]})");
  EXPECT_EQ(to_json_text(copy), R"({"list":null})");
}

TEST(ToJsonText, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"/", R"("/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\0\x01\x1f"sv, R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
      {"", R"("")"},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(to_json_text(Json(text)), written);
    EXPECT_EQ(to_json_text(Json(JsonObject{{std::string(text), 1}})), "{" + std::string(written) + ":1}");
  }
}

TEST(ToJsonText, RoundTripsEveryControlCharacterAndCodePointClass) {
  std::string text;
  for (int c = 0; c < 0x80; ++c) text.push_back(static_cast<char>(c));
  text += "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
  const Json value(text);
  EXPECT_EQ(parse_or_fail(to_json_text(value)), value);
}

TEST(ToPrettyJsonText, IndentsNestedValues) {
  const Json value = parse_or_fail(R"({"name":"x","list":[1,[],{},{"a":null}],"empty":{},"n":1.50})");
  EXPECT_EQ(to_pretty_json_text(value),
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    [],\n"
            "    {},\n"
            "    {\n"
            "      \"a\": null\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"n\": 1.50\n"
            "}");
  EXPECT_EQ(to_pretty_json_text(parse_or_fail("[true,\"a\\nb\"]"), 4),
            "[\n"
            "    true,\n"
            "    \"a\\nb\"\n"
            "]");
  EXPECT_EQ(to_pretty_json_text(parse_or_fail("[[1]]"), 0), "[\n[\n1\n]\n]");
  EXPECT_EQ(to_pretty_json_text(Json("scalar")), R"("scalar")");
  EXPECT_EQ(to_pretty_json_text(Json(JsonArray{})), "[]");
  EXPECT_EQ(parse_or_fail(to_pretty_json_text(value)), value);
}

TEST(JsonWriter, StreamsWellFormedText) {
  std::string out = "prefix:";
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("id");
  writer.number(7);
  writer.key("values");
  writer.begin_array();
  writer.number(uint64_max);
  writer.number(int64_min);
  writer.number(-1.5);
  writer.number(1e300);
  writer.number(std::numeric_limits<double>::quiet_NaN());
  writer.string("a\"b\n");
  writer.null();
  writer.boolean(false);
  writer.begin_array();
  writer.end_array();
  writer.begin_object();
  writer.end_object();
  writer.end_array();
  writer.key("exact");
  writer.number_text("1.50");
  writer.key("tree");
  writer.value(parse_or_fail(R"({"k":[1,{"z":"y"}]})"));
  writer.key("after");
  writer.begin_array();
  writer.value(Json());
  writer.value(Json(JsonArray{1, 2}));
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(out,
            "prefix:"
            R"({"id":7,"values":[18446744073709551615,-9223372036854775808,-1.5,1e+300,null,"a\"b\n",null,false,[],{}],)"
            R"("exact":1.50,"tree":{"k":[1,{"z":"y"}]},"after":[null,[1,2]]})");
  EXPECT_TRUE(parse_json(std::string_view(out).substr(7)).has_value());
}

TEST(ParseJson, ReadsTheFixtureDocumentsAndWritesThemBack) {
  const std::filesystem::path root = VOREL_JSON_FIXTURE_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(root)) << "no fixtures at " << root;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const Json value = parse_or_fail(text);
    EXPECT_TRUE(value.is_object() || value.is_array());
    EXPECT_EQ(parse_or_fail(to_json_text(value)), value);
    EXPECT_EQ(parse_or_fail(to_pretty_json_text(value, 4)), value);
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace vorel::platform
