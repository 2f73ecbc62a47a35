#include <vorel/ir/named_lookup.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/plan_node.hpp>

namespace vorel::ir {
namespace {

TEST(FindFieldByName, ReturnsTheFirstByteEqualName) {
  const std::vector<ColumnDecl> columns = {
      ColumnDecl{IrType::null(), {}, SharedText("ID"), 1}, ColumnDecl{IrType::null(), {}, SharedText("Name"), 2},
      ColumnDecl{IrType::null(), {}, SharedText("Name"), 3}};
  const ColumnDecl* found = find_field_by_name(std::span(columns), "Name");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->flag, 2);
  EXPECT_EQ(find_field_by_name(std::span(columns), "name"), nullptr);
  EXPECT_EQ(find_field_by_name(std::span<const ColumnDecl>(), "ID"), nullptr);
}

TEST(DurationForName, FallsBackToTheDefault) {
  DurationTable table{TimeSpan{30, 0}, {}};
  table.by_name.emplace(SharedText("Orders"), TimeSpan{5, 500});
  table.by_name.emplace(SharedText("Order"), TimeSpan{0, 0});
  EXPECT_EQ(duration_for_name(table, "Orders"), (TimeSpan{5, 500}));
  EXPECT_EQ(duration_for_name(table, "Order"), (TimeSpan{0, 0}));
  EXPECT_EQ(duration_for_name(table, "orders"), (TimeSpan{30, 0}));
}

TEST(CapabilityTable, AllowsListedCodesOfListedSets) {
  CapabilityTable table{false, {{SharedText("Orders"), {1, 4}}, {SharedText("Lines"), {}}}};
  struct Case { std::string_view set; std::uint8_t code; bool allowed; };
  const Case cases[] = {{"Orders", 4, true}, {"Orders", 2, false}, {"orders", 4, false}, {"Lines", 1, false},
                        {"Other", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(table.allows(c.set, c.code), c.allowed);
  }
  table.allow_all = true;
  EXPECT_TRUE(table.allows("Other", 200));
}

}  // namespace
}  // namespace vorel::ir
