#include "service_build/learned_collations.hpp"

#include <gtest/gtest.h>

namespace vorel::server::service_build {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const Pairs text_fields = {{"Orders", "title"}, {"Orders", "note"}, {"Lines", "sku"}};

TEST(UncoveredTextFields, NamesEveryFieldTheMapLacksInListOrder) {
  EXPECT_EQ(uncovered_text_fields(text_fields, {}), (std::vector<std::string>{"Orders.title", "Orders.note", "Lines.sku"}));
  const LearnedCollations some = {{{"Orders", "note"}, "C"}, {{"Lines", "title"}, "C"}};
  EXPECT_EQ(uncovered_text_fields(text_fields, some), (std::vector<std::string>{"Orders.title", "Lines.sku"}));
  const LearnedCollations all = {{{"Orders", "note"}, "C"}, {{"Orders", "title"}, "C"}, {{"Lines", "sku"}, "und"}};
  EXPECT_TRUE(uncovered_text_fields(text_fields, all).empty());
}

TEST(MatchingPairs, KeepsThePairsWhoseFirstTextNamesARecord) {
  const std::vector<std::string> names = {"Lines", "orders"};
  EXPECT_EQ(matching_pairs(text_fields, names), (Pairs{{"Lines", "sku"}}));
  EXPECT_TRUE(matching_pairs(text_fields, {}).empty());
}

TEST(CleanupLookupFailure, WrapsTheStoresError) {
  EXPECT_EQ(cleanup_lookup_failure("the store is read-only"), "cleanup_lookup could not run: the store is read-only");
}

TEST(AddLearnedCollations, SaysWhetherTheMapChanged) {
  PreparedService prepared;
  const std::vector<LearnedCollation> first = {{"Orders", "title", "C"}, {"Orders", "title", "en_US"}};
  EXPECT_TRUE(add_learned_collations(prepared, first));
  EXPECT_EQ(prepared.discovered_collations, (LearnedCollations{{{"Orders", "title"}, "en_US"}}));
  const std::vector<LearnedCollation> same = {{"Orders", "title", "en_US"}};
  EXPECT_FALSE(add_learned_collations(prepared, same));
  EXPECT_FALSE(add_learned_collations(prepared, {}));
  const std::vector<LearnedCollation> changed = {{"Orders", "title", "C"}};
  EXPECT_TRUE(add_learned_collations(prepared, changed));
}

}  // namespace
}  // namespace vorel::server::service_build
