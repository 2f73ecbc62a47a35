#include <vorel/catalog/property_value.hpp>

#include <cmath>

#include <gtest/gtest.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/odata_literal.hpp>
#include <vorel/catalog/operation_declaration.hpp>

namespace vorel::catalog {
namespace {

using platform::Json;

Json number(std::string_view text) { return *Json::number_from_text(text); }

struct FromJsonCase {
  EdmType type;
  Json json;
  std::string_view expected;  // the value's IR text, or the message
  bool ok;
};

EdmType edm(EdmKind kind) { return EdmType::of(kind); }

TEST(PropertyValueFromJson, ConvertsOrRefusesEachKind) {
  const EdmType record = EdmType::encoded(*Codec::parse_spec(StoredType::int64, "recordId:7:order"));
  const FromJsonCase cases[] = {
      {edm(EdmKind::int32), Json("42"), "expected a value of type Edm.Int32", false},
      {edm(EdmKind::int64), Json("42"), "42", true},
      {edm(EdmKind::int64), Json(" +42 "), "42", true},
      {edm(EdmKind::int64), Json("\xC2\xA0" "7\xE3\x80\x80"), "7", true},
      {edm(EdmKind::int32), number("1.0"), "expected a value of type Edm.Int32", false},
      {edm(EdmKind::int32), number("1e3"), "expected a value of type Edm.Int32", false},
      {edm(EdmKind::byte), number("255"), "255", true},
      {edm(EdmKind::byte), number("256"), "256 is out of the range of Edm.Byte", false},
      {edm(EdmKind::sbyte), number("-129"), "-129 is out of the range of Edm.SByte", false},
      {edm(EdmKind::int16), number("-32768"), "-32768", true},
      {edm(EdmKind::int64), number("-9223372036854775808"), "-9223372036854775808", true},
      {edm(EdmKind::int64), number("9223372036854775808"), "expected a value of type Edm.Int64", false},
      {edm(EdmKind::string), number("1"), "expected a value of type Edm.String", false},
      {edm(EdmKind::boolean), Json(true), "true", true},
      {edm(EdmKind::boolean), Json("true"), "expected a value of type Edm.Boolean", false},
      {edm(EdmKind::single), Json("INF"), "INFd", true},
      {edm(EdmKind::double_), Json("-INF"), "-INFd", true},
      {edm(EdmKind::double_), Json("Infinity"), "expected a value of type Edm.Double", false},
      {edm(EdmKind::double_), Json("inf"), "expected a value of type Edm.Double", false},
      {edm(EdmKind::double_), number("1e400"), "expected a value of type Edm.Double", false},
      {edm(EdmKind::double_), number("2.5"), "2.5d", true},
      {EdmType::decimal(5, 2), number("1.50"), "1.50m", true},
      {edm(EdmKind::decimal), Json("1.5e3"), "1500m", true},
      {edm(EdmKind::decimal), Json("+1.5e3"), "1500m", true},
      {edm(EdmKind::decimal), number("2E-3"), "0.002m", true},
      {edm(EdmKind::decimal), Json("--1e2"), "-100m", true},
      {edm(EdmKind::decimal), Json("12a"), "expected a value of type Edm.Decimal", false},
      {edm(EdmKind::decimal), Json("1.5e"), "expected a value of type Edm.Decimal", false},
      {edm(EdmKind::decimal), Json(true), "expected a value of type Edm.Decimal", false},
      {edm(EdmKind::decimal), number("123456789012345678901234567890"),
       "123456789012345678901234567890 is beyond what the engine holds of Edm.Decimal: at most 29 significant digits, of "
       "which at most 28 after the decimal point",
       false},
      {edm(EdmKind::decimal), number("0.12345678901234567890123456789"),
       "0.12345678901234567890123456789 is beyond what the engine holds of Edm.Decimal: at most 29 significant digits, of "
       "which at most 28 after the decimal point",
       false},
      {edm(EdmKind::date), Json("2024-05-01"), "date'2024-05-01'", true},
      {edm(EdmKind::date), Json("2024-05-01 "), "expected a value of type Edm.Date", false},
      {edm(EdmKind::date), Json("2024-05-01T00:00:00Z"), "expected a value of type Edm.Date", false},
      {edm(EdmKind::date), number("2024"), "expected a value of type Edm.Date", false},
      {edm(EdmKind::time_of_day), Json("10:15:30.125"), "timeofday'10:15:30.125'", true},
      {edm(EdmKind::guid), Json("(0123abcd-89ab-cdef-0123-456789abcdef)"), "expected a value of type Edm.Guid", false},
      {edm(EdmKind::duration), Json("P1D"), "duration'P1D'", true},
      {edm(EdmKind::duration), Json("duration'P1D'"), "expected a value of type Edm.Duration", false},
      {edm(EdmKind::binary), Json("Zm8"), "binary'666f'", true},
      {edm(EdmKind::binary), Json("Zm8!"), "expected a value of type Edm.Binary", false},
      {record, number("1"), "expected a string (RecordId_7_order)", false},
      {record, Json("order-0020000000001"), "RecordId_7_order value: the record id is not an id of model 7", false},
      {record, Json(nullptr), "null", true},
  };
  for (const auto& [type, json, expected, ok] : cases) {
    SCOPED_TRACE(testing::Message() << type.diagnostic_text() << " " << platform::to_json_text(json));
    const auto value = property_value_from_json(std::nullopt, type, json);
    ASSERT_EQ(value.has_value(), ok) << (value ? value->text() : value.error().message);
    EXPECT_EQ(ok ? value->text() : value.error().message, expected);
  }
}

TEST(PropertyValueFromJson, NamesThePropertyWhenGiven) {
  const EdmType global = EdmType::encoded(*Codec::parse_spec(StoredType::int64, "globalId:Order"));
  EXPECT_EQ(property_value_from_json("id", global, Json("T3RoZXIAAAAAAAAAKg")).error().message,
            "`id` (GlobalId_Order): the global id is not an id of `Order`");
  EXPECT_EQ(property_value_from_json("amount", EdmType::decimal(std::nullopt, std::nullopt),
                                     number("123456789012345678901234567890"))
                .error()
                .message,
            "`amount` is 123456789012345678901234567890 is beyond what the engine holds of Edm.Decimal: at most 29 "
            "significant digits, of which at most 28 after the decimal point");
}

ir::Value decimal(std::string_view text) {
  return *property_value_from_json(std::nullopt, EdmType::decimal(std::nullopt, std::nullopt), number(text));
}

TEST(CheckPropertyFacets, RefusesDecimalsThatNeedRounding) {
  const EdmType price = EdmType::decimal(5, 2);
  EXPECT_EQ(check_property_facets("price", price, nullptr, decimal("123.45")), std::nullopt);
  EXPECT_EQ(check_property_facets("price", price, nullptr, decimal("1.2")), std::nullopt);
  EXPECT_EQ(check_property_facets("price", price, nullptr, decimal("1.230")), std::nullopt);
  EXPECT_EQ(check_property_facets("price", price, nullptr, decimal("1234.5")),
            "`price` is 1234.5, which has more than the 3 digits before the decimal point the property keeps (Precision 5, Scale 2)");
  EXPECT_EQ(check_property_facets("price", price, nullptr, decimal("1.234")),
            "`price` is 1.234, which has more than the 2 decimal places the property keeps (Precision 5, Scale 2); the value is not rounded");
  EXPECT_EQ(check_property_facets("price", EdmType::decimal(std::nullopt, 2), nullptr, decimal("1.234")),
            "`price` is 1.234, which has more than the 2 decimal places the property keeps (Precision variable, Scale 2); the value is not rounded");
}

TEST(CheckPropertyFacets, RefusesTemporalValuesOutsideTheirLimits) {
  const ir::Value start(ir::Value::Storage(*read_time_of_day_literal("10:15:30.5")));
  const TemporalLimits whole_seconds{.fractional_digits = 0};
  EXPECT_EQ(check_property_facets("start", EdmType::of(EdmKind::time_of_day), &whole_seconds, start),
            "`start` is 10:15:30.500, which has more than the 0 fractional-second digits the property keeps ($Precision: 0); "
            "the value is not rounded");
  const TemporalLimits nine{.fractional_digits = 9};
  EXPECT_EQ(check_property_facets("start", EdmType::of(EdmKind::time_of_day), &nine, start), std::nullopt);
  EXPECT_EQ(check_property_facets("start", EdmType::of(EdmKind::time_of_day), nullptr, start), std::nullopt);

  const ir::Value late(ir::Value::Storage(*read_date_time_offset_literal("2024-12-31T23:30:00-02:00")));
  const TemporalLimits years{.years = std::pair{1000, 2024}};
  EXPECT_EQ(check_property_facets("at", EdmType::of(EdmKind::date_time_offset), &years, late),
            "`at` is 2024-12-31T23:30:00-02:00, which is outside the years 1000 to 2024 the property keeps");
}

TEST(CatalogValueToJson, WritesEachKindInItsJsonForm) {
  const auto text = [](const ir::Value& value, const OperationType* hint = nullptr, const Codec* codec = nullptr) {
    const auto json = catalog_value_to_json(value, hint, codec);
    return json ? platform::to_json_text(*json) : std::string("<none>");
  };
  EXPECT_EQ(text(ir::Value::double_(std::nan(""))), "\"NaN\"");
  EXPECT_EQ(text(ir::Value::double_(1.0)), "1.0");
  EXPECT_EQ(text(ir::Value::double_(1e-7)), "1e-7");
  EXPECT_EQ(text(decimal("1.50")), "1.50");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(ir::Duration{-2, 500000000}))), "\"-PT1.5S\"");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(ir::Duration{90061, 500000000}))), "\"P1DT1H1M1.5S\"");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(ir::Duration{0, 0}))), "\"PT0S\"");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(ir::Duration{86400, 0}))), "\"P1D\"");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(*read_date_time_offset_literal("2024-05-01T10:00:00+02:00")))),
            "\"2024-05-01T10:00:00+02:00\"");
  const ir::DateTimeOffset odd_offset{ir::Date{0}, ir::TimeOfDay{3600, 0}, 1815};
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(odd_offset))), "\"1970-01-01T01:00:00Z\"");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(*read_date_literal("-0001-03-01")))), "\"-001-03-01\"");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(ir::TimeOfDay{36930, 1}))), "\"10:15:30.000000001\"");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(*read_guid_literal("0123ABCD-89AB-CDEF-0123-456789ABCDEF")))),
            "\"0123abcd-89ab-cdef-0123-456789abcdef\"");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(ir::RowsValue{}))), "[]");
  EXPECT_EQ(text(ir::Value(ir::Value::Storage(ir::RowValue{{ir::Value::int64(1)}}))), "<none>");
  EXPECT_EQ(text(ir::Value::uint128(5)), "<none>");
  EXPECT_EQ(text(ir::Value::json(ir::SharedText("{}"))), "<none>");

  const Codec padded = *Codec::parse_spec(StoredType::uint128, "padded:39");
  EXPECT_EQ(text(ir::Value::uint128(5), nullptr, &padded), "\"000000000000000000000000000000000000005\"");

  const OperationType row_type = OperationType::object(
      {{.name = ir::SharedText("z"), .type = OperationType::of(ir::ScalarType::of(ir::ScalarKind::int64))},
       {.name = ir::SharedText("a"), .type = OperationType::of(ir::ScalarType::of(ir::ScalarKind::string))}});
  const ir::Value row(ir::Value::Storage(ir::RowValue{{ir::Value::int64(1), ir::Value::string("x")}}));
  EXPECT_EQ(text(row, &row_type), "{\"a\":\"x\",\"z\":1}");
  const OperationType rows_type = OperationType::list(row_type);
  const ir::Value rows(ir::Value::Storage(ir::RowsValue{{{ir::Value::int64(1), ir::Value::string("x")}}}));
  EXPECT_EQ(text(rows, &rows_type), "[{\"a\":\"x\",\"z\":1}]");
}

TEST(ValueMessageText, StepsFractionsAndKeepsTheLocalOffset) {
  EXPECT_EQ(value_message_text(ir::Value(ir::Value::Storage(ir::TimeOfDay{36930, 1000}))), "10:15:30.000001");
  EXPECT_EQ(value_message_text(ir::Value(ir::Value::Storage(*read_date_time_offset_literal("2024-05-01T10:00:00Z")))),
            "2024-05-01T10:00:00Z");
  EXPECT_EQ(value_message_text(ir::Value::string("it's")), "'it''s'");
}

}  // namespace
}  // namespace vorel::catalog
