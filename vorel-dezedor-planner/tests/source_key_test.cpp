#include <vorel/planner/source_key.hpp>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::planner {
namespace {

using ir::SharedText;

SourceKey key(std::string_view set, std::string_view backend) { return SourceKey{SharedText(set), SharedText(backend)}; }

TEST(SourceKey, DisplaysComparesAndOrdersBySetThenBackend) {
  EXPECT_EQ(key("Orders", "main").text(), "Orders@main");
  // Equal by bytes even when the names are separate strings.
  EXPECT_EQ(key("Orders", "main"), key("Orders", "main"));
  EXPECT_NE(key("Orders", "main"), key("Orders", "other"));
  std::vector<SourceKey> keys = {key("b", "a"), key("a", "z"), key("a", "b")};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<SourceKey>{key("a", "b"), key("a", "z"), key("b", "a")}));
}

TEST(SourceKey, HashesEqualKeysAlikeAndSeparatesTheTwoNames) {
  const SourceKeyHash hash;
  EXPECT_EQ(hash(key("Orders", "main")), hash(key("Orders", "main")));
  // The separator keeps "ab"@"c" apart from "a"@"bc".
  EXPECT_NE(hash(key("ab", "c")), hash(key("a", "bc")));
}

}  // namespace
}  // namespace vorel::planner
