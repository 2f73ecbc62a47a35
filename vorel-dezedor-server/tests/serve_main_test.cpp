#include "app/serve_main.hpp"

#include <gtest/gtest.h>

namespace vorel::server {
namespace {

using namespace std::chrono_literals;

TEST(ServeMain, IdleTimeoutIsTheLongestDeadlinePlusThirtySeconds) {
  struct Case {
    std::vector<std::chrono::milliseconds> deadlines;
    std::chrono::milliseconds expected;
  };
  const Case cases[] = {{{120s}, 150s}, {{10s, 45s}, 75s}, {{}, 30s}, {{1500ms}, 31500ms}};
  for (const auto& [deadlines, expected] : cases) {
    App app;
    for (auto deadline : deadlines) app.services.push_back(ServiceEntry{.request_deadline = deadline});
    EXPECT_EQ(service_connection_idle_timeout(app), expected);
  }
}

TEST(ServeMain, DrainSummaryCountsOnlyWhatWasInFlight) {
  struct Case {
    std::uint64_t in_flight, completed_at_start, completed_now;
    DrainSummary expected;
  };
  const Case cases[] = {
      {5, 100, 103, {5, 3, 2}},
      {0, 7, 7, {0, 0, 0}},
      {2, 10, 50, {2, 2, 0}},  // later requests also completed: capped
      {3, 10, 4, {3, 0, 3}},   // a counter that reads lower saturates at zero
  };
  for (const auto& [in_flight, completed_at_start, completed_now, expected] : cases) {
    const DrainSummary summary = summarize_drain(
        DrainStart{.in_flight_at_start = in_flight, .completed_at_start = completed_at_start}, completed_now);
    EXPECT_EQ(summary.in_flight_at_start, expected.in_flight_at_start);
    EXPECT_EQ(summary.completed, expected.completed);
    EXPECT_EQ(summary.cut, expected.cut);
  }
}

}  // namespace
}  // namespace vorel::server
