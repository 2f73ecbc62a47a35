#include <vorel/residual/packed_row.hpp>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

using ir::Value;
using Storage = Value::Storage;

std::vector<Value> every_kind() {
  ir::Decimal decimal{12345, 2, true};
  ir::Guid guid;
  guid.bytes[0] = 0xab;
  guid.bytes[15] = 0x01;
  ir::CollectionValue collection;
  collection.element = ir::ScalarType::decimal(std::uint8_t(10), std::uint8_t(2));
  collection.items = {Value::decimal(decimal), Value::null()};
  ir::CollectionValue enums;
  enums.element = ir::ScalarType::enumeration(ir::SharedText("Color"));
  enums.items = {Value::enumeration(ir::SharedText("Color"), 2)};
  return {
      Value::null(),
      Value::boolean(true),
      Value::int64(-9),
      Value::uint128(ir::UInt128(1) << 100),
      Value::decimal(decimal),
      Value::double_(-0.0),
      Value::string("a longer text than the short string buffer holds, with ünïcode"),
      Value::string(""),
      Value(Storage(ir::Date{-719162})),
      Value(Storage(ir::TimeOfDay{86399, 1500000000})),
      Value(Storage(ir::DateTimeOffset{ir::Date{19000}, ir::TimeOfDay{3600, 7}, -3600})),
      Value(Storage(ir::Duration{-2, 500000000})),
      Value(Storage(guid)),
      Value::binary(ir::SharedText(std::string("\0\1\2", 3))),
      Value::json(ir::SharedText("{\"a\":1}")),
      Value::enumeration(ir::SharedText("Color"), -4),
      Value(Storage(std::move(collection))),
      Value(Storage(std::move(enums))),
      Value(Storage(ir::RowValue{{Value::int64(1), Value::string("x")}})),
      Value(Storage(ir::RowsValue{{{Value::int64(1)}, {}, {Value::null(), Value::boolean(false)}}})),
  };
}

TEST(PackedRow, EveryKindRoundTripsByColumnAndWhole) {
  const auto values = every_kind();
  const PackedRow row = PackedRow::pack(values);
  ASSERT_EQ(row.width(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row.value(i), values[i]);
    EXPECT_EQ(row.is_null(i), values[i].is_null());
    EXPECT_EQ(row.value(i).ir_type(), values[i].ir_type());
  }
  EXPECT_EQ(row.unpack(), values);
}

TEST(PackedRow, CopiesShareOneBlockThatOutlivesTheOriginal) {
  PackedRow copy;
  {
    const PackedRow row = PackedRow::pack(std::vector<Value>{Value::string("kept")});
    copy = row;
  }
  EXPECT_EQ(copy.value(0), Value::string("kept"));
  const PackedRow empty = PackedRow::pack({});
  EXPECT_EQ(empty.width(), 0u);
  EXPECT_TRUE(empty.unpack().empty());
}

TEST(PackedRow, AStoredRowIsSmallerThanItsValues) {
  // One int, one short text, one decimal, one date: the form the demo's tables mostly have.
  const std::vector<Value> values{Value::int64(42), Value::string("Widget"), Value::decimal({1999, 2, false}),
                                  Value(Storage(ir::Date{19000}))};
  const PackedRow row = PackedRow::pack(values);
  EXPECT_LT(row.byte_size(), values.size() * sizeof(Value));
}

}  // namespace
}  // namespace vorel::residual
