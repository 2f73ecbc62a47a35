#include <vorel/odata_query/parse.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/odata_query/print.hpp>

#include "expr_text.hpp"

namespace vorel::odata_query {
namespace {

using testing::expr_text;
using Kind = QueryParseErrorKind;

struct GoodFilter {
  std::string_view text;
  std::string_view tree;
};

constexpr GoodFilter good_filters[] = {
    {"Price gt 5", "(istrue (gt Price 5))"},
    {"Price eq 5", "(notdistinct Price 5)"},
    {"Price ne null", "(not (isnull Price))"},
    {"null eq Price", "(isnull Price)"},
    {"null eq null", "(notdistinct null null)"},
    {"a or b and c", "(or a (and b c))"},
    {"a and b and c and d", "(and a b c d)"},
    {"a or b or c and d", "(or a b (and c d))"},
    {"a and b or c", "(or (and a b) c)"},
    {"1 add 2 mul 3", "(add 1 (mul 2 3))"},
    {"8 div 2 div 2", "(div (div 8 2) 2)"},
    {"a sub b sub c", "(sub (sub a b) c)"},
    {"Price GT 5", "(istrue (gt Price 5))"},
    {"not Active", "(not Active)"},
    {"notActive", "notActive"},
    {"- a add b", "(add (neg a) b)"},
    {"TRUE", "true"},
    {"Null eq 1", "(notdistinct Null 1)"},
    {"inf eq INF", "(notdistinct inf INFd)"},
    {"Name in ('a', 'b')", "(istrue (in Name ['a' 'b']))"},
    {"Name in ()", "(istrue (in Name []))"},
    {"Name in ('a', null)", "(or (istrue (in Name ['a' null])) (isnull Name))"},
    {"Name in ['a', 'b']", "(istrue (in Name ['a' 'b']))"},
    {"Name in Tags", "(any Tags $in: (notdistinct Name $in))"},
    {"Name in (Tags)", "(any Tags $in: (notdistinct Name $in))"},
    {"Color has Ns.Color'Red'", "(has Color (enum Ns.Color Red))"},
    {"Items/any(i: i/Price gt 5 and Price lt 3)", "(any Items i: (and (istrue (gt i/Price 5)) (istrue (lt Price 3))))"},
    {"Items/any()", "(any Items)"},
    {"Items/Any(i: i/Tags/any(i: i eq 'x'))", "(any Items i: (any i/Tags i: (notdistinct i 'x')))"},
    {"Address/City eq 'x'", "(notdistinct Address/City 'x')"},
    {"Orders/$count gt 2", "(istrue (gt (count Orders) 2))"},
    {"Orders/$count($filter=Amount gt 10) gt 2", "(istrue (gt (count Orders $e: (istrue (gt $e/Amount 10))) 2))"},
    {"Orders/$count(FILTER=$this gt 1) eq 0", "(notdistinct (count Orders $e: (istrue (gt $e 1))) 0)"},
    {"$it/Name eq $it", "(notdistinct Name $it)"},
    {"contains(Name,'a')", "(contains Name 'a')"},
    {"CONTAINS(Name, 'a')", "(contains Name 'a')"},
    {"concat(A,B) eq 'ab'", "(notdistinct (concat A B) 'ab')"},
    {"substring(Name, 1, 2) eq 'x'", "(notdistinct (substring Name 1 2) 'x')"},
    {"now() gt 1", "(istrue (gt (now) 1))"},
    {"matchesPattern(Name, '^A')", "(regex ecmascript cs Name '^A')"},
    {"cast(Price, Edm.Int32) eq 1", "(notdistinct (cast Price int64 int32) 1)"},
    {"isof(Edm.String)", "(isof $it string)"},
    {"cast(Price, Collection(Edm.String)) eq 1", "(notdistinct (cast Price collection<string>) 1)"},
    {"isof(Price, Ns.Type)", "(isof Price struct<Ns.Type>)"},
    {"case(Price gt 10:'high', true:'low') eq 'x'",
     "(notdistinct (case [(istrue (gt Price 10)) 'high'] [true 'low']) 'x')"},
    {"VorelData.like(Property=Name, Pattern='A%25')", "(like {codepoint} Name 'A%')"},
    {"Vorel.Data.V1.like(Pattern='A%25', Property=Name)", "(like {codepoint} Name 'A%')"},
    {"VorelData.icontains(Property=Name,Value='x')", "({named} contains Name 'x')"},
    {"VorelData.regexp(Property=Name,Pattern='a')", "(regex pcre cs Name 'a')"},
    {"VorelData.regexp(Property=Name,Pattern='a',CaseInsensitive=true)", "(regex pcre ci Name 'a')"},
    {"-12 eq 1 sub -2", "(notdistinct -12 (sub 1 -2))"},
    {"Id eq [1, null, 3]", "(notdistinct Id [int64: 1 null 3])"},
    {"Name eq [\"\\u00e9\", \"\\ud83d\\ude00\"]", "(notdistinct Name [string: '\xc3\xa9' '\xf0\x9f\x98\x80'])"},
    {"Name%20eq%20'x'", "(notdistinct Name 'x')"},
    {"Name eq 'it''s'", "(notdistinct Name 'it''s')"},
    {"Name eq 'a+b'", "(notdistinct Name 'a+b')"},
};

std::string parse_to_text(std::string_view text, const ParseLimits& limits = {}) {
  auto parsed = parse_filter(text, limits);
  if (!parsed) return "error: " + parsed.error().message;
  return expr_text(*parsed->arena, parsed->root);
}

TEST(ParseFilter, BuildsTheExpectedTree) {
  for (const auto& [text, tree] : good_filters) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_to_text(text), tree);
  }
}

TEST(ParseFilter, PrintedTextReadsBackIntoTheSameTree) {
  for (const auto& [text, tree] : good_filters) {
    SCOPED_TRACE(text);
    auto parsed = parse_filter(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    auto printed = print_filter(*parsed->arena, parsed->root);
    if (text == "Name in ('a', null)") {
      // The null test that stands for the null item prints as its own `or` operand, so the
      // text reads back with that test twice; the meaning is the same, the tree is not.
      EXPECT_EQ(parse_to_text(*printed), "(or (istrue (in Name ['a' null])) (isnull Name) (isnull Name))");
      continue;
    }
    if (!printed) {
      // The own functions that carry a collation or build Like have no OData form.
      EXPECT_TRUE(printed.error() == "like" || printed.error() == "a collation" ||
                  printed.error() == "a regex other than matchesPattern")
          << printed.error();
      continue;
    }
    EXPECT_EQ(parse_to_text(*printed), tree) << *printed;
  }
}

struct BadFilter {
  std::string_view text;
  Kind kind;
  std::string_view message;
  std::uint64_t start;
  std::uint64_t end;
};

const BadFilter bad_filters[] = {
    {"", Kind::syntax, "expected an expression, found end of input", 0, 0},
    {"Name%20eq", Kind::syntax, "expected an expression, found end of input", 9, 9},
    {"Name%20eq%20foo%20bar", Kind::syntax, "expected an operator or the end of the input, found `bar`", 18, 21},
    {"%4", Kind::encoding, "expected two hex digits after `%`", 0, 2},
    {"%zz", Kind::encoding, "expected two hex digits after `%`", 0, 3},
    {"%C3", Kind::encoding, "percent-encoded bytes are not valid UTF-8", 0, 3},
    {"Qty le 3\xA9", Kind::encoding, "percent-encoded bytes are not valid UTF-8", 8, 9},
    {"%C3%A9\xC3", Kind::encoding, "percent-encoded bytes are not valid UTF-8", 6, 7},
    {"Name eq 'x' foo", Kind::syntax, "expected an operator or the end of the input, found `foo`", 12, 15},
    {"Name eq abcdefghijklmnopqrstuvwxyz0123 x", Kind::syntax,
     "expected an operator or the end of the input, found `x`", 39, 40},
    {"abcdefghijklmnopqrstuvwxyz0123 x", Kind::syntax,
     "expected an operator or the end of the input, found `x`", 31, 32},
    {"x eq )abcdefghijklmnopqrstuvwxyz", Kind::syntax, "expected an expression, found `)`", 5, 6},
    {"Pricegt 5", Kind::syntax, "expected an operator or the end of the input, found `5`", 8, 9},
    {"(Price)gt 5", Kind::syntax, "expected whitespace before the operator", 7, 7},
    {"Price gt(5)", Kind::syntax, "expected whitespace after the operator", 8, 8},
    {"not", Kind::syntax, "expected an expression after `not`, found end of input", 3, 3},
    {"not(Active)", Kind::not_supported, "a function call is valid OData but has no IR form yet", 0, 11},
    {"Name in ('a', Other)", Kind::syntax, "expected `)`, found `,`", 12, 13},
    {"Name in [Other]", Kind::not_supported, "an array of expressions is valid OData but has no IR form yet", 0, 15},
    {"Color has 'Red'", Kind::not_supported,
     "an enumeration literal without a type name is valid OData but has no IR form yet", 10, 15},
    {"Color has 5", Kind::syntax, "expected an enumeration literal, found `5`", 10, 11},
    {"Items/all()", Kind::syntax, "`all` needs a lambda variable and a predicate", 11, 11},
    {"Items/any(1)", Kind::syntax, "expected a lambda variable name, found `1`", 10, 11},
    {"@q eq 1", Kind::unbound_alias, "parameter alias `@q` has no value", 0, 2},
    {"@q/Name eq 1", Kind::not_supported, "an annotation path is valid OData but has no IR form yet", 0, 2},
    {"$root/People eq 1", Kind::not_supported, "`$root` is valid OData but has no IR form yet", 0, 5},
    {"$root eq 1", Kind::syntax, "expected `/` after `$root`, found `eq`", 6, 8},
    {"$count eq 1", Kind::syntax, "expected an expression, found `$count`", 0, 6},
    {"[1, 'a'] eq x", Kind::not_supported,
     "an array that is not a list of same-typed literals is valid OData but has no IR form yet", 0, 8},
    {"[] eq x", Kind::not_supported,
     "an array that is not a list of same-typed literals is valid OData but has no IR form yet", 0, 2},
    {"{\"a\": 1} eq x", Kind::not_supported, "an object literal is valid OData but has no IR form yet", 0, 8},
    {"{\"a\": 1} eq x y", Kind::syntax, "expected an operator or the end of the input, found `y`", 14, 15},
    {"{a: 1} eq x", Kind::syntax, "expected a quoted member name, found `a`", 1, 2},
    {"x eq [\"\\ud83d\"]", Kind::syntax, "unpaired surrogate escape", 7, 13},
    {"x eq [\"\\x\"]", Kind::syntax, "invalid escape sequence", 7, 9},
    {"substring(Name)", Kind::syntax, "expected `,`, found `)`", 14, 15},
    {"substring(A,1,2,3)", Kind::syntax, "expected `)`, found `,`", 15, 16},
    {"now(1)", Kind::syntax, "expected `)`, found `1`", 4, 5},
    {"any(x: x eq 1)", Kind::syntax, "`any` needs a collection path before it", 3, 3},
    {"has(Flags, 1)", Kind::not_supported, "a function call is valid OData but has no IR form yet", 0, 13},
    {"cast(Loc, Edm.GeographyPoint) eq 1", Kind::not_supported,
     "a spatial or stream type is valid OData but has no IR form yet", 0, 29},
    {"cast(Price, Edm.int32) eq 1", Kind::syntax, "`Edm.int32` is not a primitive type", 12, 21},
    {"case(Price gt 10, 'high')", Kind::syntax, "expected `:`, found `,`", 16, 17},
    {"VorelData.like(Name,'A%25')", Kind::syntax,
     "VorelData.like(Property, Pattern) takes named parameters (Name=value); use VorelData.like(Property, Pattern)",
     15, 19},
    {"VorelData.like(Property=Name)", Kind::syntax, "VorelData.like(Property, Pattern) needs the parameter `Pattern`",
     29, 29},
    {"VorelData.like(property=Name)", Kind::syntax, "`property` is not a parameter of VorelData.like(Property, Pattern)",
     15, 23},
    {"VorelData.regexp(Property=Name,Pattern='a',CaseInsensitive=1)", Kind::syntax,
     "VorelData.regexp: CaseInsensitive is true or false", 0, 61},
    {"VorelData.icontains(Property=tolower(Name),Value='a')", Kind::syntax,
     "VorelData.icontains: Property is a property of the entity, not an expression", 0, 53},
    {"Items/any(i: VorelData.icontains(Property=i/Name,Value='a'))", Kind::syntax,
     "VorelData.icontains: Property is a property of the entity", 13, 59},
    {"VorelData.collated(Name) eq 1", Kind::syntax,
     "VorelData.collated has been removed: a comparison or $orderby on a property already uses the property's "
     "collation; write the property itself",
     0, 24},
    {"geo.distance(Location, geography'SRID=0;Point(0 0)') lt 1", Kind::not_supported,
     "a geo literal is valid OData but has no IR form yet", 23, 51},
    {"geo.distance(Location, Other) lt 1", Kind::not_supported, "a geo function is valid OData but has no IR form yet",
     0, 29},
    {"VorelData.sum(Orders, Amount) gt 1", Kind::not_supported,
     "related aggregates require a compute expression and cannot nest in aggregates or lambdas", 0, 13},
    {"1-2", Kind::syntax, "expected an operator or the end of the input, found `-2`", 1, 3},
    {"Ns.Thing eq 1", Kind::syntax, "expected `(` or `/` after a qualified name", 8, 8},
    {"Orders/$count($search=x) eq 1", Kind::not_supported,
     "`$count` with `$search` or repeated options is valid OData but has no IR form yet", 0, 24},
    {"Orders/$count() eq 1", Kind::syntax, "expected `$filter` or `$search`, found `)`", 14, 15},
    {"Orders/$COUNT eq 1", Kind::syntax, "expected a property, `$count` or `$filter`, found `$COUNT`", 7, 13},
    {"Customer/Orders(1)/Name eq 1", Kind::not_supported,
     "a key predicate or function call is valid OData but has no IR form yet", 0, 15},
    {"Orders/Default.Special/Name eq 1", Kind::not_supported,
     "a type-cast or bound function segment is valid OData but has no IR form yet", 0, 22},
    {"Orders/$filter(Amount gt 10)/$count eq 1", Kind::not_supported,
     "a `$filter` path segment is valid OData but has no IR form yet", 0, 14},
    {"Address/(1)", Kind::syntax, "expected a path segment, found `(`", 8, 9},
    {"Address/", Kind::syntax, "expected a path segment after `/`, found end of input", 8, 8},
    {"Address/1 eq 1", Kind::syntax, "expected a path segment, found `1`", 8, 9},
    {"X'0102' eq 1", Kind::syntax, "unknown literal prefix `X`", 0, 0},
    {"x eq 1e400", Kind::invalid_literal, "double is out of range", 5, 10},
    {"x eq 123456789012345678901234567890", Kind::invalid_literal,
     "number has more than 28 significant digits or is out of range", 5, 35},
    {"x eq binary'AQI=='", Kind::invalid_literal, "wrong padding", 15, 18},
    {"x eq binary'AQJ'", Kind::invalid_literal, "non-zero trailing bits", 14, 16},
    {"x eq binary'A'", Kind::invalid_literal, "incomplete base64 quantum", 13, 14},
    {"x eq binary'AQ+D'", Kind::invalid_literal, "not a base64url character", 14, 17},
    {"x eq geography'Point(1 2)'", Kind::invalid_literal, "invalid geo literal", 15, 26},
    {"x eq geography'SRID=4326;Point(1  2)'", Kind::invalid_literal, "invalid geo literal", 33, 37},
    {"x eq geography'SRID=4326;Point(1 2)'", Kind::not_supported, "a geo literal is valid OData but has no IR form yet",
     5, 36},
    {"x eq geometry'srid=0;MultiPolygon()' and y eq Ns.Flags'Red,1'", Kind::not_supported,
     "a geo literal is valid OData but has no IR form yet", 5, 36},
    {"x eq Ns.Flags'Red,1'", Kind::not_supported,
     "an enum literal mixing member names and numbers is valid OData but has no IR form yet", 5, 20},
    {"x eq Ns.Flags'Red, Blue'", Kind::invalid_literal, "expected an enum member name or integer", 18, 24},
    {"x eq Ns.Flags''", Kind::invalid_literal, "enum value is out of range", 14, 15},
    {"x eq Ns.Flags'99999999999999999999'", Kind::invalid_literal, "expected an enum member name or integer", 14, 35},
    {"x eq Ns.Flags'9999999999999999999'", Kind::invalid_literal, "enum value is out of range", 14, 34},
    // Date, time, GUID and duration faults start at the field at fault and end with the token.
    {"x eq 2023-02-29", Kind::invalid_literal, "day does not exist in that month", 13, 15},
    {"x eq 2024-04-31", Kind::invalid_literal, "day does not exist in that month", 13, 15},
    {"x eq 2024-13-01", Kind::invalid_literal, "month must be 01 to 12", 10, 15},
    {"x eq 300000-01-01", Kind::invalid_literal, "year is out of range", 5, 17},
    {"x eq 24:00", Kind::invalid_literal, "hour must be 00 to 23", 5, 10},
    {"x eq 10:60", Kind::invalid_literal, "minute must be 00 to 59", 8, 10},
    {"x eq 10:00:61", Kind::invalid_literal, "second must be 00 to 60", 11, 13},
    {"x eq 10:00:00.1234567891", Kind::invalid_literal, "precision beyond nanoseconds is not supported", 14, 24},
    {"x eq 10:00:00.1234567890000", Kind::invalid_literal, "at most 12 fractional-second digits", 14, 27},
    {"x eq 2024-01-31T10:20:30+24:00", Kind::invalid_literal, "invalid UTC offset", 24, 30},
    {"x eq 2024-01-31T25:00Z", Kind::invalid_literal, "hour must be 00 to 23", 16, 22},
    {"x eq 2024-02-30t10:00z", Kind::invalid_literal, "day does not exist in that month", 13, 22},
    {"x eq 262142-12-31T23:00-02:00", Kind::invalid_literal, "date-time is out of range", 5, 29},
    {"x eq %32024-13-01", Kind::invalid_literal, "month must be 01 to 12", 12, 17},
    {"x eq abcdefab-1234", Kind::invalid_literal, "a guid has five groups", 18, 18},
    {"x eq 01234567-89ab-cdef01", Kind::invalid_literal, "group is too long", 23, 25},
    {"x eq 01234567-89ab-cdef-0123-456789abcdef0", Kind::invalid_literal, "group is too long", 41, 42},
    {"x eq 01234567-89ab-cdef-0123-456789abcde", Kind::invalid_literal, "group is too short", 40, 40},
    {"x eq 01234567-89ab-cdef-0123-456789abcdef-01", Kind::invalid_literal, "a guid has five groups", 41, 44},
    {"x eq duration'PT1H2H'", Kind::invalid_literal, "duration units out of order", 19, 21},
    {"x eq duration'P1H'", Kind::invalid_literal, "unexpected duration unit", 16, 18},
    {"x eq duration'P1Y'", Kind::invalid_literal, "unexpected duration unit", 16, 18},
    {"x eq duration'P1.5D'", Kind::invalid_literal, "only seconds may have a fraction", 15, 20},
    {"x eq duration'PT.5S'", Kind::invalid_literal, "bad number", 16, 20},
    {"x eq duration'P99999999999999999999D'", Kind::invalid_literal, "bad number", 15, 37},
    {"x eq duration'P106751991167301D'", Kind::invalid_literal, "duration is out of range", 15, 32},
    {"x eq duration'PT1.0000000001S'", Kind::invalid_literal, "precision beyond nanoseconds is not supported", 16, 30},
    {"x eq duration'PT1HT'", Kind::invalid_literal, "duplicate `T`", 18, 20},
    {"x eq duration'PT1'", Kind::invalid_literal, "expected a number and a unit (D, H, M or S)", 17, 18},
    {"x eq duration'1D'", Kind::invalid_literal, "expected `P`", 14, 17},
    {"x eq duration'p1d'", Kind::invalid_literal, "expected `P`", 14, 18},
    {"x eq duration'-1D'", Kind::invalid_literal, "expected `P`", 15, 18},
    {"x eq duration''", Kind::invalid_literal, "expected `P`", 14, 15},
};

TEST(ParseFilter, RejectsBadInputWithKindMessageAndSpan) {
  for (const auto& bad : bad_filters) {
    SCOPED_TRACE(bad.text);
    auto parsed = parse_filter(bad.text);
    ASSERT_FALSE(parsed.has_value()) << expr_text(*parsed->arena, parsed->root);
    EXPECT_EQ(parsed.error().kind, bad.kind);
    EXPECT_EQ(parsed.error().message, bad.message);
    EXPECT_EQ(parsed.error().start, bad.start);
    EXPECT_EQ(parsed.error().end, bad.end);
  }
}

TEST(ParseFilter, ReadsLiteralValues) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808m"},
      {"1.0", "1.0m"},
      {"1e-400", "0.0d"},
      {"-INF", "-INFd"},
      {"NaN", "NaNd"},
      {"''", "''"},
      {"binary'AQID'", "binary'AQID'"},
      {"Binary'AQI'", "binary'AQI'"},
      {"binary''", "binary''"},
      {"Ns.Flags'1,4'", "Ns.Flags'5'"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_filter(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    const auto* literal = parsed->arena->node(parsed->root).get_if<ir::LiteralExpr>();
    ASSERT_NE(literal, nullptr);
    std::string printed;
    if (literal->value.kind() == ir::ValueKind::binary || literal->value.kind() == ir::ValueKind::enum_) {
      ASSERT_TRUE(print_literal(literal->value, printed).has_value());
      // binary'AQI' holds the bytes 1, 2; printing drops padding and keeps the bytes.
      if (text == "Binary'AQI'") {
        EXPECT_EQ(literal->value.get_if<ir::BinaryValue>()->bytes.view(), std::string_view("\x01\x02", 2));
        continue;
      }
    } else {
      printed = literal->value.text();
    }
    EXPECT_EQ(printed, expected);
  }
}

template <class T>
std::optional<T> literal_value(std::string_view text) {
  auto parsed = parse_filter(text);
  if (!parsed) {
    ADD_FAILURE() << text << ": " << parsed.error().message;
    return std::nullopt;
  }
  const auto* literal = parsed->arena->node(parsed->root).get_if<ir::LiteralExpr>();
  if (!literal || !literal->value.get_if<T>()) {
    ADD_FAILURE() << text << " is not a literal of the expected kind";
    return std::nullopt;
  }
  return *literal->value.get_if<T>();
}

TEST(ParseFilter, ReadsDatesTimesGuidsAndDurations) {
  const auto date = [](std::int64_t year, unsigned month, unsigned day) {
    return ir::Date{std::int32_t(ir::days_from_civil({year, month, day}))};
  };
  EXPECT_EQ(literal_value<ir::Date>("2024-02-29"), date(2024, 2, 29));
  EXPECT_EQ(literal_value<ir::Date>("-0044-03-15"), date(-44, 3, 15));
  EXPECT_EQ(literal_value<ir::TimeOfDay>("23:59:60"), (ir::TimeOfDay{86399, 1000000000}));
  EXPECT_EQ(literal_value<ir::TimeOfDay>("10:00:60.5"), (ir::TimeOfDay{36059, 1500000000}));
  EXPECT_EQ(literal_value<ir::TimeOfDay>("10:00:00.123456789000"), (ir::TimeOfDay{36000, 123456789}));
  EXPECT_EQ(literal_value<ir::DateTimeOffset>("2024-01-01T00:30:00+01:00"),
            (ir::DateTimeOffset{date(2023, 12, 31), ir::TimeOfDay{23 * 3600 + 30 * 60, 0}, 3600}));
  EXPECT_EQ(literal_value<ir::DateTimeOffset>("2024-01-31t10:20z"),
            (ir::DateTimeOffset{date(2024, 1, 31), ir::TimeOfDay{10 * 3600 + 20 * 60, 0}, 0}));
  const auto lower = literal_value<ir::Guid>("0123abcd-89ab-cdef-0123-456789abcdef");
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(lower, literal_value<ir::Guid>("0123ABCD-89AB-CDEF-0123-456789ABCDEF"));
  EXPECT_EQ(lower->bytes[0], 0x01);
  EXPECT_EQ(lower->bytes[15], 0xef);
  EXPECT_EQ(literal_value<ir::Duration>("duration'P1DT2H3M4.5S'"), (ir::Duration{93784, 500000000}));
  EXPECT_EQ(literal_value<ir::Duration>("duration'-PT1.5S'"), (ir::Duration{-2, 500000000}));
  EXPECT_EQ(literal_value<ir::Duration>("duration'P'"), (ir::Duration{0, 0}));
  EXPECT_EQ(literal_value<ir::Duration>("duration'PT'"), (ir::Duration{0, 0}));
  EXPECT_EQ(literal_value<ir::Duration>("duration'PT1.S'"), (ir::Duration{1, 0}));
}

TEST(ParseFilter, AppliesNodeListAndNestingLimits) {
  ParseLimits limits;
  limits.max_nodes = 3;
  EXPECT_TRUE(parse_filter("a eq 1", limits).has_value());
  auto too_many = parse_filter("a eq 1 and b", limits);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().kind, Kind::limit);
  EXPECT_EQ(too_many.error().message, "expression has more than 3 nodes");
  EXPECT_EQ(too_many.error().limit_name, "expression nodes");

  ParseLimits lists;
  lists.max_list_items = 2;
  EXPECT_TRUE(parse_filter("Name in (1, 2)", lists).has_value());
  auto long_list = parse_filter("Name in (1, 2, 3)", lists);
  ASSERT_FALSE(long_list.has_value());
  EXPECT_EQ(long_list.error().kind, Kind::limit);
  EXPECT_EQ(long_list.error().message, "list has more than 2 items");
  EXPECT_EQ(long_list.error().start, 15u);

  ParseLimits shallow;
  shallow.max_depth = 3;
  EXPECT_TRUE(parse_filter("((a))", shallow).has_value());
  auto deep = parse_filter("((((a))))", shallow);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().kind, Kind::nesting);
  EXPECT_EQ(deep.error().message, "expression nesting is deeper than the limit of 3");
  EXPECT_EQ(deep.error().nesting_limit, 3);
  EXPECT_EQ(deep.error().start, 3u);
}

TEST(ParseFilter, ClampsTheArenaDepthLimit) {
  ParseLimits limits;
  limits.max_depth = 1000;
  auto wide = parse_filter("a", limits);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->arena->max_depth(), 256);

  limits.max_depth = 0;
  auto flat = parse_filter("a", limits);
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(flat->arena->max_depth(), 1);
  auto two_levels = parse_filter("a eq 1", limits);
  ASSERT_FALSE(two_levels.has_value());
  EXPECT_EQ(two_levels.error().kind, Kind::nesting);
  EXPECT_EQ(two_levels.error().message, "expression nesting depth exceeds the limit of 1");
}

TEST(ParseFilter, ExpandsAliasesAndReportsInsideThemAtTheReference) {
  ParseLimits limits;
  limits.aliases = {{"p", "5"}, {"bad", "1 eq"}, {"self", "@self"}, {"outer", "@bad"}};
  EXPECT_EQ(parse_to_text("Price gt @p", limits), "(istrue (gt Price 5))");
  EXPECT_EQ(parse_to_text("@p eq @p", limits), "(notdistinct 5 5)");

  auto bad = parse_filter("Price eq @bad", limits);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "in the value of `@bad` (at byte 9): expected an expression, found end of input");
  EXPECT_EQ(bad.error().start, 9u);
  EXPECT_EQ(bad.error().end, 13u);

  auto nested = parse_filter("x eq @outer", limits);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message, "in the value of `@bad` (at byte 5): expected an expression, found end of input");

  auto self = parse_filter("x eq @self", limits);
  ASSERT_FALSE(self.has_value());
  EXPECT_EQ(self.error().message, "in the value of `@self` (at byte 5): parameter alias `@self` refers to itself");
  EXPECT_EQ(self.error().start, 5u);
}

TEST(ParseOrderBy, ReadsItemsAndDirections) {
  ir::ExprArena arena;
  auto parsed = parse_query_option(arena, "Name desc,Age,Price DESC", {}, QueryOptionKind::order_by);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  const auto& items = std::get<std::vector<OrderItem>>(*parsed);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(expr_text(arena, items[0].expr), "Name");
  EXPECT_TRUE(items[0].descending);
  EXPECT_FALSE(items[1].descending);
  EXPECT_TRUE(items[2].descending);

  auto glued = parse_query_option(arena, "'a'desc", {}, QueryOptionKind::order_by);
  ASSERT_FALSE(glued.has_value());
  EXPECT_EQ(glued.error().message, "expected whitespace before `asc`/`desc`");
  EXPECT_EQ(glued.error().start, 3u);
}

TEST(PrintFilter, PrintsDoublesThatReadBackAsTheSameDouble) {
  const double values[] = {1e21, 1e300, -1e300, 5e-324, 1.7976931348623157e308, 1e-5, 123456.789e20};
  for (const double value : values) {
    ir::ExprArena arena;
    const auto root = arena.add(ir::LiteralExpr{ir::Value::double_(value)});
    ASSERT_TRUE(root.has_value());
    auto printed = print_filter(arena, *root);
    ASSERT_TRUE(printed.has_value());
    SCOPED_TRACE(*printed);
    auto reparsed = parse_filter(*printed);
    ASSERT_TRUE(reparsed.has_value()) << reparsed.error().message;
    const auto* literal = reparsed->arena->node(reparsed->root).get_if<ir::LiteralExpr>();
    ASSERT_NE(literal, nullptr);
    const double* read = literal->value.get_if<double>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, value);
  }
}

}  // namespace
}  // namespace vorel::odata_query
