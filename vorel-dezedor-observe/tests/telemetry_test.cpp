#include <vorel/observe/telemetry.hpp>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace vorel::observe {
namespace {

TEST(Telemetry, SharesTheInstalledPipelineAndRefusesAnotherConfiguration) {
  TelemetryConfig config;
  config.log_filter = "info";
  auto first = install_telemetry(config);
  ASSERT_TRUE(first);
  auto same = install_telemetry(config);
  ASSERT_TRUE(same);
  EXPECT_EQ(first->pipeline, same->pipeline);
  config.service_name = "other";
  const auto other = install_telemetry(config);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, ErrorCode::already_installed);
}

TEST(Telemetry, FlushWaitsForTheFlushButNotLongerThanItsBound) {
  auto guard = install_telemetry(TelemetryConfig{.log_filter = "bounded"});
  ASSERT_TRUE(guard);
  auto release = std::make_shared<std::atomic<bool>>(false);
  guard->pipeline->set_flush([release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  const auto start = std::chrono::steady_clock::now();
  telemetry_flush(*guard, std::chrono::milliseconds(200));
  const auto waited = std::chrono::steady_clock::now() - start;
  release->store(true);
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_FALSE(guard->pipeline);
  EXPECT_FALSE(installed_telemetry());  // the last holder let go
  telemetry_flush(*guard);  // a second call does nothing
}

TEST(Telemetry, FlushRunsTheExportersFlush) {
  auto guard = install_telemetry(TelemetryConfig{.log_filter = "runs"});
  ASSERT_TRUE(guard);
  auto flushed = std::make_shared<std::atomic<int>>(0);
  guard->pipeline->set_flush([flushed] { ++*flushed; });
  telemetry_flush(*guard);
  EXPECT_EQ(flushed->load(), 1);
}

}  // namespace
}  // namespace vorel::observe
