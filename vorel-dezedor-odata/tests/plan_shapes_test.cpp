#include <numeric>

#include <gtest/gtest.h>

#include <vorel/observe/shape_table.hpp>
#include <vorel/odata/engine_entry.hpp>

#include "memory_engine.hpp"

namespace vorel::odata {
namespace {

TEST(PlanShapes, EveryAnsweredReadIsCountedUnderItsShape) {
  struct Case {
    std::vector<std::string> targets;  // reads of one shape
    std::string set;
    std::uint64_t requests;
    std::uint64_t rows_returned;
  };
  // Reads that differ only in their key values share a shape; the 404 of a missing key ran too.
  const std::vector<Case> cases = {
      {{"/Orders(1)", "/Orders(2)", "/Orders(9)"}, "Orders", 3, 2},
      {{"/Orders", "/Orders"}, "Orders", 2, 6},
      {{"/Orders(1)/Lines"}, "Lines", 1, 2},
      {{"/Orders/$count"}, "Orders", 1, 3},  // the rows the read gave up to be counted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targets.front());
    auto table = std::make_shared<observe::ShapeTable>(100);
    const auto engine = testing::memory_engine({}, table);
    for (const std::string& target : c.targets) (void)handle(*engine, EngineRequest{.target = target});
    // A refused read plans nothing and counts nowhere.
    EXPECT_EQ(handle(*engine, EngineRequest{.target = "/Nowhere"}).status, 404);
    const auto records = table->collect();
    ASSERT_EQ(records.size(), 1U);
    const observe::ShapeRecord& record = records.front();
    EXPECT_EQ(record.set, c.set);
    EXPECT_EQ(record.requests, c.requests);
    EXPECT_EQ(record.rows_returned, c.rows_returned);
    ASSERT_TRUE(record.text.has_value());
    EXPECT_FALSE(record.text->empty());  // the plan's canonical text, literals left as holes
    const auto timed = std::accumulate(record.engine.counts.begin(), record.engine.counts.end(), std::uint64_t{0});
    EXPECT_EQ(timed, c.requests);
  }
}

TEST(PlanShapes, AnEngineWithoutATableCountsNothing) {
  const auto engine = testing::memory_engine();
  EXPECT_EQ(handle(*engine, EngineRequest{.target = "/Orders(1)"}).status, 200);
  EXPECT_EQ(engine->settings().plan_shapes, nullptr);
}

}  // namespace
}  // namespace vorel::odata
