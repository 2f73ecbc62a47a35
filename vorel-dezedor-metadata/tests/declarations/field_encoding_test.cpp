#include <vorel/metadata/field_encoding.hpp>

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using platform::Json;

struct EncodingCase {
  std::optional<std::string_view> type;
  std::string_view edm_type;
  std::optional<std::string_view> encoding;  // JSON text; none: the field has no member
  std::string_view expected;                 // the codec's type name, "" for none, or the message
};

// Expected: "=Name" for a codec, "-" for no encoding, anything else is the refusal.
const EncodingCase cases[] = {
    {"text", "Edm.String", std::nullopt, "-"},
    {"text", "Edm.String", "null", "-"},
    {"text", "Edm.String", R"("decimal")", "`encoding` applies to integer and uint128 fields, not to Edm.String"},
    {"uint128", "Edm.String", std::nullopt, "=UInt128Text"},
    {"uint128", "Edm.String", R"("globalId:Order")", "a global id holds an Int64, not a UInt128"},
    {"long", "Edm.Int64", std::nullopt, "-"},
    {"int", "Edm.Int32", R"("decimal")", "=Int64Text"},
    {"int", "Edm.Int32", R"({"padded": 10})", "padded width 10: a Int64 needs 19 to 64 digits"},
    {"int", "Edm.Int32", R"({"padded": 20})", "=Int64Padded20"},
    {"int", "Edm.Int32", R"({"padded": 300})", "`encoding: {padded: 300}`: the width is a whole number up to 64"},
    {"int", "Edm.Int32", R"({"padded": 2.5})", "`encoding: {padded: 2.5}`: the width is a whole number up to 64"},
    {"int", "Edm.Int32", R"({"globalId": "Order", "padded": 20})",
     R"(unknown encoding {"globalId":"Order","padded":20}: decimal, {padded: N}, {globalId: Tag} or {recordId: {model: N, key: Key}})"},
    {"long", "Edm.Int64", R"({"globalId": "Order"})", "=GlobalId_Order"},
    {"long", "Edm.Int64", R"({"globalId": "9Order"})",
     "global id tag `9Order`: 1 to 32 letters, digits or `_`, starting with a letter"},
    {"int", "Edm.Int32", R"({"recordId": {"key": "order", "model": 7}})", "recordId requires a long or sequence field"},
    {"int", "Edm.Int32", R"("recordId:7:order")", "recordId requires a long or sequence field"},
    {"long", "Edm.Int64", R"({"recordId": {"key": "order", "model": 7}})", "=RecordId_7_order"},
    {"long", "Edm.Int64", R"({"recordId": {"key": "order", "model": "7"}})", "recordId requires a numeric model"},
    {"long", "Edm.Int64", R"({"recordId": {"key": "order", "model": 70000}})", "recordId requires a numeric model"},
    {"long", "Edm.Int64", R"({"recordId": {"key": 5, "model": 7}})", "recordId requires a string key"},
    {"long", "Edm.Int64", R"({"recordId": {"key": "order", "model": 0}})", "recordId model must be in 1..=31743"},
    {"long", "Edm.Int64", R"({"recordId": {"model": 7}})",
     R"(unknown encoding {"recordId":{"model":7}}: decimal, {padded: N}, {globalId: Tag} or {recordId: {model: N, key: Key}})"},
    {"long", "Edm.Int64", "true",
     "unknown encoding true: decimal, {padded: N}, {globalId: Tag} or {recordId: {model: N, key: Key}}"},
    {"long", "Edm.Int64", "5", "unknown encoding 5: decimal, {padded: N}, {globalId: Tag} or {recordId: {model: N, key: Key}}"},
};

TEST(ParseFieldEncoding, ChoosesTheCodecOrSaysWhyNot) {
  for (const auto& [type, edm_type, encoding_text, expected] : cases) {
    SCOPED_TRACE(encoding_text.value_or("(absent)"));
    std::optional<Json> encoding;
    if (encoding_text) {
      auto parsed = platform::parse_json(*encoding_text);
      ASSERT_TRUE(parsed.has_value());
      encoding = std::move(*parsed);
    }
    const auto result = parse_field_encoding(type, edm_type, encoding ? &*encoding : nullptr);
    if (expected == "-") {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_FALSE(result->has_value());
    } else if (expected.starts_with('=')) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      ASSERT_TRUE(result->has_value());
      EXPECT_EQ((*result)->type_name(), expected.substr(1));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, expected);
    }
  }
}

TEST(ParseFieldEncoding, KeepsTheStoredTypeOfTheField) {
  const Json padded = *platform::parse_json(R"({"padded": 39})");
  const auto wide = parse_field_encoding("uint128", "Edm.String", &padded);
  ASSERT_TRUE(wide.has_value() && wide->has_value());
  EXPECT_EQ((*wide)->stored(), catalog::StoredType::uint128);
  EXPECT_EQ((*wide)->type_name(), "UInt128Padded39");
}

}  // namespace
}  // namespace vorel::metadata
