#include <vorel/metadata/field_edm_type.hpp>

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using Text = std::optional<std::string_view>;

TEST(EdmTypeOfFieldType, MapsEveryNamedTypeAndDefaultsToString) {
  struct Case {
    Text type;
    std::string_view expected;
  };
  const Case cases[] = {
      {std::nullopt, "Edm.String"},      {"text", "Edm.String"},         {"uint128", "Edm.String"},
      {"Int", "Edm.String"},             {"int", "Edm.Int32"},           {"localeInt", "Edm.Int32"},
      {"intEnum", "Edm.Int32"},          {"sequence", "Edm.Int64"},      {"long", "Edm.Int64"},
      {"numeric", "Edm.Double"},         {"localeFloat", "Edm.Double"},  {"currency", "Edm.Decimal"},
      {"bigDecimal", "Edm.Decimal"},     {"boolean", "Edm.Boolean"},     {"date", "Edm.Date"},
      {"time", "Edm.TimeOfDay"},         {"modifierTimestamp", "Edm.DateTimeOffset"},
      {"imageFile", "Edm.Stream"},       {"binary", "Edm.Stream"},       {"any", "Edm.Untyped"},
  };
  for (const auto& [type, expected] : cases) {
    SCOPED_TRACE(type.value_or("(none)"));
    EXPECT_EQ(edm_type_of_field_type(type), expected);
  }
}

TEST(DeclaredEdmType, HonoursOnlyGuidBinaryAndDurationOverrides) {
  struct Case {
    Text type;
    Text edm_type;
    std::string_view expected;
  };
  const Case cases[] = {
      {"text", "Edm.Guid", "Edm.Guid"},
      {"int", "Guid", "Edm.Guid"},
      {"int", "Duration", "Edm.Duration"},
      {std::nullopt, "Edm.Binary", "Edm.Binary"},
      {"text", "Edm.Int64", "Edm.String"},      // other overrides are not honoured here
      {"int", "edm.Guid", "Edm.Int32"},         // the prefix is case-sensitive
      {"long", "Edm.", "Edm.Int64"},
      {std::nullopt, std::nullopt, "Edm.String"},
  };
  for (const auto& [type, edm_type, expected] : cases) {
    SCOPED_TRACE(edm_type.value_or("(none)"));
    EXPECT_EQ(declared_edm_type(type, edm_type), expected);
  }
}

TEST(FieldObjectEdmType, ReadsOnlyTextMembers) {
  using platform::Json;
  using platform::JsonObject;
  EXPECT_EQ(field_object_edm_type(Json(JsonObject{{"type", Json("blob")}})), "Edm.Stream");
  EXPECT_EQ(field_object_edm_type(Json(JsonObject{{"type", Json(5)}, {"edmType", Json("Guid")}})), "Edm.Guid");
  EXPECT_EQ(field_object_edm_type(Json(JsonObject{{"type", Json("int")}, {"edmType", Json(true)}})), "Edm.Int32");
  EXPECT_EQ(field_object_edm_type(Json("int")), "Edm.String");
}

TEST(IsIntegerEdmType, AcceptsTheFiveIntegerTypesOnly) {
  for (const std::string_view type : {"Edm.Byte", "Edm.SByte", "Edm.Int16", "Edm.Int32", "Edm.Int64"}) {
    EXPECT_TRUE(is_integer_edm_type(type)) << type;
  }
  for (const std::string_view type : {"Edm.Decimal", "Edm.Double", "Edm.String", "Int32", "edm.int32", ""}) {
    EXPECT_FALSE(is_integer_edm_type(type)) << type;
  }
}

}  // namespace
}  // namespace vorel::metadata
