#include "app/database_carry_over.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include <vorel/config/database_connection.hpp>

namespace vorel::server {
namespace {

// An open database that records how it was rebound.
class FakeOpened final : public backend::OpenedDatabase {
 public:
  explicit FakeOpened(bool rebinds) : rebinds_(rebinds) {}
  backend::SeedCounts seed_counts() const override { return {}; }
  backend::ReseedOutcome reseed() override { return {}; }
  std::shared_ptr<backend::OpenedDatabase> reopen(std::span<const backend::TableLayout> tables,
                                                  const backend::TableSeed*) override {
    if (!rebinds_) return nullptr;
    auto successor = std::make_shared<FakeOpened>(true);
    successor->tables.assign(tables.begin(), tables.end());
    return successor;
  }
  std::vector<backend::TableLayout> tables;

 private:
  bool rebinds_;
};

DatabaseEntry entry(config::DatabaseSection section, std::vector<backend::TableLayout> layouts = {}) {
  DatabaseEntry database{.name = "main", .kind = section.kind};
  database.settings_text = config::settings_text_without_changes(section);
  database.section = std::move(section);
  database.config_dir = "/etc/vorel";
  database.table_layouts = std::move(layouts);
  database.state = std::make_shared<DatabaseState>("main");
  return database;
}

// A running record with an open database, opened with the connection its section resolves to.
DatabaseEntry running(config::DatabaseSection section, std::shared_ptr<backend::OpenedDatabase> opened,
                      std::vector<backend::TableLayout> layouts = {}) {
  DatabaseEntry database = entry(section, std::move(layouts));
  database.sequence = 7;
  database.state->opened = std::move(opened);
  database.state->opened_with = *config::resolve_database_connection("main", database.section, database.config_dir);
  return database;
}

const std::vector<backend::TableLayout> one_table = {backend::TableLayout{.name = "books"}};
const std::vector<backend::TableLayout> two_tables = {backend::TableLayout{.name = "books"},
                                                      backend::TableLayout{.name = "notes"}};

class DatabaseCarryOver : public ::testing::Test {
 protected:
  DatabaseCarryOver() { ::setenv("VOREL_TEST_CARRY_URL", "postgres://db/app", 1); }
  ~DatabaseCarryOver() override { ::unsetenv("VOREL_TEST_CARRY_URL"); }
  static config::DatabaseSection postgres() { return config::DatabaseSection{.kind = "postgres", .url_env = "VOREL_TEST_CARRY_URL"}; }
};

TEST_F(DatabaseCarryOver, AnUnchangedDatabaseKeepsItsOpenHandleAndNumber) {
  auto opened = std::make_shared<FakeOpened>(false);
  const DatabaseEntry old = running(postgres(), opened, one_table);
  DatabaseEntry next = entry(postgres(), one_table);
  const auto adopted = adopt_running_database(next, old);
  ASSERT_TRUE(adopted.has_value()) << adopted.error();
  EXPECT_EQ(*adopted, Adoption::adopted);
  EXPECT_EQ(next.state->opened, opened);
  EXPECT_EQ(next.sequence, 7U);
  EXPECT_TRUE(next.state->opened_with.has_value());
}

TEST_F(DatabaseCarryOver, AChangeOfChangeSettingsAloneStillAdopts) {
  const DatabaseEntry old = running(postgres(), std::make_shared<FakeOpened>(false));
  config::DatabaseSection tracked = postgres();
  tracked.changes = config::ChangesConfig(true);
  DatabaseEntry next = entry(tracked);
  EXPECT_EQ(adopt_running_database(next, old), Adoption::adopted);
}

TEST_F(DatabaseCarryOver, AnythingElseThatDiffersOpensAfresh) {
  struct Case {
    std::string label;
    std::function<void(DatabaseEntry&)> change;
  };
  const Case cases[] = {
      {"name", [](DatabaseEntry& d) { d.name = "other"; }},
      {"settings", [](DatabaseEntry& d) { d.settings_text += "!"; }},
      {"configuration directory", [](DatabaseEntry& d) { d.config_dir = "/etc/other"; }},
      {"schema", [](DatabaseEntry& d) { d.effective_schema = "sales"; }},
      {"strict TLS", [](DatabaseEntry& d) { d.strict_tls = true; }},
      {"connection", [](DatabaseEntry&) { ::setenv("VOREL_TEST_CARRY_URL", "postgres://db/other", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DatabaseEntry old = running(postgres(), std::make_shared<FakeOpened>(false));
    DatabaseEntry next = entry(postgres());
    c.change(next);
    EXPECT_EQ(adopt_running_database(next, old), Adoption::not_adopted);
    EXPECT_EQ(next.state->opened, nullptr);
    ::setenv("VOREL_TEST_CARRY_URL", "postgres://db/app", 1);
  }
}

TEST_F(DatabaseCarryOver, ADatabaseNotYetOpenIsNotAdopted) {
  DatabaseEntry old = entry(postgres());
  DatabaseEntry next = entry(postgres());
  EXPECT_EQ(adopt_running_database(next, old), Adoption::not_adopted);
}

TEST_F(DatabaseCarryOver, NewTablesRebindWhereTheDatabaseCan) {
  const DatabaseEntry old = running(config::DatabaseSection{.kind = "memory"}, std::make_shared<FakeOpened>(true), one_table);
  DatabaseEntry next = entry(config::DatabaseSection{.kind = "memory"}, two_tables);
  ASSERT_EQ(adopt_running_database(next, old), Adoption::adopted);
  const auto* successor = dynamic_cast<FakeOpened*>(next.state->opened.get());
  ASSERT_NE(successor, nullptr);
  EXPECT_NE(next.state->opened, old.state->opened);
  EXPECT_EQ(successor->tables, two_tables);
}

TEST_F(DatabaseCarryOver, NewTablesOfADatabaseThatWouldLoseItsRowsRefuseTheReload) {
  const std::string refusal =
      "databases.main: the tables changed, and this database is recreated or held in memory, so a reload would lose "
      "its rows: restart the server to apply the change";
  config::DatabaseSection recreated = postgres();
  recreated.setup = config::Setup::recreate;
  config::DatabaseSection in_memory{.kind = "sqlite", .database = ":memory:"};
  for (const config::DatabaseSection& section : {recreated, in_memory}) {
    SCOPED_TRACE(section.kind);
    const DatabaseEntry old = running(section, std::make_shared<FakeOpened>(false), one_table);
    DatabaseEntry next = entry(section, two_tables);
    const auto adopted = adopt_running_database(next, old);
    ASSERT_FALSE(adopted.has_value());
    EXPECT_EQ(adopted.error(), refusal);
  }
}

TEST_F(DatabaseCarryOver, NewTablesOnAnExistingDatabaseKeepTheRunningHandle) {
  auto opened = std::make_shared<FakeOpened>(false);
  const DatabaseEntry old = running(postgres(), opened, one_table);
  DatabaseEntry next = entry(postgres(), two_tables);
  EXPECT_EQ(adopt_running_database(next, old), Adoption::adopted);
  EXPECT_EQ(next.state->opened, opened);
}

TEST(ConnectionSettingsEqual, ComparesEachFormByWhatReachesTheDatabase) {
  const config::ResolvedConnection none;
  const config::ResolvedConnection url = config::ConnectionUrl{.url = "postgres://a/b", .source = "$A"};
  const config::ResolvedConnection same_url_elsewhere = config::ConnectionUrl{.url = "postgres://a/b", .source = "$B"};
  const config::ResolvedConnection parts = config::ConnectionParts{.host = "h", .user = "u", .password = "p", .database = "d"};
  const config::ResolvedConnection other_password = config::ConnectionParts{.host = "h", .user = "u", .password = "q", .database = "d"};
  EXPECT_TRUE(connection_settings_equal(none, none));
  EXPECT_TRUE(connection_settings_equal(url, same_url_elsewhere));
  EXPECT_TRUE(connection_settings_equal(parts, parts));
  EXPECT_FALSE(connection_settings_equal(parts, other_password));
  EXPECT_FALSE(connection_settings_equal(url, parts));
  EXPECT_FALSE(connection_settings_equal(none, url));
}

}  // namespace
}  // namespace vorel::server
