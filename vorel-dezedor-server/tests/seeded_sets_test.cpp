#include "serving/seeded_sets.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"

namespace vorel::server {
namespace {

std::shared_ptr<DatabaseState> seeded_database(std::map<SeedTableKey, std::uint64_t> counts, bool schema_qualified) {
  auto state = std::make_shared<DatabaseState>();
  state->seed_record = std::make_shared<const SeedRecord>(SeedRecord{std::move(counts)});
  state->schema_qualified = schema_qualified;
  return state;
}

TEST(ServiceSeededSets, TakesTheCountOfEachSetsTable) {
  struct Case {
    std::string label;
    std::vector<ServiceDatabaseSets> databases;
    SeededSets expected;
  };
  const auto bare_books = seeded_database({{{std::nullopt, "books"}, 3}}, false);
  const auto qualified = seeded_database({{{std::nullopt, "books"}, 1}, {{"sales", "books"}, 7}}, true);
  const Case cases[] = {
      {"a database without a seed record adds nothing",
       {{std::make_shared<DatabaseState>(), {{"Books", "books", std::nullopt}}}},
       {}},
      {"two sets on one seeded table both get its count",
       {{bare_books, {{"Books", "books", std::nullopt}, {"AllBooks", "books", std::nullopt}}}},
       {{"AllBooks", 3}, {"Books", 3}}},
      {"a set on an unseeded table is left out",
       {{bare_books, {{"Authors", "authors", std::nullopt}, {"Books", "books", std::nullopt}}}},
       {{"Books", 3}}},
      {"a database that does not name schemas matches the bare table",
       {{bare_books, {{"Books", "books", "sales"}}}},
       {{"Books", 3}}},
      {"a database that names schemas matches schema and table",
       {{qualified, {{"SalesBooks", "books", "sales"}, {"Books", "books", std::nullopt}}}},
       {{"Books", 1}, {"SalesBooks", 7}}},
      {"a schema the record lacks matches nothing", {{qualified, {{"Books", "books", "archive"}}}}, {}},
      {"the later database's count replaces an earlier one of the same set",
       {{bare_books, {{"Books", "books", std::nullopt}}}, {qualified, {{"Books", "books", "sales"}}}},
       {{"Books", 7}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service_seeded_sets(c.databases), c.expected) << c.label;
  }
}

TEST(AllSeededSets, MergesServicesAndTheLaterServiceWins) {
  ServiceEntry first;
  first.name = "first";
  first.database_sets = {{seeded_database({{{std::nullopt, "books"}, 3}, {{std::nullopt, "authors"}, 2}}, false),
                          {{"Books", "books", std::nullopt}, {"Authors", "authors", std::nullopt}}}};
  ServiceEntry second;
  second.name = "second";
  second.database_sets = {{seeded_database({{{std::nullopt, "titles"}, 9}}, false), {{"Books", "titles", std::nullopt}}}};
  ServiceEntry unseeded;
  unseeded.name = "unseeded";
  unseeded.database_sets = {{std::make_shared<DatabaseState>(), {{"Books", "books", std::nullopt}}}};
  std::vector<ServiceEntry> services;
  services.push_back(std::move(first));
  services.push_back(std::move(second));
  services.push_back(std::move(unseeded));
  EXPECT_EQ(all_seeded_sets(services), (SeededSets{{"Authors", 2}, {"Books", 9}}));
  EXPECT_EQ(all_seeded_sets({}), SeededSets{});
}

TEST(SeededDebugText, ShowsEachSetOnceInNameOrderWithItsNameQuoted) {
  EXPECT_EQ(seeded_debug_text({}), "{}");
  EXPECT_EQ(seeded_debug_text({{"Books", 3}, {"Authors", 2}}), R"({"Authors": 2, "Books": 3})");
  EXPECT_EQ(seeded_debug_text({{"Odd\"Name\\", 18446744073709551615u}}), R"({"Odd\"Name\\": 18446744073709551615})");
}

// An open database whose connections are, or are not, verified.
class FixedConnection final : public backend::OpenedDatabase {
 public:
  explicit FixedConnection(bool unverified) : unverified_(unverified) {}
  backend::SeedCounts seed_counts() const override { return {}; }
  backend::ReseedOutcome reseed() override { return {}; }
  bool connection_unverified() const override { return unverified_; }

 private:
  bool unverified_;
};

TEST(ConnectionUnverified, AsksTheOpenDatabaseAndIsFalseWithoutOne) {
  DatabaseState state;
  EXPECT_FALSE(connection_unverified(state)) << "a database not reached has no connection to ask";
  state.opened = std::make_shared<FixedConnection>(true);
  EXPECT_TRUE(connection_unverified(state));
  state.opened = std::make_shared<FixedConnection>(false);
  EXPECT_FALSE(connection_unverified(state));
}

}  // namespace
}  // namespace vorel::server
