#include <numeric>

#include <gtest/gtest.h>

#include <vorel/observe/shape_table.hpp>
#include <vorel/odata/engine_entry.hpp>

#include "memory_engine.hpp"

namespace vorel::odata {
namespace {

const observe::ShapeRecord* find_text(const std::vector<observe::ShapeRecord>& records, std::string_view text) {
  for (const auto& record : records) {
    if (record.text == std::optional<std::string>(std::string(text))) return &record;
  }
  return nullptr;
}

TEST(PlanShapes, EveryAnsweredReadIsCountedUnderItsShape) {
  auto table = std::make_shared<observe::ShapeTable>(100);
  const auto engine = testing::memory_engine({}, table);
  struct Case {
    std::string target;
    std::uint16_t status;
  };
  // Reads of one shape with other key values count together; a refused read counts nowhere.
  const std::vector<Case> cases = {{"/Orders(1)", 200}, {"/Orders(2)", 200}, {"/Orders(9)", 404},
                                   {"/Orders", 200},    {"/Orders(1)/Lines", 200}, {"/Nowhere", 404},
                                   {"/Orders/$count", 200}};
  for (const Case& c : cases) {
    const EngineResponse response = handle(*engine, EngineRequest{.target = c.target});
    ASSERT_EQ(response.status, c.status) << c.target << " " << response.body;
  }
  const auto records = table->collect();
  std::uint64_t requests = 0;
  for (const auto& record : records) {
    requests += record.requests;
    EXPECT_EQ(record.set, record.text->starts_with("/Orders(1)/Lines") ? "Lines" : "Orders") << *record.text;
    const std::uint64_t timed = std::accumulate(record.engine.counts.begin(), record.engine.counts.end(), std::uint64_t{0});
    EXPECT_EQ(timed, record.requests) << *record.text;
  }
  EXPECT_EQ(requests, 6U);  // every read that ran, the 404 of a missing key included
  const auto* keyed = find_text(records, "/Orders(1)");
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(keyed->requests, 3U);
  EXPECT_EQ(keyed->rows_returned, 2U);  // one row each for keys 1 and 2, none for 9
  const auto* all = find_text(records, "/Orders");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->requests, 1U);
  EXPECT_EQ(all->rows_returned, 3U);
  const auto* lines = find_text(records, "/Orders(1)/Lines");
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->rows_returned, 2U);
  EXPECT_NE(find_text(records, "/Orders/$count"), nullptr);
}

TEST(PlanShapes, AnEngineWithoutATableCountsNothing) {
  const auto engine = testing::memory_engine();
  EXPECT_EQ(handle(*engine, EngineRequest{.target = "/Orders(1)"}).status, 200);
  EXPECT_EQ(engine->settings().plan_shapes, nullptr);
}

}  // namespace
}  // namespace vorel::odata
