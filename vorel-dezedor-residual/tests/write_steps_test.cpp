#include <vorel/residual/write_steps.hpp>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

using ir::Value;

TEST(RowKey, NullsCollationsAndExactNumbers) {
  const std::vector<std::size_t> first{0};
  struct Case {
    Value a, b;
    std::vector<std::uint8_t> codes;
    bool equal;
  };
  const Case cases[] = {
      {Value::string("ABC"), Value::string("abc"), {2}, true},
      {Value::string("ABC"), Value::string("abc"), {}, false},
      {Value::string("ABC"), Value::string("abc"), {255}, false},
      {Value::int64(5), Value::decimal({500, 2, false}), {}, true},
      {Value::int64(5), Value::double_(5.0), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.text() + " " + c.b.text());
    auto a = row_key(std::vector<Value>{c.a}, first, c.codes);
    auto b = row_key(std::vector<Value>{c.b}, first, c.codes);
    ASSERT_TRUE(a.has_value() && b.has_value());
    ASSERT_TRUE(a->has_value() && b->has_value());
    EXPECT_EQ(KeyListEqual()(**a, **b), c.equal);
    auto has = row_has_key(std::vector<Value>{c.b}, first, c.codes, **a);
    ASSERT_TRUE(has.has_value());
    EXPECT_EQ(*has, c.equal);
  }
  auto absent = row_key(std::vector<Value>{Value::int64(1), Value::null()}, std::vector<std::size_t>{0, 1}, {});
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  auto json = row_key(std::vector<Value>{Value::json(ir::SharedText("{}"))}, first, {});
  ASSERT_FALSE(json.has_value());
  EXPECT_EQ(json.error().text(), "evaluation error: json values cannot be keys");
}

MemTable table_of(std::vector<Row> rows) {
  MemTable table({{ir::SharedText("a"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)), std::nullopt, false},
                  {ir::SharedText("b"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), std::nullopt, true}},
                 {ir::SharedText("b"), ir::SharedText("a")});
  return *MemTable::load_rows(std::move(table), rows);
}

TEST(KeySetAndIndex, SkipNullKeysAndKeepPositionsAscending) {
  const MemTable table = table_of({{Value::string("x"), Value::int64(1)},
                                   {Value::string("y"), Value::null()},
                                   {Value::string("x"), Value::null()},
                                   {Value::string("X"), Value::int64(1)}});
  const std::vector<std::size_t> by_a{0};
  auto set = KeySet::from_rows(table, by_a);
  ASSERT_TRUE(set.has_value());
  EXPECT_TRUE(set->contains(**row_key(std::vector<Value>{Value::string("y")}, by_a, {})));
  EXPECT_TRUE(set->insert(**row_key(std::vector<Value>{Value::string("x")}, by_a, {})));
  EXPECT_FALSE(set->insert(**row_key(std::vector<Value>{Value::string("z")}, by_a, {})));

  const std::vector<std::size_t> by_b{1};
  auto nulls = KeySet::from_rows(table, by_b);
  ASSERT_TRUE(nulls.has_value());
  EXPECT_FALSE(nulls->insert(**row_key(std::vector<Value>{Value::null(), Value::int64(2)}, by_b, {})));

  const std::vector<std::uint8_t> ci{2};
  auto index = KeyIndex::from_rows(table, by_a, ci);
  ASSERT_TRUE(index.has_value());
  const RowKey x = **row_key(std::vector<Value>{Value::string("x")}, by_a, ci);
  EXPECT_EQ(std::vector<std::uint64_t>(index->positions(x).begin(), index->positions(x).end()),
            (std::vector<std::uint64_t>{0, 2, 3}));
  index->remove(x, 2);
  index->remove(x, 0);
  index->remove(x, 3);
  EXPECT_TRUE(index->positions(x).empty());
  KeyIndex fresh;
  fresh.add(x, 2);
  fresh.add(x, 0);
  EXPECT_EQ(std::vector<std::uint64_t>(fresh.positions(x).begin(), fresh.positions(x).end()),
            (std::vector<std::uint64_t>{0, 2}));

  MemTable with_json({{ir::SharedText("j"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::json)), std::nullopt, true}},
                     {ir::SharedText("j")});
  with_json = *MemTable::load_rows(std::move(with_json), std::vector<Row>{{Value::json(ir::SharedText("1"))}});
  EXPECT_FALSE(KeySet::from_rows(with_json, by_a).has_value());
  EXPECT_FALSE(KeyIndex::from_rows(with_json, by_a, {}).has_value());
}

TEST(WriteSteps, NotNullReturnedRowsKeyTextAndDebugText) {
  const MemTable table = table_of({});
  const ir::SourceRef target{ir::SharedText("T"), ir::SharedText("mem")};
  auto refused = check_not_null(target, table.columns(), std::vector<Value>{Value::null(), Value::null()});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "conflict: column `a` of T@mem cannot be null");
  EXPECT_TRUE(check_not_null(target, table.columns(), std::vector<Value>{Value::string("a"), Value::null()}).has_value());

  auto positions = key_positions(table);
  ASSERT_TRUE(positions.has_value());
  EXPECT_EQ(*positions, (KeyPositions{1, 0}));  // key (b, a)
  const std::vector<Value> image{Value::string("it's"), Value::int64(7)};
  EXPECT_EQ(returned_row(image, ir::Returning::keys, *positions), (Row{Value::string("it's"), Value::int64(7)}));
  EXPECT_EQ(returned_row(image, ir::Returning::full, *positions), (Row{Value::string("it's"), Value::int64(7)}));
  EXPECT_FALSE(returned_row(image, ir::Returning::nothing, *positions).has_value());
  EXPECT_EQ(stored_key(image, *positions), (std::vector<Value>{Value::int64(7), Value::string("it's")}));
  EXPECT_EQ(key_text(*positions, image), "7, 'it''s'");

  MemTable broken({{ir::SharedText("a"), ir::IrType::null(), std::nullopt, true}}, {ir::SharedText("nope")});
  EXPECT_EQ(key_positions(broken).error().text(), "evaluation error: key column `nope` is not a column");

  EXPECT_EQ(debug_text(Value::null()), "Null");
  EXPECT_EQ(debug_text(Value::double_(1.5)), "Double(1.5)");
  EXPECT_EQ(debug_text(Value::double_(2)), "Double(2.0)");
  EXPECT_EQ(debug_text(Value::string("a\"b")), "String(\"a\\\"b\")");
  EXPECT_EQ(debug_text(Value::string(std::string("\0\x01\x7f\n", 4))), R"(String("\0\u{1}\u{7f}\n"))");
  EXPECT_EQ(debug_text(Value::binary(ir::SharedText(std::string("\x01\xff", 2)))), "Binary([1, 255])");
  EXPECT_EQ(debug_text(Value::enumeration(ir::SharedText("Color"), 2)), "Enum(EnumValue { ty: \"Color\", value: 2 })");
  EXPECT_EQ(debug_text(Value::uint128(ir::UInt128(1) << 64)), "UInt128(18446744073709551616)");
}

}  // namespace
}  // namespace vorel::residual
