#include <vorel/observe/shape_table.hpp>

#include <gtest/gtest.h>

namespace vorel::observe {
namespace {

TEST(ShapeTable, DurationsFallInTheFirstBucketWhoseBoundHoldsThem) {
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {0, 0}, {500'000, 0}, {500'001, 1}, {2'000'000, 1}, {5'000'000'000, 8}, {5'000'000'001, 9}, {UINT64_MAX, 9},
  };
  for (const auto& [nanoseconds, bucket] : cases) {
    PhaseStats stats;
    stats.record(nanoseconds);
    PhaseStats expected;
    expected.counts[bucket] = 1;
    expected.sum_ns = nanoseconds;
    EXPECT_EQ(stats, expected) << nanoseconds;
  }
}

TEST(ShapeTable, TracksUpToItsCapacityThenCountsTheRestTogether) {
  ShapeTable table(2);
  table.record({.fingerprint = 0x0123456789abcdef, .set = "Orders", .text = "scan Orders", .rows_returned = 3,
                .rows_read = 5, .planning_ns = 1'000, .database_ns = 600'000, .engine_ns = 0});
  table.record({.fingerprint = 0x0123456789abcdef, .set = "Orders", .rows_returned = 1, .rows_read = 1});
  table.record({.fingerprint = 2, .set = "Items"});
  table.record({.fingerprint = 3, .set = "Notes"});
  table.record({.fingerprint = 4, .set = "Notes"});
  EXPECT_EQ(table.tracked(), 2u);
  const auto records = collect_shape_records(table);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].id, "0123456789abcdef");
  EXPECT_EQ(records[0].shape, "0123456789ab");
  EXPECT_EQ(records[0].text, std::optional<std::string>("scan Orders"));
  EXPECT_EQ(records[0].requests, 2u);
  EXPECT_EQ(records[0].rows_returned, 4u);
  EXPECT_EQ(records[0].rows_read, 6u);
  EXPECT_EQ(records[0].database.counts[1], 1u);
  EXPECT_EQ(records[0].database.counts[0], 1u);
  EXPECT_EQ(records[1].id, "0000000000000002");
  EXPECT_EQ(records[1].shape, "000000000000");
  EXPECT_EQ(records[2].id, "_other");
  EXPECT_EQ(records[2].shape, "_other");
  EXPECT_EQ(records[2].requests, 2u);
}

TEST(ShapeTable, SortsByTotalTimeThenById) {
  std::vector<ShapeRecord> records(4);
  records[0].id = "b";
  records[0].engine.sum_ns = 10;
  records[1].id = "_other";
  records[1].planning.sum_ns = 30;
  records[2].id = "a";
  records[2].database.sum_ns = 10;
  records[3].id = "ab";
  records[3].database.sum_ns = 5;
  records[3].engine.sum_ns = 5;
  sort_shape_records(records);
  std::vector<std::string> order;
  for (const auto& record : records) order.push_back(record.id);
  EXPECT_EQ(order, (std::vector<std::string>{"_other", "a", "ab", "b"}));
}

}  // namespace
}  // namespace vorel::observe
