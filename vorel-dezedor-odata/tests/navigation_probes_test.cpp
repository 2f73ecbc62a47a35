#include <vorel/odata/navigation_probes.hpp>

#include <string>

#include <gtest/gtest.h>

#include "test_engine.hpp"

namespace vorel::odata {
namespace {

using testing::FakeReadExecution;
using testing::make_engine;

TEST(ProbeMetadataQueries, PreparesTheFixedSeriesPerNavigation) {
  auto execution = std::make_shared<FakeReadExecution>();
  execution->refuse_prepare = [](const std::string& url) { return url == "/Orders?$top=0&$expand=Lines/$count"; };
  const auto engine = make_engine({}, execution);
  const auto probes = probe_metadata_queries(engine);

  ASSERT_EQ(probes.size(), 3u);  // Orders: Lines, Customer; Lines: Product
  const auto& lines = probes[0];
  EXPECT_EQ(lines.navigation, "Lines");
  EXPECT_TRUE(lines.collection && lines.navigable && lines.expandable && lines.filterable && lines.sortable);
  EXPECT_TRUE(lines.top_supported && lines.skip_supported);
  EXPECT_FALSE(lines.countable);  // its /$count expansion is refused

  const auto& customer = probes[1];
  EXPECT_FALSE(customer.collection);
  EXPECT_TRUE(customer.navigable && customer.filterable && customer.expandable);
  EXPECT_FALSE(customer.sortable || customer.top_supported || customer.skip_supported || customer.countable);

  const std::vector<std::string> first_nine(execution->prepared.begin(), execution->prepared.begin() + 9);
  const std::vector<std::string> expected{
      "@Orders/Lines",
      "/Orders?$top=0&$expand=Lines($filter=OrderId%20eq%20OrderId)",
      "@Orders/Lines?$filter=OrderId%20eq%20OrderId",
      "/Orders?$top=0&$expand=Lines($orderby=OrderId)",
      "/Orders?$top=0&$expand=Lines",
      "/Orders?$top=0&$expand=Lines($top=1)",
      "/Orders?$top=0&$expand=Lines($skip=1)",
      "/Orders?$top=0&$expand=Lines($count=true)",
      "/Orders?$top=0&$expand=Lines/$count",
  };
  EXPECT_EQ(first_nine, expected);
  // A single-valued navigation costs three probes.
  EXPECT_EQ(execution->prepared.size(), 9u + 3u + 3u);
}

TEST(ProbeMetadataQueries, WithoutReadExecutionNothingIsOffered) {
  const auto engine = make_engine();
  for (const auto& probe : probe_metadata_queries(engine)) {
    EXPECT_FALSE(probe.navigable || probe.expandable || probe.filterable);
  }
}

}  // namespace
}  // namespace vorel::odata
