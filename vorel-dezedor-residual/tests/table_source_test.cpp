#include <vorel/residual/table_source.hpp>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

TEST(TableSource, AnswersColumnsKeysAndSharedRows) {
  const ir::SourceRef items{ir::SharedText("Items"), ir::SharedText("mem")};
  MemTable table({{ir::SharedText("Id"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), std::nullopt, false},
                  {ir::SharedText("Name"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)), std::nullopt, true}},
                 {ir::SharedText("Id")});
  table = *MemTable::load_rows(std::move(table), std::vector<Row>{{ir::Value::int64(1), ir::Value::string("a")}});
  TableMap map;
  map[items] = std::make_shared<const MemTable>(std::move(table));
  TableSource source(std::make_shared<const TableMap>(std::move(map)));

  auto columns = source.entity_set(items);
  ASSERT_TRUE(columns.has_value());
  ASSERT_EQ(columns->columns.size(), 2u);
  EXPECT_EQ(columns->columns[0].flag, 0);  // not nullable
  EXPECT_EQ(columns->columns[1].flag, 1);
  EXPECT_EQ(columns->keys, std::vector<ir::SharedText>{ir::SharedText("Id")});

  auto rows = source.scan_rows(items);
  ASSERT_TRUE(rows.has_value());
  EXPECT_FALSE(rows->copied);
  EXPECT_EQ(rows->rows.get(), source.tables()->at(items)->rows().get());  // shared, not copied

  const ir::SourceRef missing{ir::SharedText("Missing"), ir::SharedText("mem")};
  EXPECT_FALSE(source.entity_set(missing).has_value());
  EXPECT_EQ(source.scan_rows(missing).error().text(), "evaluation error: unknown entity set Missing@mem");
}

}  // namespace
}  // namespace vorel::residual
