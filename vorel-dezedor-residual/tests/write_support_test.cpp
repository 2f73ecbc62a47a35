#include <vorel/residual/write_support.hpp>

#include <gtest/gtest.h>

#include "exec_fixture.hpp"

namespace vorel::residual {
namespace {

ir::SourceRef people() { return ir::SourceRef{ir::SharedText("People"), ir::SharedText("mem")}; }

MemTable people_table() {
  MemTable table({MemColumn{ir::SharedText("id"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), {}, false},
                  MemColumn{ir::SharedText("name"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)), {}, true}},
                 {ir::SharedText("id")});
  const std::vector<Row> rows{testing::row({"1", "'ann'"})};
  return *MemTable::load_rows(std::move(table), rows);
}

TEST(ResidualWriteSupport, AWrittenTableLeavesEarlierReadersTheirSnapshot) {
  TableMap tables;
  tables.emplace(people(), std::make_shared<const MemTable>(people_table()));
  const std::shared_ptr<const MemTable> reader = tables.at(people());
  auto table = table_for_write(tables, people());
  ASSERT_TRUE(table.has_value());
  (*table)->rows_mut().push_back(PackedRow::pack(testing::row({"2", "'bob'"})));
  EXPECT_EQ(reader->row_count(), 1u);
  EXPECT_EQ(tables.at(people())->row_count(), 2u);
}

TEST(ResidualWriteSupport, UnknownTablesAndColumnsAreNamed) {
  TableMap tables;
  auto missing = table_for_write(tables, people());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "evaluation error: unknown entity set People@mem");

  const MemTable table = people_table();
  const std::vector<ir::KeyField> keys{ir::KeyField{std::nullopt, ir::SharedText("name")},
                                       ir::KeyField{std::nullopt, ir::SharedText("id")}};
  EXPECT_EQ(*upsert_key_positions(keys, table, ir::PlanId(3)), (std::vector<std::size_t>{1, 0}));
  const std::vector<ir::KeyField> wrong{ir::KeyField{std::nullopt, ir::SharedText("email")}};
  auto refused = upsert_key_positions(wrong, table, ir::PlanId(3));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "internal error at plan#3: no column `email`");
}

TEST(ResidualWriteSupport, SourceRowsBeyondTheBudgetNameTheirWrite) {
  testing::Fixture f;
  const auto in = f.input(0, {testing::column("a", "int64")}, {testing::row({"1"}), testing::row({"2"})});
  f.request.limits.residual_rows = 3;
  auto program = f.compile(in);
  ASSERT_TRUE(program.has_value());
  auto ctx = context_from_request(f.provider, f.request);
  ASSERT_TRUE(ctx.has_value());
  auto rows = read_source_rows(*program, in, *ctx, "source rows of Insert plan#9");
  ASSERT_FALSE(rows.has_value());
  EXPECT_NE(rows.error().text().find("(source rows of Insert plan#9)"), std::string::npos) << rows.error().text();
}

}  // namespace
}  // namespace vorel::residual
