#include <vorel/catalog/codec.hpp>

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <vorel/catalog/base64url.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {
namespace {

Codec codec(StoredType stored, std::string_view spec) {
  auto made = Codec::parse_spec(stored, spec);
  EXPECT_TRUE(made.has_value()) << spec;
  return *made;
}

std::string unpack(const Result<Codec>& result) { return result ? "" : result.error().message; }

struct SpecCase {
  StoredType stored;
  std::string_view spec;
  std::string_view message;  // empty: accepted
};

constexpr SpecCase spec_cases[] = {
    {StoredType::int64, "decimal", ""},
    {StoredType::uint128, "decimal", ""},
    {StoredType::int64, "Decimal", "unknown encoding `Decimal`: decimal, {padded: N}, {globalId: Tag} or {recordId: {model: N, key: Key}}"},
    {StoredType::int64, "hex:4", "unknown encoding `hex:4`: decimal, {padded: N}, {globalId: Tag} or {recordId: {model: N, key: Key}}"},
    {StoredType::int64, "padded:18", "padded width 18: a Int64 needs 19 to 64 digits"},
    {StoredType::int64, "padded:19", ""},
    {StoredType::int64, "padded:+64", ""},
    {StoredType::int64, "padded:65", "padded width 65: a Int64 needs 19 to 64 digits"},
    {StoredType::uint128, "padded:38", "padded width 38: a UInt128 needs 39 to 64 digits"},
    {StoredType::uint128, "padded:39", ""},
    {StoredType::int64, "padded:-3", "encoding `padded:-3`: the width is a number"},
    {StoredType::int64, "padded:", "encoding `padded:`: the width is a number"},
    {StoredType::int64, "padded:+", "encoding `padded:+`: the width is a number"},
    {StoredType::int64, "padded:256", "encoding `padded:256`: the width is a number"},
    {StoredType::int64, "globalId:Order_2", ""},
    {StoredType::int64, "globalId:9lives", "global id tag `9lives`: 1 to 32 letters, digits or `_`, starting with a letter"},
    {StoredType::int64, "globalId:", "global id tag ``: 1 to 32 letters, digits or `_`, starting with a letter"},
    {StoredType::int64, "globalId:Abcdefghijabcdefghijabcdefghij12", ""},
    {StoredType::int64, "globalId:Abcdefghijabcdefghijabcdefghij123",
     "global id tag `Abcdefghijabcdefghijabcdefghij123`: 1 to 32 letters, digits or `_`, starting with a letter"},
    {StoredType::int64, "globalId:Or-der", "global id tag `Or-der`: 1 to 32 letters, digits or `_`, starting with a letter"},
    {StoredType::uint128, "globalId:Order", "a global id holds an Int64, not a UInt128"},
    {StoredType::int64, "recordId:7", "recordId requires a model number and key"},
    {StoredType::int64, "recordId:x:order", "recordId model must be a number"},
    {StoredType::int64, "recordId:70000:order", "recordId model must be a number"},
    {StoredType::int64, "recordId:0:order", "recordId model must be in 1..=31743"},
    {StoredType::int64, "recordId:31744:order", "recordId model must be in 1..=31743"},
    {StoredType::int64, "recordId:31743:order", ""},
    {StoredType::int64, "recordId:40000:order", "model id 40000 is outside the 15-bit field (0..=32767)"},
    {StoredType::int64, "recordId:7:", "a model key is not empty"},
    {StoredType::int64, "recordId:7:abcdefghijabcdefghijabcdefghijabc", "a model key is 1..=32 characters, got 33"},
    {StoredType::int64, "recordId:7:ord-er", "`-` at position 3 is not allowed in a model key (A-Z, a-z, 0-9, _)"},
    {StoredType::int64, "recordId:7:o\xC3\xA9", "`\xC3\xA9` at position 1 is not allowed in a model key (A-Z, a-z, 0-9, _)"},
    {StoredType::uint128, "recordId:7:order", "a record id holds an Int64, not a UInt128"},
};

TEST(CodecParseSpec, AcceptsLegalDeclarationsAndNamesWhatIsWrongWithTheOthers) {
  for (const auto& [stored, spec, message] : spec_cases) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(unpack(Codec::parse_spec(stored, spec)), message);
  }
}

TEST(CodecTypeName, NamesEachForm) {
  EXPECT_EQ(codec(StoredType::int64, "padded:20").type_name(), "Int64Padded20");
  EXPECT_EQ(codec(StoredType::uint128, "decimal").type_name(), "UInt128Text");
  EXPECT_EQ(codec(StoredType::int64, "decimal").type_name(), "Int64Text");
  EXPECT_EQ(codec(StoredType::int64, "globalId:Order").type_name(), "GlobalId_Order");
  EXPECT_EQ(codec(StoredType::int64, "recordId:7:order").type_name(), "RecordId_7_order");
}

struct KeyCase {
  StoredType stored;
  std::string_view spec;
  std::string_view text;
  std::string_view error;  // empty: parses and formats back to the same text
};

constexpr KeyCase key_cases[] = {
    {StoredType::int64, "decimal", "0", ""},
    {StoredType::int64, "decimal", "-5", ""},
    {StoredType::int64, "decimal", "9223372036854775807", ""},
    {StoredType::int64, "decimal", "-9223372036854775808", ""},
    {StoredType::int64, "decimal", "9223372036854775808", "`9223372036854775808` is not within the range of an Int64"},
    {StoredType::int64, "decimal", "-0", "`-0` is not an integer in canonical decimal form"},
    {StoredType::int64, "decimal", "007", "`007` is not an integer in canonical decimal form"},
    {StoredType::int64, "decimal", "+5", "`+5` is not an integer in canonical decimal form"},
    {StoredType::int64, "decimal", "", "`` is not an integer in canonical decimal form"},
    {StoredType::int64, "decimal", "5 ", "`5 ` is not an integer in canonical decimal form"},
    {StoredType::int64, "decimal", "-", "`-` is not an integer in canonical decimal form"},
    {StoredType::uint128, "decimal", "340282366920938463463374607431768211455", ""},
    {StoredType::uint128, "decimal", "340282366920938463463374607431768211456",
     "`340282366920938463463374607431768211456` is not within the range of a UInt128"},
    {StoredType::uint128, "decimal", "-1", "`-1` is not an unsigned integer in canonical decimal form"},
    {StoredType::uint128, "decimal", "01", "`01` is not an unsigned integer in canonical decimal form"},
    {StoredType::int64, "padded:20", "00000000000000000042", ""},
    {StoredType::int64, "padded:20", "-00000000000000000042", ""},
    {StoredType::int64, "padded:20", "-09223372036854775808", ""},
    {StoredType::int64, "padded:20", "00000000000000000000", ""},
    {StoredType::int64, "padded:20", "-00000000000000000000", "`-00000000000000000000` is not zero in canonical form (zero has no sign)"},
    {StoredType::int64, "padded:20", "0000000000000000042", "`0000000000000000042` is not exactly 20 digits"},
    {StoredType::int64, "padded:20", "+0000000000000000042", "`+0000000000000000042` is not exactly 20 digits"},
    {StoredType::int64, "padded:20", "09223372036854775808", "`09223372036854775808` is not within the range of a Int64"},
    {StoredType::uint128, "padded:39", "000000000000000000000000000000000000042", ""},
    {StoredType::uint128, "padded:39", "-00000000000000000000000000000000000042",
     "`-00000000000000000000000000000000000042` is not exactly 39 digits"},
    {StoredType::uint128, "padded:40", "0340282366920938463463374607431768211456",
     "`0340282366920938463463374607431768211456` is not within the range of a UInt128"},
    {StoredType::int64, "globalId:Order", "T3JkZXIAAAAAAAAAKg", ""},
    {StoredType::int64, "globalId:Order", "T3JkZXIAAAAAAAAAKg==", "`T3JkZXIAAAAAAAAAKg==` is not a global id (unpadded base64url)"},
    {StoredType::int64, "globalId:Order", "T3JkZXIAAAAAAAAAKh", "`T3JkZXIAAAAAAAAAKh` is not a global id (unpadded base64url)"},
    {StoredType::int64, "globalId:Order", "T3JkZ", "`T3JkZ` is not a global id (unpadded base64url)"},
    {StoredType::int64, "globalId:Order", "AAAAAAAAAA", "`AAAAAAAAAA` is not a global id"},
    {StoredType::int64, "globalId:Other", "T3JkZXIAAAAAAAAAKg", "the global id is not an id of `Other`"},
    {StoredType::int64, "globalId:O", "T3JkZXIAAAAAAAAAKg", "the global id is not an id of `O`"},
    {StoredType::int64, "recordId:7:order", "order-001R000000001", ""},
    {StoredType::int64, "recordId:7:order", "order-001r000000001", "`order-001r000000001` is not a canonical record id"},
    {StoredType::int64, "recordId:7:order", "order-01R000000001", "`order-01R000000001` is not a canonical record id"},
    {StoredType::int64, "recordId:7:order", "Order-001R000000001", "`Order-001R000000001` is not a canonical record id"},
    {StoredType::int64, "recordId:7:order", "order001R000000001", "`order001R000000001` is not a canonical record id"},
    {StoredType::int64, "recordId:7:order", "order-801R000000001", "`order-801R000000001` is not a canonical record id"},
    {StoredType::int64, "recordId:7:order", "order-001R00000000U", "`order-001R00000000U` is not a canonical record id"},
    {StoredType::int64, "recordId:7:order", "order-0020000000001", "the record id is not an id of model 7"},
};

TEST(CodecParseKey, AcceptsOnlyCanonicalTexts) {
  for (const auto& [stored, spec, text, error] : key_cases) {
    SCOPED_TRACE(testing::Message() << spec << " " << text);
    const Codec c = codec(stored, spec);
    const auto value = c.parse_key(text);
    if (error.empty()) {
      ASSERT_TRUE(value.has_value()) << value.error().text();
      EXPECT_EQ(value->kind(), stored == StoredType::int64 ? ir::ValueKind::int64 : ir::ValueKind::uint128);
      const auto back = c.format(*value);
      ASSERT_TRUE(back.has_value()) << back.error().message;
      EXPECT_EQ(*back, text);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().text(), error);
    }
  }
}

TEST(CodecParseKey, ReadsTheValuesItWasGiven) {
  EXPECT_EQ(codec(StoredType::int64, "padded:20").parse_key("-00000000000000000042"), ir::Value::int64(-42));
  EXPECT_EQ(codec(StoredType::int64, "globalId:Order").parse_key("T3JkZXIAAAAAAAAAKg"), ir::Value::int64(42));
  EXPECT_EQ(codec(StoredType::int64, "recordId:7:order").parse_key("order-001R000000001"),
            ir::Value::int64((std::int64_t(7) << 48) | 1));
}

TEST(CodecFormat, GlobalIdRoundTripsAtTheExtremes) {
  const Codec c = codec(StoredType::int64, "globalId:Order");
  for (const std::int64_t v : {std::int64_t(0), std::int64_t(-1), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(v);
    const auto text = c.format(ir::Value::int64(v));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(c.parse_key(*text), ir::Value::int64(v));
  }
}

TEST(CodecFormat, PadsToTheWidth) {
  EXPECT_EQ(*codec(StoredType::int64, "padded:20").format(ir::Value::int64(-7)), "-00000000000000000007");
  EXPECT_EQ(*codec(StoredType::int64, "padded:19").format(ir::Value::int64(std::numeric_limits<std::int64_t>::min())),
            "-9223372036854775808");
  EXPECT_EQ(*codec(StoredType::uint128, "padded:39").format(ir::Value::uint128(~ir::UInt128(0))),
            "340282366920938463463374607431768211455");
}

TEST(CodecFormat, RefusesWhatItCannotRepresent) {
  const Codec record = codec(StoredType::int64, "recordId:7:order");
  EXPECT_EQ(record.format(ir::Value::int64((std::int64_t(8) << 48) | 1)).error().message,
            "stored record id belongs to model 8, expected 7");
  EXPECT_EQ(record.format(ir::Value::int64(-1)).error().message, "record id -1 is negative; the top bit is reserved");
  EXPECT_EQ(record.format(ir::Value::string("x")).error().message, "a Int64 field holds string");
  EXPECT_EQ(codec(StoredType::uint128, "decimal").format(ir::Value::int64(1)).error().message,
            "a UInt128 field holds int64");
}

TEST(FormatRecordId, PlacesTheModelInBits62To48) {
  const auto encoding = RecordEncoding::make(7, "order");
  ASSERT_TRUE(encoding.has_value());
  EXPECT_EQ(format_record_id(*encoding, (std::int64_t(7) << 48) | 1), "order-001R000000001");
  EXPECT_EQ(format_record_id(*encoding, std::numeric_limits<std::int64_t>::max()), "order-7ZZZZZZZZZZZZ");
}

TEST(ParseU16, ReadsPlainNumbersOnly) {
  EXPECT_EQ(parse_u16("65535"), 65535);
  EXPECT_EQ(parse_u16("+7"), 7);
  EXPECT_EQ(parse_u16("65536"), std::nullopt);
  EXPECT_EQ(parse_u16("-1"), std::nullopt);
  EXPECT_EQ(parse_u16("+"), std::nullopt);
  EXPECT_EQ(parse_u16(""), std::nullopt);
  EXPECT_EQ(parse_u16("1 "), std::nullopt);
}

TEST(Base64Url, EncodesEachTailLengthWithoutPadding) {
  EXPECT_EQ(base64url_encode(""), "");
  EXPECT_EQ(base64url_encode("f"), "Zg");
  EXPECT_EQ(base64url_encode("fo"), "Zm8");
  EXPECT_EQ(base64url_encode("foo"), "Zm9v");
  EXPECT_EQ(base64url_encode("\xFB\xFF"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), "\xFB\xFF");
  EXPECT_EQ(base64url_decode("Zh"), std::nullopt);  // unused bits set
  EXPECT_EQ(base64url_decode("Zm9vY"), std::nullopt);
  EXPECT_EQ(base64url_decode("Zg=="), std::nullopt);
}

}  // namespace
}  // namespace vorel::catalog
