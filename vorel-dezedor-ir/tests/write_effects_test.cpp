#include <vorel/ir/write_effects.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

std::vector<std::pair<std::string, std::string>> targets(const WriteEffects& effects) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : effects.entries()) out.emplace_back(entry.set.view(), entry.database.view());
  return out;
}

WriteEffectsEntry::Row row(std::int64_t v) { return {Value::int64(v)}; }

TEST(WriteEffects, KeepsEntriesSortedBySetThenDatabase) {
  WriteEffects effects;
  for (const auto& [set, database] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"Orders", "main"}, {"Order", "main"}, {"Orders", "archive"}, {"\xC3\xA9t\xC3\xA9", "main"}, {"Zed", "main"},
           {"Orders", "main"}}) {
    effects.entry(SharedText(set), SharedText(database));
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Order", "main"}, {"Orders", "archive"}, {"Orders", "main"}, {"Zed", "main"}, {"\xC3\xA9t\xC3\xA9", "main"}};
  EXPECT_EQ(targets(effects), expected);

  WriteEffectsEntry& orders = effects.entry(SharedText("Orders"), SharedText("main"));
  orders.keys.push_back(row(1));
  ASSERT_NE(effects.find("Orders", "main"), nullptr);
  EXPECT_EQ(effects.find("Orders", "main")->keys.size(), 1u);
  EXPECT_FALSE(effects.find("Orders", "main")->flag);
  EXPECT_EQ(effects.find("Orders", "Main"), nullptr);
  EXPECT_EQ(effects.find("Ord", "main"), nullptr);
}

TEST(WriteEffects, MergeAppendsTheOtherListsAfterOurs) {
  WriteEffects ours, theirs;
  auto& mine = ours.entry(SharedText("Orders"), SharedText("main"));
  mine.rows.push_back(row(1));
  mine.keys.push_back(row(1));
  mine.removed.push_back(row(9));
  auto& shared = theirs.entry(SharedText("Orders"), SharedText("main"));
  shared.rows.push_back(row(2));
  shared.keys.push_back(row(2));
  shared.rekeyed.emplace_back(row(3), row(4));
  shared.flag = true;
  theirs.entry(SharedText("Lines"), SharedText("main")).removed.push_back(row(5));

  ours.merge(std::move(theirs));
  EXPECT_TRUE(theirs.entries().empty());  // NOLINT: merge consumes the other record
  ASSERT_EQ(ours.entries().size(), 2u);
  const WriteEffectsEntry& merged = *ours.find("Orders", "main");
  EXPECT_EQ(merged.rows, (std::vector{row(1), row(2)}));
  EXPECT_EQ(merged.keys, (std::vector{row(1), row(2)}));
  ASSERT_EQ(merged.rekeyed.size(), 1u);
  EXPECT_EQ(merged.rekeyed[0].second, row(4));
  EXPECT_EQ(merged.removed, (std::vector<WriteEffectsEntry::Row>{row(9)}));
  EXPECT_TRUE(merged.flag);
  EXPECT_EQ(ours.find("Lines", "main")->removed, (std::vector<WriteEffectsEntry::Row>{row(5)}));
}

}  // namespace
}  // namespace vorel::ir
