#include <vorel/catalog/edm_type.hpp>

#include <gtest/gtest.h>

namespace vorel::catalog {
namespace {

EdmType encoded(StoredType stored, std::string_view spec) { return EdmType::encoded(*Codec::parse_spec(stored, spec)); }

TEST(EdmType, MapsEachKindToItsScalarType) {
  EXPECT_EQ(EdmType::of(EdmKind::int16).scalar_type(), ir::ScalarType::of(ir::ScalarKind::int64));
  EXPECT_EQ(EdmType::of(EdmKind::single).scalar_type(), ir::ScalarType::of(ir::ScalarKind::double_));
  EXPECT_EQ(EdmType::decimal(10, 2).scalar_type(), ir::ScalarType::decimal(10, 2));
  EXPECT_EQ(encoded(StoredType::uint128, "decimal").scalar_type(), ir::ScalarType::of(ir::ScalarKind::uint128));
  EXPECT_EQ(encoded(StoredType::int64, "padded:20").scalar_type(), ir::ScalarType::of(ir::ScalarKind::int64));
  EXPECT_EQ(EdmType::of(EdmKind::binary).scalar_type(), ir::ScalarType::of(ir::ScalarKind::binary));
}

TEST(EdmType, NamesEncodedKeysAsStrings) {
  EXPECT_EQ(EdmType::of(EdmKind::date_time_offset).edm_name(), "Edm.DateTimeOffset");
  EXPECT_EQ(encoded(StoredType::int64, "globalId:Order").edm_name(), "Edm.String");
}

TEST(EdmType, WritesTheDiagnosticForm) {
  EXPECT_EQ(EdmType::of(EdmKind::time_of_day).diagnostic_text(), "TimeOfDay");
  EXPECT_EQ(EdmType::decimal(std::nullopt, std::nullopt).diagnostic_text(), "Decimal { precision: None, scale: None }");
  EXPECT_EQ(EdmType::decimal(10, 2).diagnostic_text(), "Decimal { precision: Some(10), scale: Some(2) }");
  EXPECT_EQ(encoded(StoredType::int64, "padded:20").diagnostic_text(), "Encoded(Codec { stored: Int64, form: Padded(20) })");
  EXPECT_EQ(encoded(StoredType::uint128, "decimal").diagnostic_text(), "Encoded(Codec { stored: UInt128, form: Decimal })");
  EXPECT_EQ(encoded(StoredType::int64, "globalId:Order").diagnostic_text(),
            "Encoded(Codec { stored: Int64, form: GlobalId(Order) })");
  EXPECT_EQ(encoded(StoredType::int64, "recordId:7:order").diagnostic_text(),
            "Encoded(Codec { stored: Int64, form: RecordId(RecordEncoding { model: ModelId(7), key: order }) })");
}

TEST(EdmType, EqualityLooksAtFacetsAndCodecs) {
  EXPECT_EQ(EdmType::decimal(10, 2), EdmType::decimal(10, 2));
  EXPECT_NE(EdmType::decimal(10, 2), EdmType::decimal(10, std::nullopt));
  EXPECT_NE(encoded(StoredType::int64, "padded:20"), encoded(StoredType::int64, "padded:21"));
  EXPECT_NE(encoded(StoredType::int64, "recordId:7:a"), encoded(StoredType::int64, "recordId:7:b"));
  EXPECT_NE(encoded(StoredType::int64, "decimal"), encoded(StoredType::uint128, "decimal"));
  EXPECT_EQ(encoded(StoredType::int64, "globalId:A"), encoded(StoredType::int64, "globalId:A"));
}

TEST(EdmType, ComparesByScalarType) {
  EXPECT_TRUE(EdmType::of(EdmKind::byte).comparable(EdmType::of(EdmKind::int64)));
  EXPECT_TRUE(EdmType::of(EdmKind::single).comparable(EdmType::of(EdmKind::double_)));
  EXPECT_TRUE(encoded(StoredType::int64, "recordId:7:a").comparable(EdmType::of(EdmKind::int32)));
  EXPECT_FALSE(encoded(StoredType::uint128, "decimal").comparable(EdmType::of(EdmKind::int64)));
  EXPECT_FALSE(EdmType::of(EdmKind::string).comparable(EdmType::of(EdmKind::int64)));
  EXPECT_FALSE(EdmType::decimal(10, 2).comparable(EdmType::decimal(10, 3)));
}

}  // namespace
}  // namespace vorel::catalog
