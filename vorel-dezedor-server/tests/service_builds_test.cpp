#include "lib/service_builds.hpp"

#include <gtest/gtest.h>

#include <vorel/platform/json.hpp>
#include <vorel/platform/log_capture.hpp>

#include "http/service_engine.hpp"
#include "service_build_fixture.hpp"

namespace vorel::server {
namespace {

class ServiceBuilds : public testing::ServiceBuildFixture {
 protected:
  void SetUp() override {
    definition("good/orders.ds.yaml", testing::orders_definition);
    definition("broken/feed.ds.yaml", "id: Feed\nserverType: virtual\nfields:\n  - {name: id, type: int, primaryKey: true}\n");
    config_ = config(
        "  good:\n    root: /good\n    datasources: [good]\n"
        "  broken:\n    root: /broken\n    datasources: [broken]\n");
    for (const auto& entry : config_.services) {
      app_.services.push_back(ServiceEntry{.name = entry.first,
                                           .root = entry.second.root,
                                           .built = std::make_shared<service_build::BuiltServiceSlot>()});
    }
  }

  ServiceEntry& service(std::string_view name) {
    for (ServiceEntry& entry : app_.services) {
      if (entry.name == name) return entry;
    }
    throw std::logic_error("no such service in the fixture");
  }

  Config config_;
  App app_;
};

TEST_F(ServiceBuilds, ARefusedServiceIsReportedAloneAndTheOtherIsPublished) {
  platform::LogCapture capture;
  build_configured_services(config_, listen_address(), {}, app_);

  const auto good = service("good").loaded();
  ASSERT_NE(good, nullptr);
  ASSERT_TRUE(good->summary.has_value());
  EXPECT_EQ(good->summary->entity_sets, std::vector<std::string>{"Orders"});
  EXPECT_TRUE(good->engine->has_entity_set("Orders"));
  EXPECT_EQ(service("broken").loaded(), nullptr);

  std::vector<std::string> errors;
  for (const auto& event : capture.events()) {
    if (event.level == platform::LogLevel::error) errors.push_back(event.message);
  }
  EXPECT_EQ(errors, std::vector<std::string>{
                        "services.broken: DataSource `Feed`: virtual sources (`serverType: virtual`) are not served "
                        "by this build"});
}

TEST_F(ServiceBuilds, ARefusedRebuildLeavesTheRunningServiceAndASuccessfulOneReplacesIt) {
  build_configured_services(config_, listen_address(), {}, app_);
  ServiceEntry& good = service("good");
  const auto running = good.loaded();
  ASSERT_NE(running, nullptr);

  Config refusing = config_;
  refusing.scripts.ceilings = *platform::parse_json(R"({"speed": 3})");
  auto refused = rebuild_service(refusing, app_, good);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("services.good: ")) << refused.error();
  EXPECT_EQ(good.loaded(), running);

  ASSERT_TRUE(rebuild_service(config_, app_, good).has_value());
  const auto rebuilt = good.loaded();
  EXPECT_NE(rebuilt, running);
  EXPECT_TRUE(rebuilt->engine->has_entity_set("Orders"));
  EXPECT_EQ(running.use_count(), 1) << "a request that copied the old service keeps it to its end, alone";

  auto never_prepared = rebuild_service(config_, app_, service("broken"));
  ASSERT_FALSE(never_prepared.has_value());
  EXPECT_EQ(service("broken").loaded(), nullptr);
}

TEST_F(ServiceBuilds, LearnedCollationsRebuildTheServiceOnlyWhenTheyChangeWhatItKnows) {
  build_configured_services(config_, listen_address(), {}, app_);
  ServiceEntry& good = service("good");
  const auto first = good.loaded();
  const std::vector<service_build::LearnedCollation> learned = {{"Orders", "title", "C"}};

  ASSERT_TRUE(rebuild_after_learned_collations(config_, app_, good, learned).has_value());
  const auto second = good.loaded();
  EXPECT_NE(second, first);
  ASSERT_TRUE(rebuild_after_learned_collations(config_, app_, good, learned).has_value());
  EXPECT_EQ(good.loaded(), second) << "nothing new was learned, so nothing is built";
}

}  // namespace
}  // namespace vorel::server
