#include "databases/column_defaults.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <vorel/ir/decimal.hpp>

namespace vorel::server {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

TEST(NormalizeColumnDefault, StripsCastsParenthesesAndQuotesAndKeepsOnlyLiterals) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"'open'::character varying", "open"},
      {"'it''s'::text", "it's"},
      {"'0'::numeric", "0"},
      {"CAST('open' AS VARCHAR)", "open"},
      {"cast('open' as varchar)", std::nullopt},  // only the upper-case call is a cast
      {"CAST('x' AS VARCHAR)", "x"},
      {"(-1)", "-1"},
      {"TRUE", "TRUE"},
      {"false", "false"},
      {"nextval('orders_id_seq'::regclass)", std::nullopt},
      {"now()", std::nullopt},
      {"CURRENT_TIMESTAMP", std::nullopt},
      {"NULL::character varying", std::nullopt},
      {"'a''''b\\\\c'", "a''b\\c"},  // doubled quotes undone first, then doubled backslashes
      {"'abc'::text::character varying", "abc"},
      {"'abc'::character varying(10)", std::nullopt},
      {"((1))", std::nullopt},
      {"  42  ", "42"},
      {"1e3", "1e3"},
      {"-.5", "-.5"},
      {"Infinity", "Infinity"},
      {"'  padded  '", "  padded  "},
      {"()", std::nullopt},
      {"", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(normalize_column_default(text), expected);
  }
}

std::string rendered(const EdmType& type, std::string_view text) {
  const auto value = parse_default_literal(type, text);
  return value ? render_default_value(*value) : "<nothing>";
}

TEST(ParseDefaultLiteral, ReadsEachTypeByItsOwnRules) {
  struct Case {
    EdmType type;
    std::string text;
    std::string shown;  // the value read, rendered, or <nothing>
  };
  const Case cases[] = {
      {EdmType::of(EdmKind::string), " keep spaces ", " keep spaces "},
      {EdmType::of(EdmKind::boolean), "t", "true"},
      {EdmType::of(EdmKind::boolean), " 1 ", "true"},
      {EdmType::of(EdmKind::boolean), "FALSE", "false"},
      {EdmType::of(EdmKind::boolean), "yes", "<nothing>"},
      {EdmType::of(EdmKind::int32), "7.000", "7"},
      {EdmType::of(EdmKind::int32), "7.", "7"},
      {EdmType::of(EdmKind::int32), "+12", "12"},
      {EdmType::of(EdmKind::int32), "7.5", "<nothing>"},
      {EdmType::of(EdmKind::int32), "3000000000", "<nothing>"},  // out of the type's range
      {EdmType::of(EdmKind::byte), "-1", "<nothing>"},
      {EdmType::of(EdmKind::int64), "-9223372036854775808", "-9223372036854775808"},
      {EdmType::of(EdmKind::double_), "1e3", "1000"},
      {EdmType::of(EdmKind::double_), "-.5", "-0.5"},
      {EdmType::of(EdmKind::double_), "Infinity", "<nothing>"},
      {EdmType::of(EdmKind::double_), "nan", "<nothing>"},
      {EdmType::decimal(10, 2), "1.50", "1.50"},
      {EdmType::decimal(3, 0), "12345", "<nothing>"},
      {EdmType::of(EdmKind::date), "2024-01-31", "2024-01-31"},
      {EdmType::of(EdmKind::date), "2024-02-30", "<nothing>"},
      {EdmType::of(EdmKind::time_of_day), "08:30", "08:30:00"},
      {EdmType::of(EdmKind::time_of_day), "08:30:00.5", "08:30:00.500"},
      {EdmType::of(EdmKind::time_of_day), "08:30:00.000001", "08:30:00.000001"},
      {EdmType::of(EdmKind::guid), "6F9619FF-8B86-D011-B42D-00C04FC964FF", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
      {EdmType::of(EdmKind::guid), "6f9619ff8b86d011b42d00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
      {EdmType::of(EdmKind::guid), "not-a-guid", "<nothing>"},
      {EdmType::of(EdmKind::binary), "\\xdeadbeef", "Binary(deadbeef)"},
      {EdmType::of(EdmKind::binary), "\\x", "Binary()"},
      {EdmType::of(EdmKind::binary), "\\xabc", "<nothing>"},
      {EdmType::of(EdmKind::binary), "0XAB", "<nothing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type.edm_name()) + " " + c.text);
    EXPECT_EQ(rendered(c.type, c.text), c.shown);
  }
}

TEST(ParseDefaultLiteral, BinaryReadsEachPairOfDigitsAsOneByte) {
  const auto value = parse_default_literal(EdmType::of(EdmKind::binary), "\\x00ff10ab");
  ASSERT_TRUE(value);
  const auto* bytes = value->get_if<ir::BinaryValue>();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes->bytes.view()), std::string("\x00\xff\x10\xab", 4));
}

TEST(ParseDefaultLiteral, InstantsKeepTheirWrittenOffsetOrAreReadAsUtc) {
  const EdmType type = EdmType::of(EdmKind::date_time_offset);
  const auto utc = parse_default_literal(type, "2024-01-01T00:00:00Z");
  ASSERT_TRUE(utc);
  const std::string forms[] = {"2024-01-01 02:00:00+02", "2024-01-01T02:00:00+0200", "2024-01-01 02:30:00+02:30",
                               "2024-01-01 00:00:00", "2024-01-01T00:00:00.000", "2023-12-31T22:00:00-02:00"};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    const auto value = parse_default_literal(type, form);
    ASSERT_TRUE(value);
    EXPECT_TRUE(same_default(*value, *utc));
  }
  const auto offset = parse_default_literal(type, "2024-01-01 02:00:00+02");
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset->get_if<ir::DateTimeOffset>()->offset_seconds, 7200);
  EXPECT_FALSE(parse_default_literal(type, "2024-01-01"));
  EXPECT_FALSE(parse_default_literal(type, "2024-01-01 00:00:00+2"));
}

TEST(ParseDefaultLiteral, DurationsReadIsoTextOrASignedClockTime) {
  const EdmType type = EdmType::of(EdmKind::duration);
  const auto iso = parse_default_literal(type, "PT1H");
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->get_if<ir::Duration>()->seconds, 3600);
  const auto minus = parse_default_literal(type, "-01:00:00");
  ASSERT_TRUE(minus);
  EXPECT_EQ(minus->get_if<ir::Duration>()->seconds, -3600);
  const auto fraction = parse_default_literal(type, "-00:00:01.5");
  ASSERT_TRUE(fraction);
  EXPECT_EQ(fraction->get_if<ir::Duration>()->seconds, -2);
  EXPECT_EQ(fraction->get_if<ir::Duration>()->nanoseconds, 500000000u);
  EXPECT_FALSE(parse_default_literal(type, "an hour"));
}

TEST(RenderDefaultValue, WritesValuesAsMessagesShowThem) {
  const std::pair<ir::Value, std::string> cases[] = {
      {ir::Value::boolean(true), "true"},
      {ir::Value::int64(-42), "-42"},
      {ir::Value::double_(5.0), "5"},
      {ir::Value::double_(1e21), "1000000000000000000000"},
      {ir::Value::double_(0.001), "0.001"},
      {ir::Value::double_(-2.5e-7), "-0.00000025"},
      {ir::Value::string("it's"), "it's"},
      {*parse_default_literal(EdmType::of(EdmKind::date), "2024-01-31"), "2024-01-31"},
      {*parse_default_literal(EdmType::of(EdmKind::time_of_day), "08:30:00"), "08:30:00"},
      {*parse_default_literal(EdmType::of(EdmKind::time_of_day), "08:30:00.5"), "08:30:00.500"},
      {*parse_default_literal(EdmType::decimal(10, 2), "1.50"), "1.50"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(render_default_value(value), text);
  }
}

TEST(SameDefault, ComparesNumbersByValueAndInstantsWhateverTheirOffset) {
  const auto decimal = [](std::string_view text) { return ir::Value::decimal(*ir::decimal_from_str(text)); };
  EXPECT_TRUE(same_default(decimal("1.50"), decimal("1.5")));
  EXPECT_TRUE(same_default(decimal("0.00"), decimal("-0")));
  EXPECT_FALSE(same_default(decimal("1.51"), decimal("1.5")));
  EXPECT_TRUE(same_default(ir::Value::double_(0.5), ir::Value::double_(0.5)));
  EXPECT_FALSE(same_default(ir::Value::string("a"), ir::Value::string("b")));
  EXPECT_FALSE(same_default(ir::Value::int64(1), ir::Value::string("1")));
}

}  // namespace
}  // namespace vorel::server
