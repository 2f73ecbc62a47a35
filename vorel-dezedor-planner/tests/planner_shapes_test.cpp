// Many plan shapes over backends with some capability taken away: planning either refuses with
// an error or places every node exactly once in a graph that passes its check.
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "planner_fixture.hpp"

namespace vorel::planner {
namespace {

using namespace testing;

const std::function<void(BackendCapabilities&)> takeaways[] = {
    {},
    [](BackendCapabilities& c) { c.filter->like = false; },
    [](BackendCapabilities& c) { c.sort.reset(); },
    [](BackendCapabilities& c) { c.paging.reset(); },
    [](BackendCapabilities& c) { c.count_exact = false; },
    [](BackendCapabilities& c) { c.relationships->expand = false; },
    [](BackendCapabilities& c) { c.semijoin_keys = false; },
    [](BackendCapabilities& c) { c.union_ = false; },
    [](BackendCapabilities& c) { c.relationships->joins.reset(); },
    [](BackendCapabilities& c) { c.window = false; },
    [](BackendCapabilities& c) { c.filter->comparison = false; },
    [](BackendCapabilities& c) { c.filter.reset(); },
    [](BackendCapabilities& c) { c.computed_fields = false; },
};

class ShapeMaker {
 public:
  ShapeMaker(PlanBuilder& builder, std::mt19937& random) : b_(builder), random_(random) {}

  /// Returns a node whose rows are Orders rows (Id, Name, Total).
  PlanId orders(int depth) {
    const int choice = depth <= 0 ? 0 : pick(10);
    switch (choice) {
      case 0: return b_.scan(fmt::format("Orders@{}", backend()));
      case 1: return b_.filter(orders(depth - 1), pick(2) == 0 ? "(gt $Total 1)" : "(and (gt $Id 2) (like {codepoint} $Name 'a%'))");
      case 2: return b_.sort(orders(depth - 1), "$Id");
      case 3: return b_.page(orders(depth - 1), pick(3), 5);
      case 4: return b_.count(orders(depth - 1), pick(2) == 0 ? CountMode::exact : CountMode::none);
      case 5: return b_.project(orders(depth - 1), {{"Id", "$Id"}, {"Name", "$Name"}, {"Total", "(add $Total 1)"}});
      case 6: {
        const std::string target = fmt::format("Details@{}", backend());
        const PlanId details = details_side(depth - 1, target);
        return b_.project(b_.expand(orders(depth - 1), details, target, {{"Id", "OrderId"}}),
                          {{"Id", "$Id"}, {"Name", "$Name"}, {"Total", "$Total"}});
      }
      case 7: return b_.add(UnionNode{{orders(depth - 1), orders(depth - 1)}});
      case 8: {
        const PlanId left = orders(depth - 1);
        const PlanId right = orders(depth - 1);
        const PlanId join = b_.add(JoinNode{SharedText("a"), SharedText("b"), left, right, b_.e("(eq $a/Id $b/Id)"), JoinKind::inner});
        return b_.project(join, {{"Id", "$a/Id"}, {"Name", "$b/Name"}, {"Total", "$a/Total"}});
      }
      default: {
        const PlanId sub = b_.filter(b_.scan(fmt::format("Details@{}", backend())), "(gt $Qty 1)");
        return b_.filter(orders(depth - 1), fmt::format("(exists plan#{} (on Id OrderId))", index(sub)));
      }
    }
  }

 private:
  PlanId details_side(int depth, const std::string& target) {
    const PlanId scan = b_.scan(target);
    switch (depth <= 0 ? 0 : pick(4)) {
      case 0: return scan;
      case 1: return b_.page(b_.sort(scan, "$Line"), pick(2), 3);
      case 2: {
        ir::Measure count;
        count.name = SharedText("Count");
        return b_.add(AggregateNode{{}, {count}, scan});
      }
      default: return b_.filter(scan, "(gt $Qty 1)");
    }
  }
  std::string_view backend() {
    static constexpr std::string_view names[] = {"main", "main", "other", "residual"};
    return names[pick(4)];
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  PlanBuilder& b_;
  std::mt19937& random_;
};

TEST(PlannerShapes, PlaceEveryNodeOnceOrRefuse) {
  std::mt19937 random(20261218);
  int planned_count = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    PlanBuilder builder;
    ShapeMaker maker(builder, random);
    const PlanId root = maker.orders(1 + round % 4);
    TestResolver resolver;
    for (const char* name : {"main", "other"}) {
      BackendCapabilities caps = database(round % 3 == 0 ? std::optional<std::uint32_t>(30000) : std::nullopt);
      const auto& takeaway = takeaways[std::uniform_int_distribution<std::size_t>(0, std::size(takeaways) - 1)(random)];
      if (takeaway) takeaway(caps);
      resolver.backends[name] = shared(std::move(caps));
    }
    resolver.backends["residual"] = shared(residual_capabilities());
    const PlanColumns types = row_types(builder.plan, root);
    if (::testing::Test::HasFailure()) return;
    Planner planner{resolver, nullptr, {}, 8192, 1, false};
    auto planned = planner.plan(builder.plan, root, types);
    if (!planned) {
      EXPECT_FALSE(planned.error().message.empty());
      if (std::getenv("DUMP")) std::printf("refused: %s\n", planned.error().message.c_str());
      continue;
    }
    ++planned_count;
    std::multiset<std::uint32_t> placed;
    for (const PlacementRecord& record : planned->placement_records) placed.insert(record.node);
    std::multiset<std::uint32_t> expected;
    for (const PlanId id : builder.plan.subtree_ids(root)) expected.insert(index(id));
    EXPECT_EQ(placed, expected);
    ir::FragmentGraph graph{std::move(planned->fragments), planned->root_fragment};
    EXPECT_TRUE(graph.check().has_value());
  }
  // Most shapes plan; refusals are the exception.
  EXPECT_GT(planned_count, 200);
  if (std::getenv("DUMP")) std::printf("%d of 400 planned\n", planned_count);
}

}  // namespace
}  // namespace vorel::planner
