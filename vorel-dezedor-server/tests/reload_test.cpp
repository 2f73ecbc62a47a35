#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <vorel/observe/server_metrics.hpp>
#include <vorel/platform/async/io_pool.hpp>
#include <vorel/platform/log_capture.hpp>
#include <vorel/platform/testing/gate.hpp>

#include "app/background.hpp"
#include "app/carry_over.hpp"

namespace vorel::server {
namespace {

using platform::testing::eventually;
using platform::testing::Gate;

// A reload task running on its own loop, with a rebuild the test controls.
class ReloadFixture : public ::testing::Test {
 protected:
  void start(RebuildOperation rebuild) {
    running = std::make_shared<App>();
    running->telemetry.server_metrics = observe::register_server_metrics(meter, {});
    running->services.push_back(ServiceEntry{.name = "old", .built = std::make_shared<BuiltServiceSlot>()});
    holder = std::make_shared<AppHolder>(running);
    jobs = JobsRunnerHandle{std::make_shared<platform::WatchChannel<JobList>>(running->background.jobs),
                            platform::CancelScope::create(), std::make_shared<platform::Notify>()};
    input = ReloadInput{std::make_shared<ReloadTrigger>(), std::make_shared<const RebuildOperation>(std::move(rebuild))};
    ASSERT_TRUE(loops.start("reload-test"));
    boost::asio::co_spawn(loops.main(), reload_service(input, shutdown_flag, holder, jobs), boost::asio::detached);
  }

  // Every application of the test records on the test's meter, as rebuilt ones do on the process meter.
  std::shared_ptr<App> app_named(const std::string& name) {
    auto app = std::make_shared<App>();
    app->telemetry.server_metrics = observe::register_server_metrics(meter, {});
    app->services.push_back(ServiceEntry{.name = name, .built = std::make_shared<BuiltServiceSlot>()});
    app->databases.push_back({.name = "main", .kind = "memory", .reached = true});
    return app;
  }

  // The value of the reload counter's series with `outcome`.
  double reloads(std::string_view outcome) const {
    for (const auto& instrument : meter.collect()) {
      if (instrument.info.name != "vorel_dezedor.config.reloads") continue;
      for (const auto& point : instrument.series) {
        if (point.attributes == observe::Attributes{{"outcome", std::string(outcome)}}) return point.value;
      }
    }
    ADD_FAILURE() << "no reload series with outcome " << outcome;
    return -1;
  }

  // The observed values of the last-success gauge; none until a reload succeeded.
  std::vector<double> last_reload_success() const {
    std::vector<double> values;
    for (const auto& instrument : meter.collect()) {
      if (instrument.info.name != "vorel_dezedor.config.last_reload_success") continue;
      for (const auto& point : instrument.series) values.push_back(point.value);
    }
    return values;
  }

  observe::Meter meter{"vorel-dezedor"};
  platform::LogCapture log;
  platform::IoContextPool loops{1};
  std::shared_ptr<App> running;
  std::shared_ptr<AppHolder> holder;
  std::shared_ptr<ShutdownFlag> shutdown_flag = std::make_shared<ShutdownFlag>(false);
  JobsRunnerHandle jobs;
  ReloadInput input;
};

TEST_F(ReloadFixture, SwapsInTheRebuiltApplicationAndRetiresTheOldOne) {
  start([this](const std::shared_ptr<App>&) -> std::expected<std::shared_ptr<App>, std::string> { return app_named("new"); });
  std::weak_ptr<App> old = running;
  running.reset();
  input.trigger->notify_one();
  ASSERT_TRUE(eventually([&] { return holder->read()->services.front().name == "new"; }));
  EXPECT_TRUE(eventually([&] { return old.expired(); })) << "the replaced application is released once unused";
  const auto served = log.events_with_message("reload: the new service is serving; requests in flight finish on the old one");
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(std::get<platform::DebugText>(*served.front().field("databases")).text, R"([("main", "memory", true)])");
  EXPECT_EQ(reloads("ok"), 1);
  EXPECT_EQ(reloads("failed"), 0);
  const auto last_success = last_reload_success();
  ASSERT_EQ(last_success.size(), 1u) << "only the serving application reports the time";
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  EXPECT_NEAR(last_success.front(), static_cast<double>(now.count()), 60);
}

TEST_F(ReloadFixture, AFailedRebuildLeavesTheRunningApplication) {
  start([](const std::shared_ptr<App>&) -> std::expected<std::shared_ptr<App>, std::string> {
    return std::unexpected("config.yaml: services: name at least one service");
  });
  input.trigger->notify_one();
  ASSERT_TRUE(eventually([&] { return !log.events_with_message("reload failed: the running service is unchanged").empty(); }));
  const auto failed = log.events_with_message("reload failed: the running service is unchanged");
  EXPECT_EQ(std::get<std::string>(*failed.front().field("error")), "config.yaml: services: name at least one service");
  EXPECT_EQ(holder->read(), running);
  EXPECT_EQ(reloads("failed"), 1);
  EXPECT_EQ(reloads("ok"), 0);
  EXPECT_TRUE(last_reload_success().empty()) << "a failed reload stores no success time";
}

TEST_F(ReloadFixture, AFailureAfterASuccessCountsBothOutcomesAndKeepsTheSuccessTime) {
  auto attempts = std::make_shared<int>(0);
  start([this, attempts](const std::shared_ptr<App>&) -> std::expected<std::shared_ptr<App>, std::string> {
    if (++*attempts == 1) return app_named("new");
    return std::unexpected("config.yaml: services: name at least one service");
  });
  running.reset();
  input.trigger->notify_one();
  ASSERT_TRUE(eventually([&] { return reloads("ok") == 1 && last_reload_success().size() == 1; }));
  const double succeeded_at = last_reload_success().front();
  input.trigger->notify_one();
  ASSERT_TRUE(eventually([&] { return reloads("failed") == 1; }));
  EXPECT_EQ(reloads("ok"), 1);
  EXPECT_EQ(holder->read()->services.front().name, "new");
  EXPECT_EQ(last_reload_success(), std::vector<double>{succeeded_at});
}

TEST_F(ReloadFixture, ARebuildThatThrowsIsReportedAsAFailedTask) {
  start([](const std::shared_ptr<App>&) -> std::expected<std::shared_ptr<App>, std::string> {
    throw std::runtime_error("model exploded");
  });
  input.trigger->notify_one();
  ASSERT_TRUE(eventually([&] { return !log.events_with_message("reload failed: the running service is unchanged").empty(); }));
  const auto failed = log.events_with_message("reload failed: the running service is unchanged");
  const std::string error = std::get<std::string>(*failed.front().field("error"));
  EXPECT_TRUE(error.starts_with("the reload task failed: ")) << error;
  EXPECT_NE(error.find("model exploded"), std::string::npos) << error;
  EXPECT_EQ(holder->read(), running);
}

TEST_F(ReloadFixture, AShutdownDuringTheBuildRetiresTheNewApplicationUnserved) {
  auto building = std::make_shared<Gate>();
  auto finish = std::make_shared<Gate>();
  std::weak_ptr<App> built;
  start([&, building, finish](const std::shared_ptr<App>&) -> std::expected<std::shared_ptr<App>, std::string> {
    auto next = app_named("new");
    built = next;
    building->open();
    finish->wait();
    return next;
  });
  input.trigger->notify_one();
  ASSERT_TRUE(building->wait());
  shutdown_flag->store(true);
  finish->open();
  EXPECT_TRUE(eventually([&] { return built.expired(); }));
  EXPECT_EQ(holder->read(), running);
  EXPECT_TRUE(log.events_with_message("reload: the new service is serving; requests in flight finish on the old one").empty());
  EXPECT_EQ(reloads("ok") + reloads("failed"), 0);
}

TEST(CarryOver, ARebuiltApplicationCountsOnTheRunningApplicationsRequestCounters) {
  App running;
  running.http.route_flags = compute_route_flags({.health_listener_opened = true});
  running.telemetry.request_metrics->in_flight = 2;
  running.telemetry.request_metrics->completed = 7;
  App next;
  // The rebuild opens no health listener of its own, and its configuration changed metrics and
  // the description's sign-in.
  next.http.route_flags = compute_route_flags({.health_listener_opened = false, .metrics_on_service_port = true,
                                          .anonymous = false});
  carry_over_process_state(running, next);
  // A request that began on the old application ends after the swap; one begins on the new one.
  running.telemetry.request_metrics->in_flight.fetch_sub(1);
  running.telemetry.request_metrics->completed.fetch_add(1);
  next.telemetry.request_metrics->in_flight.fetch_add(1);
  EXPECT_EQ(next.telemetry.request_metrics->in_flight.load(), 2);
  EXPECT_EQ(next.telemetry.request_metrics->completed.load(), 8u);
  EXPECT_EQ(running.telemetry.request_metrics->in_flight.load(), 2) << "the drain reads the same counts whichever it holds";
  EXPECT_FALSE(next.http.route_flags.health_on_service_port) << "the health listener stays with the process";
  EXPECT_FALSE(next.http.route_flags.no_separate_health_listener);
  EXPECT_TRUE(next.http.route_flags.metrics_on_service_port);
  EXPECT_TRUE(next.http.route_flags.metadata_not_public);
}

}  // namespace
}  // namespace vorel::server
