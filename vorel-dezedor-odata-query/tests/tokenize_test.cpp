#include <vorel/odata_query/tokenize.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "token_printing.hpp"

namespace vorel::odata_query {
namespace {

using namespace std::string_view_literals;

constexpr auto lparen = TokenKind::left_paren;
constexpr auto rparen = TokenKind::right_paren;
constexpr auto colon = TokenKind::colon;
constexpr auto minus = TokenKind::minus;
constexpr auto name = TokenKind::name;
constexpr auto qname = TokenKind::qualified_name;
constexpr auto dollar = TokenKind::dollar_name;
constexpr auto at = TokenKind::at_name;
constexpr auto num = TokenKind::number;
constexpr auto neginf = TokenKind::negative_infinity;
constexpr auto date = TokenKind::date;
constexpr auto dto = TokenKind::date_time_offset;
constexpr auto tod = TokenKind::time_of_day;
constexpr auto guid = TokenKind::guid;
constexpr auto str = TokenKind::string;
constexpr auto prefixed = TokenKind::prefixed_literal;
constexpr auto json = TokenKind::json_string;
constexpr auto bad = TokenKind::unrecognized;

// A token as the table writes it: its kind and its exact text. Each token is expected to start
// at the first byte after the previous one that is not a space or a tab, so the texts pin the
// spans.
struct Expected {
  TokenKind kind;
  std::string_view text;
};

struct Case {
  std::string_view input;
  std::vector<Expected> tokens;
};

// Non-ASCII characters are spelled as UTF-8 bytes; a literal is split where a hex digit follows
// an escape.
const std::vector<Case> cases = {
    // Blanks and single characters.
    {""sv, {}},
    {" \t \t"sv, {}},
    {"  a  "sv, {{name, "a"}}},
    {"a\tb"sv, {{name, "a"}, {name, "b"}}},
    {"a\nb"sv, {{name, "a"}, {bad, "\n"}, {name, "b"}}},
    {"a\rb"sv, {{name, "a"}, {bad, "\r"}, {name, "b"}}},
    {"a\xC2\xA0" "b"sv, {{name, "a"}, {bad, "\xC2\xA0"}, {name, "b"}}},
    {"(),:/[]{}=;"sv,
     {{lparen, "("}, {rparen, ")"}, {TokenKind::comma, ","}, {colon, ":"}, {TokenKind::slash, "/"},
      {TokenKind::left_bracket, "["}, {TokenKind::right_bracket, "]"}, {TokenKind::left_brace, "{"},
      {TokenKind::right_brace, "}"}, {TokenKind::equals, "="}, {TokenKind::semicolon, ";"}}},
    {"! # % & * < > ? | ~ ^ ` \\ . + $ @ '"sv,
     {{bad, "!"}, {bad, "#"}, {bad, "%"}, {bad, "&"}, {bad, "*"}, {bad, "<"}, {bad, ">"}, {bad, "?"},
      {bad, "|"}, {bad, "~"}, {bad, "^"}, {bad, "`"}, {bad, "\\"}, {bad, "."}, {bad, "+"}, {bad, "$"},
      {bad, "@"}, {bad, "'"}}},
    {"\""sv, {{bad, "\""}}},
    {"Name+eq+1"sv, {{name, "Name"}, {bad, "+"}, {name, "eq"}, {num, "+1"}}},

    // Names, keywords and dotted names.
    {"g"sv, {{name, "g"}}},
    {"INF NaN true eq and1 eqx _x"sv,
     {{name, "INF"}, {name, "NaN"}, {name, "true"}, {name, "eq"}, {name, "and1"}, {name, "eqx"}, {name, "_x"}}},
    {"a-b"sv, {{name, "a"}, {minus, "-"}, {name, "b"}}},
    {"a.b"sv, {{qname, "a.b"}}},
    {"a._"sv, {{qname, "a._"}}},
    {"g.b.c.d.e.f"sv, {{qname, "g.b.c.d.e.f"}}},
    {"Ns.Fn(1)"sv, {{qname, "Ns.Fn"}, {lparen, "("}, {num, "1"}, {rparen, ")"}}},
    {"a."sv, {{name, "a"}, {bad, "."}}},
    {"a. b"sv, {{name, "a"}, {bad, "."}, {name, "b"}}},
    {"a.*"sv, {{name, "a"}, {bad, "."}, {bad, "*"}}},
    {"a.b."sv, {{qname, "a.b."}}},
    {"a.b. c"sv, {{qname, "a.b."}, {name, "c"}}},
    {"x.y.)"sv, {{qname, "x.y."}, {rparen, ")"}}},
    {"g.b.-1"sv, {{qname, "g.b."}, {num, "-1"}}},
    {"x\r"sv, {{name, "x"}, {bad, "\r"}}},
    {"x\xC3"sv, {{name, "x"}, {bad, "\xC3"}}},
    {"g.\xC3"sv, {{name, "g"}, {bad, "."}, {bad, "\xC3"}}},

    // Prefixed literals, and prefixes that only a quote could have completed.
    {"duration'P1DT2H'"sv, {{prefixed, "duration'P1DT2H'"}}},
    {"a'x' a.'x' a.b'x' a.b.'x' a..'x' a.1'x'"sv,
     {{prefixed, "a'x'"}, {prefixed, "a.'x'"}, {prefixed, "a.b'x'"}, {prefixed, "a.b.'x'"},
      {prefixed, "a..'x'"}, {prefixed, "a.1'x'"}}},
    {"a..b'c' a...'x' a..1.2.'q' a..b''"sv,
     {{prefixed, "a..b'c'"}, {prefixed, "a...'x'"}, {prefixed, "a..1.2.'q'"}, {prefixed, "a..b''"}}},
    {"x'' x'P1D' Edm.Int32'5'"sv, {{prefixed, "x''"}, {prefixed, "x'P1D'"}, {prefixed, "Edm.Int32'5'"}}},
    {"x'a''b'"sv, {{prefixed, "x'a'"}, {str, "'b'"}}},
    {"x''''"sv, {{prefixed, "x''"}, {str, "''"}}},
    {"x'\"\\\n\xC3\xA9'"sv, {{prefixed, "x'\"\\\n\xC3\xA9'"}}},
    {"a.1'x'y"sv, {{prefixed, "a.1'x'"}, {name, "y"}}},
    {"1a'x'"sv, {{num, "1"}, {prefixed, "a'x'"}}},
    {"a 'x'"sv, {{name, "a"}, {str, "'x'"}}},
    {"ab.cd..e'x'"sv, {{prefixed, "ab.cd..e'x'"}}},
    {"x'abc"sv, {{bad, "x'abc"}}},
    {"Edm.Int32'5"sv, {{bad, "Edm.Int32'5"}}},
    {"a.'x"sv, {{bad, "a.'x"}}},
    {"a.b.'x"sv, {{bad, "a.b.'x"}}},
    {"a..b'"sv, {{bad, "a..b'"}}},
    {"a.1"sv, {{bad, "a.1"}}},
    {"a.."sv, {{bad, "a.."}}},
    {"a..b"sv, {{bad, "a..b"}}},
    {"a.b.1"sv, {{bad, "a.b.1"}}},
    {"a.b..c"sv, {{bad, "a.b..c"}}},
    {"ab.c.1"sv, {{bad, "ab.c.1"}}},
    {"ab.cd..e"sv, {{bad, "ab.cd..e"}}},
    {"a.b.c.d..e"sv, {{bad, "a.b.c.d..e"}}},
    {"a.1 c"sv, {{bad, "a.1"}, {name, "c"}}},
    {"  a..b 'x'"sv, {{bad, "a..b"}, {str, "'x'"}}},
    {"a..b\t'x'"sv, {{bad, "a..b"}, {str, "'x'"}}},
    {"a..b("sv, {{bad, "a..b"}, {lparen, "("}}},
    {"a..b-1"sv, {{bad, "a..b"}, {num, "-1"}}},

    // Single-quoted strings.
    {"'it''s' ''"sv, {{str, "'it''s'"}, {str, "''"}}},
    {"'a''b'"sv, {{str, "'a''b'"}}},
    {"'a\nb'"sv, {{str, "'a\nb'"}}},
    {"'abc"sv, {{bad, "'abc"}}},
    {"'a''"sv, {{bad, "'a''"}}},
    {"'''"sv, {{bad, "'''"}}},
    {"'a'b'"sv, {{str, "'a'"}, {bad, "b'"}}},

    // JSON strings: a backslash takes one whole character other than a line feed with it.
    {"\"\""sv, {{json, "\"\""}}},
    {"\"abc\"x"sv, {{json, "\"abc\""}, {name, "x"}}},
    {"\"a\"b\""sv, {{json, "\"a\""}, {name, "b"}, {bad, "\""}}},
    {"\"\\\"\""sv, {{json, "\"\\\"\""}}},
    {"\"\\\\\""sv, {{json, "\"\\\\\""}}},
    {"\"\\\\\\\""sv, {{bad, "\"\\\\\\\""}}},
    {"\"\\u00e9\" \"\\uZZ\""sv, {{json, "\"\\u00e9\""}, {json, "\"\\uZZ\""}}},
    {"\"a\nb\" \"\\\r\""sv, {{json, "\"a\nb\""}, {json, "\"\\\r\""}}},
    {"\"\\\xC3\xA9\" \"\\\xF0\x9F\x98\x80\""sv, {{json, "\"\\\xC3\xA9\""}, {json, "\"\\\xF0\x9F\x98\x80\""}}},
    {"\"a\\\nb\""sv, {{bad, "\"a"}, {bad, "\\"}, {bad, "\n"}, {name, "b"}, {bad, "\""}}},
    {"\"\\\n\""sv, {{bad, "\""}, {bad, "\\"}, {bad, "\n"}, {bad, "\""}}},
    {"\"abc"sv, {{bad, "\"abc"}}},
    {"\"a\\x"sv, {{bad, "\"a\\x"}}},
    {"\"a\\"sv, {{bad, "\"a"}, {bad, "\\"}}},
    {"\"\xFF\""sv, {{json, "\"\xFF\""}}},
    {"\"\\\xFF\""sv, {{bad, "\""}, {bad, "\\"}, {bad, "\xFF"}, {bad, "\""}}},

    // Quoted bodies take every byte but their delimiter, well-formed or not.
    {"'\0\xEF\xBB\xBF\xEE\x80\x80\xF0\xB2\x8E\xB0\xCC\x81\xFF\x80'"sv,
     {{str, "'\0\xEF\xBB\xBF\xEE\x80\x80\xF0\xB2\x8E\xB0\xCC\x81\xFF\x80'"sv}}},
    {"x'\0\xCC\x81\xFF'"sv, {{prefixed, "x'\0\xCC\x81\xFF'"sv}}},
    {"\"\0\xCC\x81\x80\""sv, {{json, "\"\0\xCC\x81\x80\""sv}}},

    // $ and @ names.
    {"$it $count"sv, {{dollar, "$it"}, {dollar, "$count"}}},
    {"$a1"sv, {{dollar, "$a"}, {num, "1"}}},
    {"$a_b"sv, {{dollar, "$a"}, {name, "_b"}}},
    {"$1"sv, {{bad, "$"}, {num, "1"}}},
    {"$\xC3\xA9"sv, {{bad, "$"}, {name, "\xC3\xA9"}}},
    {"@p1 @a.b#q"sv, {{at, "@p1"}, {at, "@a.b#q"}}},
    {"@a.b#q.r"sv, {{at, "@a.b#q"}, {bad, "."}, {name, "r"}}},
    {"@a."sv, {{at, "@a"}, {bad, "."}}},
    {"@a#"sv, {{at, "@a"}, {bad, "#"}}},
    {"@a#b#c"sv, {{at, "@a#b"}, {bad, "#"}, {name, "c"}}},
    {"@a'x'"sv, {{at, "@a"}, {str, "'x'"}}},
    {"@1"sv, {{bad, "@"}, {num, "1"}}},
    {"@\xC3\xA9.\xF0\x9D\x94\x84"sv, {{at, "@\xC3\xA9.\xF0\x9D\x94\x84"}}},

    // Numbers and signs.
    {"7 007 +1 -1 1.5 -1.5 1e5 1E5 1e0 1e+5 +1e5 1.5e-3 -1.5e+5 +1.5E+10"sv,
     {{num, "7"}, {num, "007"}, {num, "+1"}, {num, "-1"}, {num, "1.5"}, {num, "-1.5"}, {num, "1e5"},
      {num, "1E5"}, {num, "1e0"}, {num, "1e+5"}, {num, "+1e5"}, {num, "1.5e-3"}, {num, "-1.5e+5"},
      {num, "+1.5E+10"}}},
    {"1234567890123456789012345678901234"sv, {{num, "1234567890123456789012345678901234"}}},
    {"9999999999999999999999999999999999999"sv, {{num, "9999999999999999999999999999999999999"}}},
    {"  7.5"sv, {{num, "7.5"}}},
    {"-INF"sv, {{neginf, "-INF"}}},
    {"-INFINITY"sv, {{neginf, "-INF"}, {name, "INITY"}}},
    {"-inf"sv, {{minus, "-"}, {name, "inf"}}},
    {"-a"sv, {{minus, "-"}, {name, "a"}}},
    {"--1"sv, {{minus, "-"}, {num, "-1"}}},
    {"1-2 1+2"sv, {{num, "1"}, {num, "-2"}, {num, "1"}, {num, "+2"}}},
    {".5"sv, {{bad, "."}, {num, "5"}}},
    {"1."sv, {{num, "1"}, {bad, "."}}},
    {"-1."sv, {{num, "-1"}, {bad, "."}}},
    {"1.x"sv, {{num, "1"}, {bad, "."}, {name, "x"}}},
    {"1.e5"sv, {{num, "1"}, {bad, "."}, {name, "e5"}}},
    {"1..2"sv, {{num, "1"}, {bad, "."}, {bad, "."}, {num, "2"}}},
    {"1.2.3"sv, {{num, "1.2"}, {bad, "."}, {num, "3"}}},
    {"1.5e-5x"sv, {{num, "1.5e-5"}, {name, "x"}}},
    {"1e"sv, {{num, "1"}, {name, "e"}}},
    {"-1e"sv, {{num, "-1"}, {name, "e"}}},
    {"1e+"sv, {{num, "1"}, {name, "e"}, {bad, "+"}}},
    {"1.5e+"sv, {{num, "1.5"}, {name, "e"}, {bad, "+"}}},
    {"1.5E-x"sv, {{num, "1.5"}, {name, "E"}, {minus, "-"}, {name, "x"}}},
    {"1e5.5"sv, {{num, "1e5"}, {bad, "."}, {num, "5"}}},
    {"12abc"sv, {{num, "12"}, {name, "abc"}}},
    {"0x10"sv, {{num, "0"}, {name, "x10"}}},
    {"1_000"sv, {{num, "1"}, {name, "_000"}}},
    {"1\xD9\xA0"sv, {{num, "1"}, {bad, "\xD9\xA0"}}},
    {"\xEF\xBC\x91"sv, {{bad, "\xEF\xBC\x91"}}},
    {"1e55555555"sv, {{num, "1e55555555"}}},
    {"1e345678-123"sv, {{num, "1e345678"}, {num, "-123"}}},
    {"-12:30"sv, {{num, "-12"}, {colon, ":"}, {num, "30"}}},

    // Dates.
    {"2024-01-02 0000-00-00 2020-13-45 20201-01-01 -2020-01-01 123456789-01-02 12345678-12-34"sv,
     {{date, "2024-01-02"}, {date, "0000-00-00"}, {date, "2020-13-45"}, {date, "20201-01-01"},
      {date, "-2020-01-01"}, {date, "123456789-01-02"}, {date, "12345678-12-34"}}},
    {"202-01-01"sv, {{num, "202"}, {num, "-01"}, {num, "-01"}}},
    {"2020-1-01"sv, {{num, "2020"}, {num, "-1"}, {num, "-01"}}},
    {"2024-01-2"sv, {{num, "2024"}, {num, "-01"}, {num, "-2"}}},
    {"2024-001-02"sv, {{num, "2024"}, {num, "-001"}, {num, "-02"}}},
    {"2024-01"sv, {{num, "2024"}, {num, "-01"}}},
    {"+2024-01-02"sv, {{num, "+2024"}, {num, "-01"}, {num, "-02"}}},
    {"2024-01-022"sv, {{date, "2024-01-02"}, {num, "2"}}},
    {"2024-01-02-03"sv, {{date, "2024-01-02"}, {num, "-03"}}},
    {"2024-01-02.5"sv, {{date, "2024-01-02"}, {bad, "."}, {num, "5"}}},
    {"2024-01-02x"sv, {{date, "2024-01-02"}, {name, "x"}}},

    // Date-time-offsets: the zone is required; a fraction commits to the whole literal.
    {"2020-01-31T12:34:56.123+01:00"sv, {{dto, "2020-01-31T12:34:56.123+01:00"}}},
    {"2020-01-31t12:34z"sv, {{dto, "2020-01-31t12:34z"}}},
    {"2024-01-02T10:00:00Z 2024-01-02T10:00+01:00 2024-01-02T10:00:00.123-05:30"sv,
     {{dto, "2024-01-02T10:00:00Z"}, {dto, "2024-01-02T10:00+01:00"}, {dto, "2024-01-02T10:00:00.123-05:30"}}},
    {"-20240-01-02T00:00Z 12345678-01-02T10:00Z"sv,
     {{dto, "-20240-01-02T00:00Z"}, {dto, "12345678-01-02T10:00Z"}}},
    {"2024-01-02T24:00Z 2024-01-02T99:99:99.999+99:99"sv,
     {{dto, "2024-01-02T24:00Z"}, {dto, "2024-01-02T99:99:99.999+99:99"}}},
    {"2024-01-02T10:00:00.1234567890123456789012345678901234567890Z"sv,
     {{dto, "2024-01-02T10:00:00.1234567890123456789012345678901234567890Z"}}},
    {"2020-01-31T12:34:56"sv, {{date, "2020-01-31"}, {name, "T12"}, {colon, ":"}, {tod, "34:56"}}},
    {"2024-01-02T10:00"sv, {{date, "2024-01-02"}, {name, "T10"}, {colon, ":"}, {num, "00"}}},
    {"2024-01-02T"sv, {{date, "2024-01-02"}, {name, "T"}}},
    {"-2024-01-02T00:00"sv, {{date, "-2024-01-02"}, {name, "T00"}, {colon, ":"}, {num, "00"}}},
    {"12345678-01-02T1"sv, {{date, "12345678-01-02"}, {name, "T1"}}},
    {"2024-01-02T1:00Z"sv, {{date, "2024-01-02"}, {name, "T1"}, {colon, ":"}, {num, "00"}, {name, "Z"}}},
    {"2024-01-02T10:00+0100"sv, {{date, "2024-01-02"}, {name, "T10"}, {colon, ":"}, {num, "00"}, {num, "+0100"}}},
    {"2024-01-02T10:00+01"sv, {{date, "2024-01-02"}, {name, "T10"}, {colon, ":"}, {num, "00"}, {num, "+01"}}},
    {"2024-01-02T10:00:00.Z"sv,
     {{date, "2024-01-02"}, {name, "T10"}, {colon, ":"}, {tod, "00:00"}, {bad, "."}, {name, "Z"}}},
    {"2024-01-02T10:00.5Z"sv, {{date, "2024-01-02"}, {name, "T10"}, {colon, ":"}, {num, "00.5"}, {name, "Z"}}},
    {"2024-01-02T10:00 Z"sv, {{date, "2024-01-02"}, {name, "T10"}, {colon, ":"}, {num, "00"}, {name, "Z"}}},
    {"2024-01-02 T10:00Z"sv, {{date, "2024-01-02"}, {name, "T10"}, {colon, ":"}, {num, "00"}, {name, "Z"}}},
    {"2020-01-31T12:34:56.5"sv, {{bad, "2020-01-31T12:34:56.5"}}},
    {"2024-01-02T10:00:00.5x"sv, {{bad, "2024-01-02T10:00:00.5"}, {name, "x"}}},
    {"2020-01-31T12:34:56.5+0100"sv, {{bad, "2020-01-31T12:34:56.5"}, {num, "+0100"}}},
    {"2024-01-02T10:00:00.123+01:0"sv, {{bad, "2024-01-02T10:00:00.123"}, {num, "+01"}, {colon, ":"}, {num, "0"}}},
    {"2024-01-02T10:00Z5"sv, {{dto, "2024-01-02T10:00Z"}, {num, "5"}}},
    {"2024-01-02T10:00Zulu"sv, {{dto, "2024-01-02T10:00Z"}, {name, "ulu"}}},
    {"2024-01-02T10:00:00.5+01:00:00"sv, {{dto, "2024-01-02T10:00:00.5+01:00"}, {colon, ":"}, {num, "00"}}},

    // Times of day.
    {"12:34 99:99:99 12:30:45 12:30:45.5 00:00:00.000 12:34:56.123456789012345"sv,
     {{tod, "12:34"}, {tod, "99:99:99"}, {tod, "12:30:45"}, {tod, "12:30:45.5"}, {tod, "00:00:00.000"},
      {tod, "12:34:56.123456789012345"}}},
    {"12:34:5"sv, {{tod, "12:34"}, {colon, ":"}, {num, "5"}}},
    {"1:23"sv, {{num, "1"}, {colon, ":"}, {num, "23"}}},
    {"123:45"sv, {{num, "123"}, {colon, ":"}, {num, "45"}}},
    {"12:"sv, {{num, "12"}, {colon, ":"}}},
    {"12:3"sv, {{num, "12"}, {colon, ":"}, {num, "3"}}},
    {"12:304"sv, {{tod, "12:30"}, {num, "4"}}},
    {"12:30:456"sv, {{tod, "12:30:45"}, {num, "6"}}},
    {"12:30:"sv, {{tod, "12:30"}, {colon, ":"}}},
    {"12:30:45."sv, {{tod, "12:30:45"}, {bad, "."}}},
    {"12:30.5"sv, {{tod, "12:30"}, {bad, "."}, {num, "5"}}},
    {"12:30:45:12"sv, {{tod, "12:30:45"}, {colon, ":"}, {num, "12"}}},
    {"12:30Z"sv, {{tod, "12:30"}, {name, "Z"}}},

    // GUIDs: 8 hex digits, "-", 4, then any groups of "-" and hex digits.
    {"01234567-89ab-cdef-0123-456789abcdef"sv, {{guid, "01234567-89ab-cdef-0123-456789abcdef"}}},
    {"01234567-89AB-CDEF-0123-456789ABCDEF"sv, {{guid, "01234567-89AB-CDEF-0123-456789ABCDEF"}}},
    {"00000000-0000-0000-0000-000000000000"sv, {{guid, "00000000-0000-0000-0000-000000000000"}}},
    {"01234567-89ab deadbeef-cafe deadbeef-1234 1a234567-89ab 12e34567-89ab 12345678-1234"sv,
     {{guid, "01234567-89ab"}, {guid, "deadbeef-cafe"}, {guid, "deadbeef-1234"}, {guid, "1a234567-89ab"},
      {guid, "12e34567-89ab"}, {guid, "12345678-1234"}}},
    {"01234567-89ab-c 01234567-89ab-c-d 01234567-89ab-2024-01-02"sv,
     {{guid, "01234567-89ab-c"}, {guid, "01234567-89ab-c-d"}, {guid, "01234567-89ab-2024-01-02"}}},
    {"01234567-89ab-cdef-0123-456789abcdef01 01234567-89ab-cdef-0123-456789abcdef-0123"sv,
     {{guid, "01234567-89ab-cdef-0123-456789abcdef01"}, {guid, "01234567-89ab-cdef-0123-456789abcdef-0123"}}},
    {"12345678-1234-1234-1234-123456789abc 1a2b3c4d-1234-1234-1234-123456789abc"sv,
     {{guid, "12345678-1234-1234-1234-123456789abc"}, {guid, "1a2b3c4d-1234-1234-1234-123456789abc"}}},
    {"01234567-89abc"sv, {{guid, "01234567-89ab"}, {name, "c"}}},
    {"01234567-89ab0"sv, {{guid, "01234567-89ab"}, {num, "0"}}},
    {"01234567-89ab-"sv, {{guid, "01234567-89ab"}, {minus, "-"}}},
    {"01234567-89ab--c"sv, {{guid, "01234567-89ab"}, {minus, "-"}, {minus, "-"}, {name, "c"}}},
    {"01234567-89ab-cdef-"sv, {{guid, "01234567-89ab-cdef"}, {minus, "-"}}},
    {"01234567-89ab-cdefg"sv, {{guid, "01234567-89ab-cdef"}, {name, "g"}}},
    {"01234567-89ab-INF"sv, {{guid, "01234567-89ab"}, {neginf, "-INF"}}},
    {"01234567-89ab-12:30"sv, {{guid, "01234567-89ab-12"}, {colon, ":"}, {num, "30"}}},
    {"01234567-89ab-12.5"sv, {{guid, "01234567-89ab-12"}, {bad, "."}, {num, "5"}}},
    {"(01234567-89ab)"sv, {{lparen, "("}, {guid, "01234567-89ab"}, {rparen, ")"}}},
    {"01234567-89a"sv, {{num, "01234567"}, {num, "-89"}, {name, "a"}}},
    {"0123456-89ab"sv, {{num, "0123456"}, {num, "-89"}, {name, "ab"}}},
    {"0123456789ab-cdef"sv, {{num, "0123456789"}, {name, "ab"}, {minus, "-"}, {name, "cdef"}}},
    {"01234567 -89ab"sv, {{num, "01234567"}, {num, "-89"}, {name, "ab"}}},
    {"01234567\xE2\x80\x91" "89ab"sv, {{num, "01234567"}, {bad, "\xE2\x80\x91"}, {num, "89"}, {name, "ab"}}},
    {"abcdef01-2345 abcdef01-2345-6"sv, {{guid, "abcdef01-2345"}, {guid, "abcdef01-2345-6"}}},
    {"abcdef01-2345x"sv, {{guid, "abcdef01-2345"}, {name, "x"}}},
    {"abcdef01-abcde"sv, {{guid, "abcdef01-abcd"}, {name, "e"}}},
    {"abcdef01-abcd-"sv, {{guid, "abcdef01-abcd"}, {minus, "-"}}},
    {"abcdef01"sv, {{name, "abcdef01"}}},
    {"abcdef01-234"sv, {{name, "abcdef01"}, {num, "-234"}}},
    {"deadbeef-1"sv, {{name, "deadbeef"}, {num, "-1"}}},
    {"abcdef012-3456"sv, {{name, "abcdef012"}, {num, "-3456"}}},
    {"abcdef0-12345"sv, {{name, "abcdef0"}, {num, "-12345"}}},
    {"g1234567-89ab"sv, {{name, "g1234567"}, {num, "-89"}, {name, "ab"}}},
    {"-a1234567-89ab"sv, {{minus, "-"}, {guid, "a1234567-89ab"}}},
    {"-01234567-89ab"sv, {{num, "-01234567"}, {num, "-89"}, {name, "ab"}}},
    {"1a234567-89a"sv, {{num, "1"}, {name, "a234567"}, {num, "-89"}, {name, "a"}}},
    {"12ea4567-89a"sv, {{num, "12"}, {name, "ea4567"}, {num, "-89"}, {name, "a"}}},
    {"1a2b3c4d"sv, {{num, "1"}, {name, "a2b3c4d"}}},
    {"12e34567-89a"sv, {{num, "12e34567"}, {num, "-89"}, {name, "a"}}},
    {"1e2345678-9abc"sv, {{num, "1e2345678"}, {num, "-9"}, {name, "abc"}}},
    {"12345e6a-89a"sv, {{num, "12345e6"}, {name, "a"}, {num, "-89"}, {name, "a"}}},
    {"12345678-12"sv, {{num, "12345678"}, {num, "-12"}}},
    {"12345678-123g"sv, {{num, "12345678"}, {num, "-123"}, {name, "g"}}},
    {"12345678-12-3"sv, {{num, "12345678"}, {num, "-12"}, {num, "-3"}}},
    {"12345678-12-31T10:00Z"sv, {{dto, "12345678-12-31T10:00Z"}}},
    {"12345678-12-31T10:00"sv, {{date, "12345678-12-31"}, {name, "T10"}, {colon, ":"}, {num, "00"}}},
    // Seven digits, an exponent marker, "-" and four digits fit both shapes; the GUID wins.
    {"1234567e-1234 1234567E-8901"sv, {{guid, "1234567e-1234"}, {guid, "1234567E-8901"}}},
    {"1234567e-1234-"sv, {{guid, "1234567e-1234"}, {minus, "-"}}},
    {"1234567e-8901x"sv, {{guid, "1234567e-8901"}, {name, "x"}}},
    {"1234567e-1234-a 1234567e-8901-5"sv, {{guid, "1234567e-1234-a"}, {guid, "1234567e-8901-5"}}},
    {"1234567e-12345 +234567e-1234 1234567e-123 1234567e+8901"sv,
     {{num, "1234567e-12345"}, {num, "+234567e-1234"}, {num, "1234567e-123"}, {num, "1234567e+8901"}}},
    {"1234567e-89a"sv, {{num, "1234567e-89"}, {name, "a"}}},

    // Letters and numbers beyond ASCII (Unicode 16.0), and bytes that form no character.
    {"\xC3\xA9 \xE4\xB8\xAD \xC2\xAA \xC2\xB5 \xC7\x85 \xCA\xB0"sv,
     {{name, "\xC3\xA9"}, {name, "\xE4\xB8\xAD"}, {name, "\xC2\xAA"}, {name, "\xC2\xB5"}, {name, "\xC7\x85"},
      {name, "\xCA\xB0"}}},
    {"a\xC3\xA9 x.\xC3\xA9 \xC3\xA9.\xC3\xA9.\xC3\xA9."sv,
     {{name, "a\xC3\xA9"}, {qname, "x.\xC3\xA9"}, {qname, "\xC3\xA9.\xC3\xA9.\xC3\xA9."}}},
    {"a\xE2\x85\xA3 a\xD9\xA3 a\xC2\xB2 a\xF0\x9D\x9F\x8E"sv,
     {{name, "a\xE2\x85\xA3"}, {name, "a\xD9\xA3"}, {name, "a\xC2\xB2"}, {name, "a\xF0\x9D\x9F\x8E"}}},
    {"\xE2\x85\xA3"sv, {{bad, "\xE2\x85\xA3"}}},
    {"\xD9\xA3"sv, {{bad, "\xD9\xA3"}}},
    {"\xC2\xB2"sv, {{bad, "\xC2\xB2"}}},
    {"\xC3\x97"sv, {{bad, "\xC3\x97"}}},
    {"\xE2\x82\xAC"sv, {{bad, "\xE2\x82\xAC"}}},
    {"a\xE2\x80\xBF"sv, {{name, "a"}, {bad, "\xE2\x80\xBF"}}},
    {"a\xCC\x81"sv, {{name, "a"}, {bad, "\xCC\x81"}}},
    {"a\xE2\x80\x8D"sv, {{name, "a"}, {bad, "\xE2\x80\x8D"}}},
    {"x\xC2\xB7"sv, {{name, "x"}, {bad, "\xC2\xB7"}}},
    {"x\xE2\x80\x8C"sv, {{name, "x"}, {bad, "\xE2\x80\x8C"}}},
    {"x.\xCC\x81"sv, {{name, "x"}, {bad, "."}, {bad, "\xCC\x81"}}},
    {"x.b.\xCC\x81"sv, {{qname, "x.b."}, {bad, "\xCC\x81"}}},
    {"a.b\xC2\xB2"sv, {{qname, "a.b\xC2\xB2"}}},
    {"x.\xC2\xB2"sv, {{bad, "x.\xC2\xB2"}}},
    {"x.\xE2\x85\xA0"sv, {{bad, "x.\xE2\x85\xA0"}}},
    {"a.\xC2\xB2'x' a.\xD9\xA3'x' a.\xE2\x85\xA7'x'"sv,
     {{prefixed, "a.\xC2\xB2'x'"}, {prefixed, "a.\xD9\xA3'x'"}, {prefixed, "a.\xE2\x85\xA7'x'"}}},
    {"x.b.\xC2\xB2'y'"sv, {{prefixed, "x.b.\xC2\xB2'y'"}}},
    {"x.\xF0\x90\x84\x87'q' a.1\xF0\x9D\x94\x84'q' a..\xC3\xA9'x'"sv,
     {{prefixed, "x.\xF0\x90\x84\x87'q'"}, {prefixed, "a.1\xF0\x9D\x94\x84'q'"}, {prefixed, "a..\xC3\xA9'x'"}}},
    {"a..\xC3\xA9"sv, {{bad, "a..\xC3\xA9"}}},
    {"a..\xE4\xB7\x80'x'"sv, {{bad, "a.."}, {bad, "\xE4\xB7\x80"}, {str, "'x'"}}},
    {"a..\xE2\x82\xAC'x'"sv, {{bad, "a.."}, {bad, "\xE2\x82\xAC"}, {str, "'x'"}}},
    {"a..\xCC\x80'x'"sv, {{bad, "a.."}, {bad, "\xCC\x80"}, {str, "'x'"}}},
    {"a..\xF0\x9D\x94\x84("sv, {{bad, "a..\xF0\x9D\x94\x84"}, {lparen, "("}}},
    {"a..\x80'x'"sv, {{bad, "a..\x80"}, {str, "'x'"}}},
    {"a..\x80\x80" "b"sv, {{bad, "a..\x80\x80"}, {name, "b"}}},
    {"a..\xFF'x'"sv, {{bad, "a.."}, {bad, "\xFF"}, {str, "'x'"}}},
    {"a..\xC3"sv, {{bad, "a.."}, {bad, "\xC3"}}},
    {"a..\xC3("sv, {{bad, "a.."}, {bad, "\xC3"}, {lparen, "("}}},
    {"a..\xED\xA0\x80"sv, {{bad, "a.."}, {bad, "\xED\xA0\x80"}}},
    {"a..\xC0\x80"sv, {{bad, "a.."}, {bad, "\xC0\x80"}}},
    {"\xE4\xB6\xBF \xE4\xB8\x80 \xED\x9E\xA3"sv,
     {{name, "\xE4\xB6\xBF"}, {name, "\xE4\xB8\x80"}, {name, "\xED\x9E\xA3"}}},
    {"\xE4\xB7\x80"sv, {{bad, "\xE4\xB7\x80"}}},
    {"\xED\x9E\xA4"sv, {{bad, "\xED\x9E\xA4"}}},
    {"\xF0\x90\x80\x80 \xF0\x90\xB5\x90 \xF0\x9E\x97\x90 \xE1\xB2\x89"sv,
     {{name, "\xF0\x90\x80\x80"}, {name, "\xF0\x90\xB5\x90"}, {name, "\xF0\x9E\x97\x90"}, {name, "\xE1\xB2\x89"}}},
    {"\xF0\xB2\x8E\xB0"sv, {{bad, "\xF0\xB2\x8E\xB0"}}},
    {"\xFF\x80\x80"sv, {{bad, "\xFF\x80\x80"}}},
    {"\xFF" "a"sv, {{bad, "\xFF"}, {name, "a"}}},
    {"a\x80\xC3\xA9"sv, {{name, "a"}, {bad, "\x80"}, {name, "\xC3\xA9"}}},
    {"\xC1\xA1"sv, {{bad, "\xC1\xA1"}}},
    {"\xE0\x81\xA1"sv, {{bad, "\xE0\x81\xA1"}}},
    {"\xED\xA0\x80"sv, {{bad, "\xED\xA0\x80"}}},
    {"\xF4\x90\x80\x80"sv, {{bad, "\xF4\x90\x80\x80"}}},
    {"\xE4\xB8"sv, {{bad, "\xE4\xB8"}}},
    {"\xE4\xB8" "a"sv, {{bad, "\xE4\xB8"}, {name, "a"}}},

    // Identifiers that begin with a four-byte letter.
    {"\xF0\x9D\x94\x84" "bc"sv, {{name, "\xF0\x9D\x94\x84" "bc"}}},
    {" \t\xF0\x9D\x94\x84"sv, {{name, "\xF0\x9D\x94\x84"}}},
    {"\xF0\xA0\x80\x80x"sv, {{name, "\xF0\xA0\x80\x80x"}}},
    {"\xF0\x9D\x94\x84.b"sv, {{qname, "\xF0\x9D\x94\x84.b"}}},
    {"\xF0\x9D\x94\x84'x'"sv, {{prefixed, "\xF0\x9D\x94\x84'x'"}}},
    {"\xF0\x9F\x98\x80"sv, {{bad, "\xF0\x9F\x98\x80"}}},
    {"\xF0\x9D\x85\xA5"sv, {{bad, "\xF0\x9D\x85\xA5"}}},
    {"\xF0\x9D\x9F\x8E"sv, {{bad, "\xF0\x9D\x9F\x8E"}}},
    {"\xF0"sv, {{bad, "\xF0"}}},
    {"\xF0\x9D\x94"sv, {{bad, "\xF0\x9D\x94"}}},
    {"\xF0\x9D" "a"sv, {{bad, "\xF0\x9D"}, {name, "a"}}},
    {"\xF0\x80\x80\x80"sv, {{bad, "\xF0\x80\x80\x80"}}},
    {"\xF0\xC3\xA9"sv, {{bad, "\xF0"}, {name, "\xC3\xA9"}}},
    {"\xF0\x9F\x98\x80\x80\x80"sv, {{bad, "\xF0\x9F\x98\x80\x80\x80"}}},
    {"\xF0\x9D\x94\x84\x80\x80"sv, {{name, "\xF0\x9D\x94\x84"}, {bad, "\x80\x80"}}},
    {"\xF0\xF0\x9D\x94\x84"sv, {{bad, "\xF0"}, {name, "\xF0\x9D\x94\x84"}}},
};

// Builds the tokens a row describes, checking that its texts stand where they must.
std::vector<Token> tokens_of(const Case& row) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  for (const auto& [kind, text] : row.tokens) {
    while (pos < row.input.size() && (row.input[pos] == ' ' || row.input[pos] == '\t')) {
      ++pos;
    }
    if (row.input.substr(pos, text.size()) != text) {
      ADD_FAILURE() << "the row's token texts do not follow its input at offset " << pos;
      return {};
    }
    tokens.push_back({pos, pos + text.size(), kind});
    pos += text.size();
  }
  return tokens;
}

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      static constexpr char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
  return out;
}

TEST(Tokenize, CutsTextIntoTheExpectedKindsAndSpans) {
  for (const Case& row : cases) {
    SCOPED_TRACE(printable(row.input));
    EXPECT_EQ(tokenize(row.input), tokens_of(row));
  }
}

// Lengths that no table row spells out.
TEST(Tokenize, LongTokensStayWhole) {
  const std::string long_name = "N" + std::string(4'999, 'x');
  EXPECT_EQ(tokenize(long_name), (std::vector<Token>{{0, 5'000, name}}));

  const std::string many_dots = "a" + std::string(5'000, '.') + "'x'";
  EXPECT_EQ(tokenize(many_dots), (std::vector<Token>{{0, 5'004, prefixed}}));

  const std::string committed_prefix = "a." + std::string(20'000, '7');
  EXPECT_EQ(tokenize(committed_prefix), (std::vector<Token>{{0, 20'002, bad}}));

  const std::string long_group = "01234567-89ab-" + std::string(5'000, 'c') + "-0123-456789abcdef";
  EXPECT_EQ(tokenize(long_group), (std::vector<Token>{{0, long_group.size(), guid}}));
}

TEST(Tokenize, PrefixedBodyEndsAtItsFirstQuoteWhateverItsLength) {
  for (std::size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    const std::string body(length, 'a');
    const std::string closed = "x'" + body + "' y";
    EXPECT_EQ(tokenize(closed), (std::vector<Token>{{0, length + 3, prefixed}, {length + 4, length + 5, name}}));
    const std::string open = "x'" + body;
    EXPECT_EQ(tokenize(open), (std::vector<Token>{{0, length + 2, bad}}));
  }
}

}  // namespace
}  // namespace vorel::odata_query
