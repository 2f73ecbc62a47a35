#include <vorel/odata/entity_writer.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>

namespace vorel::odata {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

ShapeColumn column(std::string_view name, EdmType type, bool visible = true) {
  return ShapeColumn{catalog::CatalogProperty{.name = ir::SharedText(name), .type = type}, false, visible};
}

ir::Value decimal(std::string_view text) { return ir::Value::decimal(*ir::decimal_from_str(text)); }

ir::Value date(std::int64_t year, unsigned month, unsigned day) {
  return ir::Value(ir::Value::Storage(ir::Date{std::int32_t(ir::days_from_civil({year, month, day}))}));
}

// Orders(OrderID; Name, Total, Placed) with the tag column Version carried but not written.
ReadShape order_shape() {
  ReadShape shape;
  shape.set_name = ir::SharedText("Orders");
  shape.columns = {column("OrderID", EdmType::of(EdmKind::int64)), column("Name", EdmType::of(EdmKind::string)),
                   column("Total", EdmType::decimal(10, 2)), column("Placed", EdmType::of(EdmKind::date)),
                   column("Version", EdmType::of(EdmKind::int64), false)};
  shape.key_columns = {ir::SharedText("OrderID")};
  shape.navigations = {ir::SharedText("Customer"), ir::SharedText("Lines")};
  shape.token_columns = std::vector<std::pair<ir::SharedText, std::size_t>>{{ir::SharedText("Version"), 4}};
  shape.type_text = "Demo.Order";
  return shape;
}

std::vector<ir::Value> order_row() {
  return {ir::Value::int64(1), ir::Value::string("Ann"), decimal("12.50"), date(2024, 2, 29), ir::Value::int64(3)};
}

Result<std::string> written(const JsonWriteSettings& settings, const ReadShape& shape, const std::vector<ir::Value>& row,
                            bool nested = false) {
  const auto plan = build_entity_write_plan(settings, shape);
  std::string out;
  if (auto done = write_entity(settings, out, plan, shape, row, nested); !done) return std::unexpected(done.error());
  return out;
}

TEST(EntityWriter, WritesEachMetadataLevelInItsFixedMemberOrder) {
  struct Case { std::string_view label; JsonWriteSettings settings; bool nested; std::string_view json; };
  const Case cases[] = {
      {"minimal", {.service_root = "R"}, false,
       R"~({"@odata.context":"R/$metadata#Orders/$entity","@odata.etag":"W/\"3\"","OrderID":1,"Name":"Ann","Total":12.50,"Placed":"2024-02-29"})~"},
      {"minimal nested", {.service_root = "R"}, true,
       R"~({"@odata.etag":"W/\"3\"","OrderID":1,"Name":"Ann","Total":12.50,"Placed":"2024-02-29"})~"},
      {"none", {.service_root = "R", .metadata = MetadataLevel::none}, false,
       R"~({"OrderID":1,"Name":"Ann","Total":12.50,"Placed":"2024-02-29"})~"},
      {"full", {.service_root = "R", .metadata = MetadataLevel::full}, false,
       R"~({"@odata.context":"R/$metadata#Orders/$entity","@odata.type":"#Demo.Order","@odata.id":"R/Orders(1)",)~"
       R"~("@odata.etag":"W/\"3\"","@odata.editLink":"R/Orders(1)","OrderID@odata.type":"#Int64","OrderID":1,)~"
       R"~("Name":"Ann","Total@odata.type":"#Decimal","Total":12.50,"Placed@odata.type":"#Date","Placed":"2024-02-29",)~"
       R"~("Customer@odata.navigationLink":"R/Orders(1)/Customer","Lines@odata.navigationLink":"R/Orders(1)/Lines"})~"},
      {"full short prefix", {.service_root = "R", .metadata = MetadataLevel::full, .short_prefix = true}, true,
       R"~({"@type":"#Demo.Order","@id":"R/Orders(1)","@etag":"W/\"3\"","@editLink":"R/Orders(1)",)~"
       R"~("OrderID@type":"#Int64","OrderID":1,"Name":"Ann","Total@type":"#Decimal","Total":12.50,)~"
       R"~("Placed@type":"#Date","Placed":"2024-02-29","Customer@navigationLink":"R/Orders(1)/Customer",)~"
       R"~("Lines@navigationLink":"R/Orders(1)/Lines"})~"},
      {"IEEE754", {.service_root = "R", .metadata = MetadataLevel::none, .ieee754_compatible = true}, false,
       R"~({"OrderID":"1","Name":"Ann","Total":"12.50","Placed":"2024-02-29"})~"},
  };
  const ReadShape shape = order_shape();
  for (const auto& [label, settings, nested, json] : cases) {
    SCOPED_TRACE(label);
    auto body = written(settings, shape, order_row(), nested);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    EXPECT_EQ(*body, json);
  }
}

TEST(EntityWriter, NullValuesGetNoTypeAnnotation) {
  auto row = order_row();
  row[2] = ir::Value::null();
  auto body = written({.service_root = "R", .metadata = MetadataLevel::full}, order_shape(), row, true);
  ASSERT_TRUE(body.has_value());
  EXPECT_NE(body->find(R"~("Total":null)~"), std::string::npos);
  EXPECT_EQ(body->find("Total@odata.type"), std::string::npos);
}

TEST(EntityWriter, EscapesMemberNamesSoThatNoAliasInjectsJson) {
  ReadShape shape;
  shape.set_name = ir::SharedText("Orders");
  shape.apply_output = true;
  shape.columns = {column(R"~(x":1,"y)~", EdmType::of(EdmKind::int32))};
  shape.columns[0].computed = true;
  auto body = written({.service_root = "R"}, shape, {ir::Value::int64(5)}, true);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"~({"@odata.id":null,"x\":1,\"y@odata.type":"#Int32","x\":1,\"y":5})~");
}

TEST(EntityWriter, TransientRowsHaveANullIdAndNoIdentityAtFullMetadata) {
  ReadShape shape = order_shape();
  shape.apply_output = true;
  shape.token_columns.reset();
  auto minimal = written({.service_root = "R"}, shape, order_row());
  ASSERT_TRUE(minimal.has_value());
  EXPECT_TRUE(minimal->starts_with(R"~({"@odata.context":"R/$metadata#Orders/$entity","@odata.id":null,"OrderID":1)~"))
      << *minimal;
  auto full = written({.service_root = "R", .metadata = MetadataLevel::full}, shape, order_row(), true);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->find("@odata.type\":\"#Demo"), std::string::npos);
  EXPECT_EQ(full->find("editLink"), std::string::npos);
  EXPECT_EQ(full->find("navigationLink"), std::string::npos);
}

// Orders with Lines expanded (count from the rows) and Customer expanded (single-valued).
ReadShape expanded_shape() {
  ReadShape line;
  line.set_name = ir::SharedText("Lines");
  line.columns = {column("LineNo", EdmType::of(EdmKind::int32)), column("Qty", EdmType::of(EdmKind::int32))};
  line.key_columns = {ir::SharedText("LineNo")};
  ReadShape customer;
  customer.set_name = ir::SharedText("Customers");
  customer.columns = {column("ID", EdmType::of(EdmKind::int64))};
  customer.key_columns = {ir::SharedText("ID")};
  ReadShape shape;
  shape.set_name = ir::SharedText("Orders");
  shape.columns = {column("OrderID", EdmType::of(EdmKind::int64))};
  shape.key_columns = {ir::SharedText("OrderID")};
  shape.navigations = {ir::SharedText("Customer"), ir::SharedText("Lines")};
  shape.expansions.push_back(
      {std::make_shared<ReadShape>(line), "Lines", ExpandCount::from_rows, false, 0, true});
  shape.expansions.push_back({std::make_shared<ReadShape>(customer), "Customer", ExpandCount::none, false, 0, false});
  shape.attached_expansions = 2;
  shape.projected = true;
  return shape;
}

TEST(EntityWriter, WritesExpansionsWithCountsAndTheirContextSelectList) {
  const ReadShape shape = expanded_shape();
  ir::RowsValue lines{{{ir::Value::int64(1), ir::Value::int64(4)}, {ir::Value::int64(2), ir::Value::int64(6)}}};
  const std::vector<ir::Value> row = {ir::Value::int64(7), ir::Value(ir::Value::Storage(lines)), ir::Value::null()};
  auto body = written({.service_root = "R"}, shape, row);
  ASSERT_TRUE(body.has_value()) << body.error().message;
  EXPECT_EQ(*body, R"~({"@odata.context":"R/$metadata#Orders(OrderID,Lines(),Customer())/$entity","OrderID":7,)~"
                   R"~("Lines@odata.count":2,"Lines":[{"LineNo":1,"Qty":4},{"LineNo":2,"Qty":6}],"Customer":null})~");

  const std::vector<ir::Value> single = {ir::Value::int64(7), ir::Value(ir::Value::Storage(ir::RowsValue{})),
                                         ir::Value(ir::Value::Storage(ir::RowValue{{ir::Value::int64(9)}}))};
  auto full = written({.service_root = "R", .metadata = MetadataLevel::full}, shape, single, true);
  ASSERT_TRUE(full.has_value()) << full.error().message;
  EXPECT_EQ(*full, R"~({"@odata.id":"R/Orders(7)","@odata.editLink":"R/Orders(7)","OrderID@odata.type":"#Int64","OrderID":7,)~"
                   R"~("Lines@odata.count":0,"Lines":[],"Customer":{"@odata.id":"R/Customers(9)","@odata.editLink":"R/Customers(9)",)~"
                   R"~("ID@odata.type":"#Int64","ID":9}})~");
}

TEST(EntityWriter, RefusesRowsAndCellsThatDoNotFitTheShape) {
  const ReadShape shape = expanded_shape();
  struct Case { std::string_view label; std::vector<ir::Value> row; };
  const Case cases[] = {
      {"one cell too many", {ir::Value::int64(7), ir::Value::null(), ir::Value::null(), ir::Value::null()}},
      {"rows cell is not rows", {ir::Value::int64(7), ir::Value::int64(1), ir::Value::null()}},
      {"single cell holds rows", {ir::Value::int64(7), ir::Value(ir::Value::Storage(ir::RowsValue{})),
                                  ir::Value(ir::Value::Storage(ir::RowsValue{}))}},
  };
  for (const auto& [label, row] : cases) {
    SCOPED_TRACE(label);
    auto body = written({.service_root = "R"}, shape, row);
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().status, 500);
    EXPECT_EQ(body.error().code, "InternalError");
  }
}

TEST(EntityWriter, WritesCountCellsAndClampsNegativeCounts) {
  ReadShape shape = expanded_shape();
  shape.expansions.resize(1);
  shape.expansions[0] = {nullptr, "Lines", ExpandCount::column, true, 0, true};
  shape.attached_expansions = 1;
  auto row_with = [](ir::Value count) {
    return std::vector<ir::Value>{ir::Value::int64(7), ir::Value(ir::Value::Storage(ir::RowValue{{std::move(count)}}))};
  };
  auto body = written({.service_root = "R", .metadata = MetadataLevel::none}, shape, row_with(ir::Value::int64(12)));
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"~({"OrderID":7,"Lines@odata.count":12})~");
  body = written({.service_root = "R", .metadata = MetadataLevel::none, .ieee754_compatible = true}, shape,
                 row_with(ir::Value::int64(-3)));
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"~({"OrderID":"7","Lines@odata.count":"0"})~");
  EXPECT_FALSE(written({.service_root = "R"}, shape, row_with(ir::Value::string("x"))).has_value());
}

TEST(EntityWriter, WritesHiddenFlagsAndLeavesRolledUpPropertiesOut) {
  ReadShape shape;
  shape.set_name = ir::SharedText("Sales");
  shape.apply_output = true;
  shape.columns = {column("Region", EdmType::of(EdmKind::string)), column("Amount", EdmType::of(EdmKind::int32)),
                   column("$rolled", EdmType::of(EdmKind::int64), false),
                   column("$hidden", EdmType::of(EdmKind::boolean), false)};
  shape.rollup_columns = std::vector<ir::SharedText>{ir::SharedText("Region")};
  shape.hidden_flags = {{ir::SharedText("Amount"), 3}};
  const std::vector<ir::Value> row = {ir::Value::null(), ir::Value::null(), ir::Value::int64(1), ir::Value::boolean(true)};
  auto body = written({.service_root = "R", .metadata = MetadataLevel::none}, shape, row);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"~({"@VorelData.Hidden":["Amount"],"Amount":null})~");
}

TEST(EntityWriter, GroupsNamesWithSlashesIntoNestedObjects) {
  ReadShape shape;
  shape.set_name = ir::SharedText("People");
  shape.apply_output = true;
  shape.columns = {column("Address/City", EdmType::of(EdmKind::int32)), column("Address/Zip", EdmType::of(EdmKind::string)),
                   column("Name", EdmType::of(EdmKind::string))};
  const std::vector<ir::Value> row = {ir::Value::int64(5), ir::Value::null(), ir::Value::string("Ann")};
  auto body = written({.service_root = "R", .metadata = MetadataLevel::full, .short_prefix = true}, shape, row, true);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"~({"@id":null,"Address":{"City@type":"#Int32","City":5,"Zip":null},"Name":"Ann"})~");
}

TEST(EntityWriter, WritesValuesByTheirPropertyTypes) {
  struct Case { EdmType type; ir::Value value; bool ieee754; std::string_view json; };
  ir::Guid guid;
  guid.bytes[15] = 1;
  const Case cases[] = {
      {EdmType::of(EdmKind::int64), ir::Value::int64((std::int64_t(1) << 53) + 1), false, "9007199254740993"},
      {EdmType::of(EdmKind::int64), ir::Value::int64((std::int64_t(1) << 53) + 1), true, R"~("9007199254740993")~"},
      {EdmType::of(EdmKind::int32), ir::Value::int64(-4), true, "-4"},
      {EdmType::of(EdmKind::double_), ir::Value::int64(2), false, "2.0"},
      {EdmType::of(EdmKind::single), ir::Value::double_(0.5), false, "0.5"},
      {EdmType::decimal(std::nullopt, std::nullopt), ir::Value::int64(3), true, R"~("3")~"},
      {EdmType::of(EdmKind::boolean), ir::Value::boolean(false), false, "false"},
      {EdmType::of(EdmKind::guid), ir::Value(ir::Value::Storage(guid)), false, R"~("00000000-0000-0000-0000-000000000001")~"},
      {EdmType::of(EdmKind::binary), ir::Value::binary(ir::SharedText("abc")), false, R"~("YWJj")~"},
      {EdmType::of(EdmKind::duration), ir::Value(ir::Value::Storage(ir::Duration{90061, 500000000})), false,
       R"~("P1DT1H1M1.5S")~"},
      {EdmType::of(EdmKind::time_of_day), ir::Value(ir::Value::Storage(ir::TimeOfDay{45005, 120000000})), false,
       R"~("12:30:05.12")~"},
  };
  for (const auto& [type, value, ieee754, json] : cases) {
    SCOPED_TRACE(json);
    std::string out;
    ASSERT_TRUE(write_entity_value(out, ieee754, type, value).has_value());
    EXPECT_EQ(out, json);
  }
  struct Mismatch { EdmType type; ir::Value value; };
  const Mismatch mismatches[] = {
      {EdmType::of(EdmKind::string), ir::Value::int64(1)},
      {EdmType::of(EdmKind::int32), ir::Value::string("1")},
      {EdmType::of(EdmKind::date), ir::Value::boolean(true)},
      {EdmType::of(EdmKind::int64), ir::Value::double_(1.0)},
  };
  for (const auto& [type, value] : mismatches) {
    std::string out;
    auto result = write_entity_value(out, false, type, value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 500);
  }
}

TEST(EntityWriter, WritesTextLists) {
  std::string out;
  auto list = ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::string),
                                        {ir::Value::string("a"), ir::Value::string("b\"c")});
  ASSERT_TRUE(write_text_list(out, ir::Value(ir::Value::Storage(*list))).has_value());
  EXPECT_EQ(out, R"~(["a","b\"c"])~");
  EXPECT_FALSE(write_text_list(out, ir::Value::string("a")).has_value());
}

TEST(EntityWriter, WritesReferencesAsTheirIdOnly) {
  ReadShape shape = order_shape();
  shape.member.kind = MemberSelector::Kind::reference;
  auto body = written({.service_root = "R"}, shape, order_row());
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"~({"@odata.context":"R/$metadata#$ref","@odata.id":"R/Orders(1)"})~");
  auto row = order_row();
  row[0] = ir::Value::null();
  EXPECT_FALSE(written({.service_root = "R"}, shape, row).has_value());
}

TEST(EntityWriter, PassesStoredTagsThroughOnlyWhenValid) {
  ReadShape shape = order_shape();
  shape.foreign_tags = true;
  struct Case { ir::Value tag; std::optional<std::string_view> member; };
  const Case cases[] = {
      {ir::Value::string(R"~(W/"abc")~"), R"~("@odata.etag":"W/\"abc\"")~"},
      {ir::Value::string(R"~("x")~"), R"~("@odata.etag":"\"x\"")~"},
      {ir::Value::null(), std::nullopt},
  };
  for (const auto& [tag, member] : cases) {
    auto row = order_row();
    row[4] = tag;
    auto body = written({.service_root = "R"}, shape, row, true);
    ASSERT_TRUE(body.has_value());
    if (member) {
      EXPECT_NE(body->find(*member), std::string::npos) << *body;
    } else {
      EXPECT_EQ(body->find("etag"), std::string::npos) << *body;
    }
  }
  auto row = order_row();
  row[4] = ir::Value::string(R"~(W/"a b")~");
  EXPECT_FALSE(written({.service_root = "R"}, shape, row).has_value());
}

}  // namespace
}  // namespace vorel::odata
