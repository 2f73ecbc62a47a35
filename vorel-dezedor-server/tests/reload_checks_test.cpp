#include "app/reload_checks.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "app/app.hpp"

namespace vorel::server {
namespace {

// An application whose services are named, each built from its definitions or held by the
// stand-in that answers for a service that could not be built.
std::shared_ptr<App> app_of(std::initializer_list<std::pair<std::string, bool>> services) {
  auto app = std::make_shared<App>();
  for (const auto& [name, built] : services) {
    ServiceEntry entry{.name = name, .built = std::make_shared<BuiltServiceSlot>()};
    BuiltService published{.name = name};
    if (built) published.summary = ServiceSummary{};
    publish_built_service(*entry.built, std::move(published));
    app->services.push_back(std::move(entry));
  }
  return app;
}

TEST(LostServingService, ARebuildMayNotDropAServiceThatServesNow) {
  struct Case {
    std::string label;
    std::shared_ptr<App> running;
    std::shared_ptr<App> next;
    std::string refusal;  // empty when the new application may take over
  };
  const std::string lost = "services.shop: the reloaded configuration does not build this service, which is serving now";
  const Case cases[] = {
      {"built again", app_of({{"shop", true}}), app_of({{"shop", true}}), ""},
      {"no longer built", app_of({{"shop", true}}), app_of({{"shop", false}}), lost},
      {"one of two no longer built", app_of({{"feeds", true}, {"shop", true}}), app_of({{"feeds", true}, {"shop", false}}),
       lost},
      {"removed from the configuration", app_of({{"shop", true}}), app_of({{"other", true}}), ""},
      {"was not serving either", app_of({{"shop", false}}), app_of({{"shop", false}}), ""},
      {"now built", app_of({{"shop", false}}), app_of({{"shop", true}}), ""},
      {"a new service that fails", app_of({{"shop", true}}), app_of({{"shop", true}, {"more", false}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lost_serving_service(*c.running, *c.next).value_or(""), c.refusal);
  }
}

TEST(ListenChangeNote, OnlyAChangedAddressNeedsARestart) {
  EXPECT_EQ(listen_change_note("127.0.0.1:8080", "127.0.0.1:8080"), std::nullopt);
  EXPECT_EQ(listen_change_note("127.0.0.1:8080", "0.0.0.0:9090"),
            "reload: `listen` changed from 127.0.0.1:8080 to 0.0.0.0:9090; the server keeps listening on "
            "127.0.0.1:8080 until it is restarted");
}

}  // namespace
}  // namespace vorel::server
