#include <vorel/odata/path_facts.hpp>

#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <vorel/odata/resource_path.hpp>

#include "test_catalog.hpp"

namespace vorel::odata {
namespace {

std::string describe(const PathFacts& facts) {
  std::vector<std::string_view> navigations;
  for (const auto& navigation : facts.navigations) navigations.push_back(navigation.view());
  return fmt::format("sets=[{}] navigations=[{}] operation={} property={} collection={} keyed={}",
                     fmt::join(facts.sets, ","), fmt::join(navigations, ","),
                     facts.operation ? facts.operation->name : "-", facts.property.value_or("-"), facts.collection,
                     facts.keyed);
}

TEST(ResolvePath, CollectsTheFactsAPathTouches) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Orders", "sets=[Orders] navigations=[] operation=- property=- collection=true keyed=false"},
      {"Orders/$count", "sets=[Orders] navigations=[] operation=- property=- collection=true keyed=false"},
      {"Orders/$ref", "sets=[Orders] navigations=[] operation=- property=- collection=false keyed=false"},
      {"Orders(5)/Lines(OrderId=5,LineNo=2)/Product/Name",
       "sets=[Orders,Lines,Products] navigations=[Lines,Product] operation=- property=Name collection=false keyed=true"},
      {"Orders(5)/VorelData.DeletePreview()",
       "sets=[Orders] navigations=[] operation=DeletePreview property=- collection=false keyed=true"},
      {"Orders/VorelData.Validate", "sets=[Orders] navigations=[] operation=Validate property=- collection=false keyed=false"},
      {"Orders/5/Lines", "sets=[Orders,Lines] navigations=[Lines] operation=- property=- collection=false keyed=true"},
      {"Lines/5", "sets=[Lines] navigations=[] operation=- property=- collection=false keyed=false"},
      {"Orders(5)/Lines(1)/Nope/Product",
       "sets=[Orders,Lines] navigations=[Lines] operation=- property=- collection=false keyed=true"},
      {"Nope/Lines", "sets=[] navigations=[] operation=- property=- collection=false keyed=false"},
      {"%ZZ", "sets=[] navigations=[] operation=- property=- collection=false keyed=false"},
      {"Hidden", "sets=[] navigations=[] operation=- property=- collection=false keyed=false"},
  };
  for (const auto& [path, facts] : cases) {
    SCOPED_TRACE(std::string(path));
    auto segments = split_path_segments(path);
    ASSERT_TRUE(segments.has_value()) << segments.error().message;
    EXPECT_EQ(describe(resolve_path(*segments, testing::test_catalog())), facts);
  }
  EXPECT_EQ(describe(resolve_path({}, testing::test_catalog())),
            "sets=[] navigations=[] operation=- property=- collection=false keyed=false");
}

TEST(ResolvePath, FollowsSegmentsFromANamedSet) {
  const std::vector<std::string_view> segments{"Lines(2)", "Product"};
  EXPECT_EQ(describe(resolve_path(segments, testing::test_catalog(), "Orders")),
            "sets=[Orders,Lines,Products] navigations=[Lines,Product] operation=- property=- collection=false keyed=true");
  EXPECT_EQ(describe(resolve_path(segments, testing::test_catalog(), "Nope")),
            "sets=[] navigations=[] operation=- property=- collection=false keyed=false");
}

}  // namespace
}  // namespace vorel::odata
