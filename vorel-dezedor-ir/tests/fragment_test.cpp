#include <vorel/ir/fragment.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

SourceRef source(std::string_view set) { return SourceRef{SharedText(set), SharedText("main")}; }

// A fragment whose plan reads the given Input slots (a union of them, or a scan when none);
// `bindings` lists (input, from) pairs.
Fragment fragment(std::vector<std::uint32_t> slots, std::vector<std::pair<std::uint32_t, std::uint32_t>> bindings,
                  std::string_view database = "main") {
  Fragment f;
  f.database = SharedText(database);
  std::vector<PlanId> inputs;
  for (const std::uint32_t slot : slots) inputs.push_back(*f.plan.add(InputNode{{}, slot}));
  if (inputs.empty()) {
    f.root = *f.plan.add(ScanNode{source("Orders")});
  } else {
    f.root = inputs.size() == 1 ? inputs[0] : *f.plan.add(UnionNode{inputs});
  }
  for (const auto& [input, from] : bindings) f.bindings.push_back(Binding::rows(input, from));
  return f;
}

FragmentGraph graph(std::vector<Fragment> fragments, std::uint32_t root = 0) {
  return FragmentGraph{std::move(fragments), root};
}

TEST(FragmentGraph, AcceptsSoundGraphs) {
  struct Case { std::string_view name; FragmentGraph graph; };
  Case cases[] = {
      {"one fragment", graph({fragment({}, {})})},
      {"a chain", graph({fragment({0}, {{0, 1}}), fragment({0}, {{0, 2}}), fragment({}, {})})},
      {"two bindings of one source", graph({fragment({0, 1}, {{0, 1}, {1, 1}}), fragment({}, {})})},
      {"root in the middle", graph({fragment({}, {}), fragment({4}, {{4, 0}})}, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = c.graph.check();
    EXPECT_TRUE(checked.has_value()) << checked.error().text();
  }
}

TEST(FragmentGraph, ReportsTheFirstFailureWithItsText) {
  struct Case { std::string_view name; FragmentGraph graph; std::string_view text; };
  Fragment foreign_root = fragment({}, {});
  foreign_root.root = PlanId{5};
  Case cases[] = {
      {"root out of range", graph({fragment({}, {})}, 1), "fragment#1 is not a fragment of this graph"},
      {"root not a node", graph({std::move(foreign_root)}), "fragment#0: plan#5 is not a node of its plan"},
      {"unbound slot", graph({fragment({0}, {})}), "fragment#0: input#0 has no binding"},
      {"extra binding", graph({fragment({}, {{3, 0}})}), "fragment#0: input#3 is bound but not used by the plan"},
      {"source out of range names the source", graph({fragment({}, {}), fragment({0}, {{0, 7}})}),
       "fragment#7 is not a fragment of this graph"},
      {"two fragments reading each other", graph({fragment({0}, {{0, 1}}), fragment({0}, {{0, 0}})}),
       "the fragment graph has a cycle through fragment#0"},
      {"reading itself", graph({fragment({}, {}), fragment({0}, {{0, 1}})}),
       "the fragment graph has a cycle through fragment#1"},
      // Fragment 0 is read only by the circle of 1 and 2, so it is never done either.
      {"a source of the circle", graph({fragment({}, {}), fragment({0, 1}, {{0, 0}, {1, 2}}), fragment({0}, {{0, 1}})}),
       "the fragment graph has a cycle through fragment#0"},
      {"circle behind a sound consumer",
       graph({fragment({0}, {{0, 2}}), fragment({0}, {{0, 2}}), fragment({0}, {{0, 1}})}),
       "the fragment graph has a cycle through fragment#1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = c.graph.check();
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().text(), c.text);
  }
}

TEST(FragmentGraph, WritesIdentifierTexts) {
  EXPECT_EQ(fragment_text(2), "fragment#2");
  EXPECT_EQ(input_slot_text(0), "input#0");
  EXPECT_EQ(expand_slot_text(11), "expand#11");
}

Fragment writing(std::string_view database, std::vector<PlanNode> writes) {
  Fragment f;
  f.database = SharedText(database);
  std::vector<PlanId> ops;
  for (PlanNode& node : writes) {
    if (auto* insert = node.get_if<InsertNode>()) insert->source = *f.plan.add(ValuesNode{});
    if (auto* upsert = node.get_if<UpsertNode>()) upsert->source = *f.plan.add(ValuesNode{});
    ops.push_back(*f.plan.add(std::move(node)));
  }
  f.root = ops.empty() ? *f.plan.add(ScanNode{source("R")}) : *f.plan.add(BatchNode{ops, {}, {}, OnError::stop});
  return f;
}

TEST(WriteTargetOf, FindsTheNextWriteOfTheDatabase) {
  std::vector<Fragment> list;
  list.push_back(writing("x", {}));
  list.push_back(writing("y", {InsertNode{source("OnY"), {}, {}, Returning::full}}));
  list.push_back(writing("X", {InsertNode{source("OtherCase"), {}, {}, Returning::full}}));
  list.push_back(writing("x", {UpdateNode{{}, source("First"), {}, {}, ByKeySelector{}, Returning::keys},
                               DeleteNode{{}, source("Second"), ByKeySelector{}}}));
  list.push_back(writing("x", {UpsertNode{source("Third"), {}, {}, Returning::nothing}}));

  std::span<const Fragment> remaining(list);
  const auto first = write_target_of(remaining, "x");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->set, "First");
  EXPECT_EQ(remaining.size(), 1u);
  const auto second = write_target_of(remaining, "x");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->set, "Third");
  EXPECT_FALSE(write_target_of(remaining, "x").has_value());

  std::span<const Fragment> all(list);
  EXPECT_FALSE(write_target_of(all, "z").has_value());
  EXPECT_TRUE(all.empty());
}

Fragment with_check(bool check) {
  Fragment f = fragment({}, {});
  if (check) {
    const PlanId checked = *f.plan.add(CheckNode{std::nullopt, {}, f.root});
    f.root = *f.plan.add(CountNode{checked, CountMode::exact});
  }
  return f;
}

TEST(RetrySettingsForChecks, TightensGroupsThatCheckRules) {
  const TimeSpan fifty_ms{0, 50'000'000}, ten_ms{0, 10'000'000};
  struct Case {
    std::string_view name;
    bool check;
    TransactionSettings given;
    TransactionSettings expected;
  };
  const Case cases[] = {
      {"no check", false, {fifty_ms, 1, 7, TransactionSettings::not_set}, {fifty_ms, 1, 7, TransactionSettings::not_set}},
      {"few attempts", true, {fifty_ms, 3, 7, TransactionSettings::not_set}, {ten_ms, 4, 0, 5}},
      {"enough attempts", true, {fifty_ms, 6, 7, 2}, {fifty_ms, 6, 7, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Fragment>> members(2);
    members[0].push_back(with_check(false));
    members[1].push_back(with_check(false));
    members[1].push_back(with_check(c.check));
    EXPECT_EQ(retry_settings_for_checks(c.given, members), c.expected);
  }
}

}  // namespace
}  // namespace vorel::ir
