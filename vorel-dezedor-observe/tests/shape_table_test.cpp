#include <vorel/observe/shape_table.hpp>

#include <atomic>
#include <thread>
#include <vector>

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
  ShapeTable table(2);  // four slots: a key sits at its low two bits, or after them
  table.record({.fingerprint = 0x0123456789abcdef, .set = "Orders", .text = "scan Orders", .rows_returned = 3,
                .rows_read = 5, .planning_ns = 1'000, .database_ns = 600'000, .engine_ns = 0});
  table.record({.fingerprint = 0x0123456789abcdef, .set = "Orders", .rows_returned = 1, .rows_read = 1});
  table.record({.fingerprint = 2, .set = "Items"});
  table.record({.fingerprint = 3, .set = "Notes"});
  table.record({.fingerprint = 4, .set = "Notes"});
  EXPECT_EQ(table.tracked(), 2u);
  const auto records = collect_shape_records(table);
  ASSERT_EQ(records.size(), 3u);
  // Slot order: key 2 in slot 2, the other key (low bits 3) in slot 3.
  EXPECT_EQ(records[0].id, "0000000000000002");
  EXPECT_EQ(records[0].shape, "000000000000");
  EXPECT_EQ(records[0].set, "Items");
  EXPECT_EQ(records[0].text, std::optional<std::string>(""));
  EXPECT_EQ(records[1].id, "0123456789abcdef");
  EXPECT_EQ(records[1].shape, "0123456789ab");
  EXPECT_EQ(records[1].text, std::optional<std::string>("scan Orders"));
  EXPECT_EQ(records[1].requests, 2u);
  EXPECT_EQ(records[1].rows_returned, 4u);
  EXPECT_EQ(records[1].rows_read, 6u);
  EXPECT_EQ(records[1].database.counts[1], 1u);
  EXPECT_EQ(records[1].database.counts[0], 1u);
  EXPECT_EQ(records[2].id, "_other");
  EXPECT_EQ(records[2].shape, "_other");
  EXPECT_EQ(records[2].set, "_other");
  EXPECT_EQ(records[2].text, std::nullopt);
  EXPECT_EQ(records[2].requests, 2u);
}

TEST(ShapeTable, ProbesPastTakenSlotsAndKeepsAKeyOfZeroApart) {
  struct Case {
    std::uint64_t max;
    std::vector<std::uint64_t> keys;
    std::vector<std::string> ids;  // in slot order
  };
  const std::vector<Case> cases = {
      // Two slots and a cap of one: the second key finds the cap reached and goes to the overflow.
      {1, {1, 3}, {"0000000000000001"}},
      // Keys that start at a taken slot take the next free one ...
      {3, {9, 1, 17}, {"0000000000000009", "0000000000000001", "0000000000000011"}},
      // ... wrapping around past the last slot.
      {3, {15, 7}, {"0000000000000007", "000000000000000f"}},
      // A key of 0 counts as 1, since 0 marks a free slot.
      {2, {0, 1}, {"0000000000000001"}},
  };
  for (const Case& c : cases) {
    ShapeTable table(c.max);
    for (const std::uint64_t key : c.keys) table.record({.fingerprint = key, .set = "S"});
    std::vector<std::string> ids;
    for (const auto& record : table.collect()) {
      if (record.id != "_other") ids.push_back(record.id);
    }
    EXPECT_EQ(ids, c.ids) << c.max;
  }
}

TEST(ShapeTable, ConcurrentReadsAreAllCountedAndTheCapHolds) {
  ShapeTable table(8);
  constexpr int threads = 8;
  constexpr int reads = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&table, t] {
      for (int i = 0; i < reads; ++i) {
        table.record({.fingerprint = static_cast<std::uint64_t>((i * 7 + t) % 24 + 1), .set = "S", .text = "text",
                      .rows_returned = 1});
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(table.tracked(), 8u);
  std::uint64_t requests = 0;
  std::uint64_t rows = 0;
  for (const auto& record : table.collect()) {
    requests += record.requests;
    rows += record.rows_returned;
    if (record.id != "_other") {
      EXPECT_EQ(record.text, std::optional<std::string>("text"));
    }
  }
  EXPECT_EQ(requests, static_cast<std::uint64_t>(threads * reads));
  EXPECT_EQ(rows, static_cast<std::uint64_t>(threads * reads));
}

TEST(ShapeTable, OnlyAReadThatCouldClaimASlotNeedsTheShapesText) {
  ShapeTable table(1);
  EXPECT_TRUE(table.needs_text(5));
  table.record({.fingerprint = 5, .set = "S"});
  EXPECT_FALSE(table.needs_text(5));  // tracked already
  EXPECT_FALSE(table.needs_text(6));  // the cap is reached: it would go to the overflow
  ShapeTable zero(2);
  zero.record({.fingerprint = 0, .set = "S"});
  EXPECT_FALSE(zero.needs_text(1));  // 0 and 1 are one key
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
