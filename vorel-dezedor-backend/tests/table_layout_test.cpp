#include <vorel/backend/table_layout.hpp>

#include <vector>

#include <gtest/gtest.h>

namespace vorel::backend {
namespace {

TableLayout table(std::optional<std::string> schema, std::string name) {
  return TableLayout{.name = std::move(name),
                     .columns = {ColumnLayout{.property = "Id", .name = "id", .nullable = false}},
                     .primary_key = {"id"},
                     .schema = std::move(schema)};
}

TEST(FindTableLayout, MatchesAnAbsentSchemaOnlyWithAnAbsentOne) {
  const std::vector<TableLayout> layouts = {table("s", "t"), table(std::nullopt, "t"), table("s", "u")};
  EXPECT_EQ(find_table_layout(layouts, std::nullopt, "t"), &layouts[1]);
  EXPECT_EQ(find_table_layout(layouts, std::string("s"), "t"), &layouts[0]);
  EXPECT_EQ(find_table_layout(layouts, std::string("s"), "u"), &layouts[2]);
  EXPECT_EQ(find_table_layout(layouts, std::nullopt, "u"), nullptr);
  EXPECT_EQ(find_table_layout(layouts, std::string("S"), "t"), nullptr);
}

TEST(TableLayoutsEqual, ComparesEveryFieldInOrder) {
  const std::vector<TableLayout> base = {table(std::nullopt, "a"), table(std::nullopt, "b")};
  EXPECT_TRUE(table_layouts_equal(base, base));
  std::vector<TableLayout> swapped = {base[1], base[0]};
  EXPECT_FALSE(table_layouts_equal(base, swapped));
  std::vector<TableLayout> shorter = {base[0]};
  EXPECT_FALSE(table_layouts_equal(base, shorter));
  std::vector<TableLayout> nullable = base;
  nullable[1].columns[0].nullable = true;
  EXPECT_FALSE(table_layouts_equal(base, nullable));
  std::vector<TableLayout> indexed = base;
  indexed[0].indexes.push_back("id");
  EXPECT_FALSE(table_layouts_equal(base, indexed));
}

TEST(TableKey, OrdersAnAbsentSchemaFirstThenByName) {
  EXPECT_LT((TableKey{std::nullopt, "z"}), (TableKey{"a", "a"}));
  EXPECT_LT((TableKey{"a", "b"}), (TableKey{"a", "c"}));
  EXPECT_LT((TableKey{"a", "z"}), (TableKey{"b", "a"}));
}

}  // namespace
}  // namespace vorel::backend
