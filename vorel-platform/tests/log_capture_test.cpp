#include <vorel/platform/log_capture.hpp>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

// Targets here stay outside the default console filter, which another test may install.
TEST(LogCapture, RecordsEventsThatPassItsFilter) {
  LogCapture capture("capture_test=info");
  log_event("capture_test::drain", LogLevel::info, "drain summary",
            {{"in_flight_at_start", std::int64_t{5}}, {"graceful", true}});
  log_event("capture_test::drain", LogLevel::debug, "too verbose");
  log_event("elsewhere", LogLevel::info, "other target");

  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "capture_test::drain");
  EXPECT_EQ(events[0].level, LogLevel::info);
  EXPECT_EQ(events[0].message, "drain summary");
  const LogValue* in_flight = events[0].field("in_flight_at_start");
  ASSERT_NE(in_flight, nullptr);
  EXPECT_EQ(*in_flight, LogValue(std::int64_t{5}));
  EXPECT_EQ(events[0].field("missing"), nullptr);
  EXPECT_EQ(capture.events_with_message("drain summary").size(), 1u);
  EXPECT_TRUE(capture.events_with_message("too verbose").empty());
}

TEST(LogCapture, MakesEventsEnabledOnlyWhileAlive) {
  EXPECT_FALSE(log_enabled("capture_test", LogLevel::debug));
  {
    LogCapture capture("capture_test=debug");
    EXPECT_TRUE(log_enabled("capture_test", LogLevel::debug));
    EXPECT_FALSE(log_enabled("capture_test", LogLevel::trace));
    EXPECT_FALSE(log_enabled("elsewhere", LogLevel::debug));
  }
  EXPECT_FALSE(log_enabled("capture_test", LogLevel::debug));
}

TEST(LogCapture, EachCaptureKeepsItsOwnFilter) {
  LogCapture wide("capture_test=trace");
  std::vector<CapturedEvent> narrow_events;
  {
    LogCapture narrow("capture_test::b=info");
    log_event("capture_test::a", LogLevel::info, "a");
    log_event("capture_test::b", LogLevel::info, "b");
    narrow_events = narrow.events();
  }
  log_event("capture_test::b", LogLevel::info, "after narrow ended");
  ASSERT_EQ(narrow_events.size(), 1u);
  EXPECT_EQ(narrow_events[0].message, "b");
  EXPECT_EQ(wide.events().size(), 3u);
}

TEST(LogCapture, RecordsEveryEventFromManyThreads) {
  LogCapture capture("capture_test=info");
  constexpr int num_threads = 4;
  constexpr int per_thread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < num_threads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) {
        log_event("capture_test", LogLevel::info, "tick",
                  {{"thread", std::int64_t{t}}, {"i", std::int64_t{i}}});
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const auto events = capture.events();
  ASSERT_EQ(events.size(), std::size_t{num_threads * per_thread});
  // Each thread's events arrive whole and in the order that thread logged them.
  std::vector<std::int64_t> next(num_threads, 0);
  for (const auto& event : events) {
    ASSERT_EQ(event.fields.size(), 2u);
    const auto thread = std::get<std::int64_t>(*event.field("thread"));
    EXPECT_EQ(std::get<std::int64_t>(*event.field("i")), next[thread]++);
  }
}

}  // namespace
}  // namespace vorel::platform
