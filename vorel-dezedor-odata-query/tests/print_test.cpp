#include <vorel/odata_query/print.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata_query/parse.hpp>
#include <vorel/odata_query/percent.hpp>

namespace vorel::odata_query {
namespace {

TEST(PrintFilter, WritesTheParserFormsBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a eq 1 and b eq 2 or c eq 3", "a eq 1 and b eq 2 or c eq 3"},
      {"(a or b) and c", "(a or b) and c"},
      {"a sub (b sub c)", "a sub (b sub c)"},
      {"(a sub b) sub c", "a sub b sub c"},
      {"x ne null", "x ne null"},
      {"not (a eq 1)", "not (a eq 1)"},
      {"-5 eq -(a)", "-5 eq -(a)"},
      {"(-(a)) in (1, 2)", "(-(a)) in (1, 2)"},
      {"-(a) in (1, 2)", "-(a in (1, 2))"},
      {"Name in ()", "Name in ()"},
      {"Name in Tags", "Name in Tags"},
      {"Orders/$count($filter=Total gt 5 and $this ne null and $it/X eq 1) gt 0",
       "Orders/$count($filter=Total gt 5 and $this ne null and $it/X eq 1) gt 0"},
      {"Orders/any()", "Orders/any()"},
      {"Orders/all(o: o/Total gt 5)", "Orders/all(o: o/Total gt 5)"},
      {"now() lt x", "now() lt x"},
      {"cast(Price, Edm.Int32) eq 1", "cast(Price, Edm.Int32) eq 1"},
      {"isof(Price, Edm.Int32)", "isof(Price, Edm.Int64)"},
      {"Color has Ns.Color'Red,Blue'", "Color has Ns.Color'Red,Blue'"},
      {"Flags has Ns.Flags'5'", "Flags has Ns.Flags'5'"},
      {"case(a:1, true:2) eq 1", "case(a : 1, true : 2) eq 1"},
      {"Name eq 'O''Hara 5%25'", "Name eq 'O''Hara 5%25'"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_filter(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    auto printed = print_filter(*parsed->arena, parsed->root);
    ASSERT_TRUE(printed.has_value()) << printed.error();
    EXPECT_EQ(*printed, expected);
  }
}

TEST(PrintFilter, RefusesNodesWithoutOData) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"VorelData.like(Property=Name, Pattern='A%25')", "like"},
      {"VorelData.icontains(Property=Name, Value='A')", "a collation"},
      {"VorelData.regexp(Property=Name, Pattern='A')", "a regex other than matchesPattern"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_filter(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    auto printed = print_filter(*parsed->arena, parsed->root);
    ASSERT_FALSE(printed.has_value());
    EXPECT_EQ(printed.error(), reason);
  }
  ir::ExprArena arena;
  const auto a = *arena.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText("a")}}});
  const auto one = *arena.add(ir::LiteralExpr{ir::Value::int64(1)});
  const auto bare = *arena.add(ir::CompareExpr{ir::CompareOp::gt, a, one, std::nullopt});
  EXPECT_EQ(print_filter(arena, bare).error(), "a bare ordering comparison (the parser wraps it in istrue)");
}

std::string literal(const ir::Value& value) {
  std::string out;
  auto printed = print_literal(value, out);
  return printed ? out : "refused: " + printed.error();
}

ir::Value parsed_value(std::string_view text) {
  auto parsed = parse_filter(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed->arena->node(parsed->root).get_if<ir::LiteralExpr>()->value;
}

TEST(PrintLiteral, WritesEachValueKind) {
  EXPECT_EQ(literal(ir::Value::decimal(*ir::decimal_from_str("12"))),
            "refused: a decimal with scale 0 (it would read back as an integer)");
  EXPECT_EQ(literal(ir::Value::decimal(*ir::decimal_from_str("12.0"))), "12.0");
  EXPECT_EQ(literal(ir::Value::double_(2.0)), "2");
  EXPECT_EQ(literal(ir::Value::double_(0.1)), "0.1");
  EXPECT_EQ(literal(ir::Value::double_(-0.0)), "-0");
  EXPECT_EQ(literal(ir::Value::double_(1e21)), "1e21");
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(ir::Date{std::int32_t(ir::days_from_civil({5, 1, 1}))}))), "0005-01-01");
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(ir::Date{2932897}))), "refused: a date outside years 0000..9999");
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(ir::TimeOfDay{37230, 250000000}))), "10:20:30.250");
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(ir::TimeOfDay{37230, 1000}))), "10:20:30.000001");
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(ir::TimeOfDay{37230, 0}))), "10:20:30");
  // 2024-12-31T23:30:00Z held with offsets +01:00 and +01:00:30.
  const ir::DateTimeOffset instant{ir::Date{20088}, ir::TimeOfDay{84600, 0}, 3600};
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(instant))), "2025-01-01T00:30:00+01:00");
  auto odd = instant;
  odd.offset_seconds = 3630;
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(odd))), "2024-12-31T23:30:00+00:00");
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(ir::Duration{-90, 0}))), "duration'-P0DT0H1M30S'");
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(ir::Duration{93784, 500000000}))),
            "duration'P1DT2H3M4.500000000S'");
  EXPECT_EQ(literal(ir::Value(ir::Value::Storage(ir::Duration{-2, 500000000}))), "duration'-P0DT0H0M1.500000000S'");
  EXPECT_EQ(literal(ir::Value::binary(ir::SharedText(std::string("\xFB\xFF\x00", 3)))), "binary'-_8A'");
  EXPECT_EQ(literal(ir::Value::binary(ir::SharedText(std::string("\x00", 1)))), "binary'AA'");
  EXPECT_EQ(literal(ir::Value::json(ir::SharedText("{}"))), "refused: a json value");
  EXPECT_EQ(literal(ir::Value::uint128(1)), "refused: a uint128 value");
  EXPECT_EQ(literal(parsed_value("01234567-89AB-cdef-0123-456789ABCDEF")), "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(literal(parsed_value("[1, null]")), "[1,null]");
}

TEST(PercentEncoding, KeepsQueryValueBytesAndEncodesTheRest) {
  EXPECT_EQ(percent_encode_query_value("$it/Name"), "$it/Name");
  EXPECT_EQ(percent_encode_query_value(" eq "), "%20eq%20");
  EXPECT_EQ(percent_encode_query_value("a&b+c#\xC3\xA9%"), "a%26b%2Bc%23%C3%A9%25");
  auto decoded = percent_decode_option("a%20b+c");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->text, "a b+c");
  EXPECT_EQ(decoded->raw_offsets, (std::vector<std::uint32_t>{0, 1, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace vorel::odata_query
