#include <vorel/backend/edm_types_comparable.hpp>

#include <string_view>

#include <gtest/gtest.h>

#include <vorel/catalog/codec.hpp>
#include <vorel/catalog/edm_type.hpp>

namespace vorel::backend {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

EdmType kind(EdmKind k) { return EdmType::of(k); }
EdmType padded_key() { return EdmType::encoded(*catalog::Codec::parse_spec(catalog::StoredType::int64, "padded:20")); }

struct Pair {
  std::string_view label;
  EdmType first, second;
  bool comparable;
};

const Pair pairs[] = {
    {"same integer", kind(EdmKind::int32), kind(EdmKind::int32), true},
    {"integer widths", kind(EdmKind::byte), kind(EdmKind::int64), true},
    {"signed byte and short", kind(EdmKind::sbyte), kind(EdmKind::int16), true},
    {"integer and double", kind(EdmKind::int32), kind(EdmKind::double_), true},
    {"single and decimal", kind(EdmKind::single), EdmType::decimal(10, 2), true},
    {"decimals of other facets", EdmType::decimal(10, 2), EdmType::decimal(18, 4), true},
    {"stored key and integer", padded_key(), kind(EdmKind::int64), true},
    {"texts", kind(EdmKind::string), kind(EdmKind::string), true},
    {"guids", kind(EdmKind::guid), kind(EdmKind::guid), true},
    {"text and integer", kind(EdmKind::string), kind(EdmKind::int32), false},
    {"text and guid", kind(EdmKind::string), kind(EdmKind::guid), false},
    {"boolean and byte", kind(EdmKind::boolean), kind(EdmKind::byte), false},
    {"date and instant", kind(EdmKind::date), kind(EdmKind::date_time_offset), false},
    {"time of day and duration", kind(EdmKind::time_of_day), kind(EdmKind::duration), false},
    {"binary and text", kind(EdmKind::binary), kind(EdmKind::string), false},
    {"stored key and text", padded_key(), kind(EdmKind::string), false},
};

TEST(EdmTypesComparable, DecidesByTheGroupOfEachType) {
  for (const auto& [label, first, second, comparable] : pairs) {
    SCOPED_TRACE(label);
    EXPECT_EQ(edm_types_comparable(first, second), comparable);
    EXPECT_EQ(edm_types_comparable(second, first), comparable);
  }
}

TEST(EdmTypesComparable, EveryTypeComparesWithItself) {
  for (int k = 0; k <= int(EdmKind::binary); ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(edm_types_comparable(kind(EdmKind(k)), kind(EdmKind(k))));
  }
}

}  // namespace
}  // namespace vorel::backend
