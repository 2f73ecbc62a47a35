#include "service_build/write_checks.hpp"

#include <vector>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>

#include "check_inputs.hpp"

namespace vorel::server::service_build {
namespace {

using testing::set_on;

using catalog::EntitySet;
using service_build::ConcurrencyMode;

config::SecuritySection granting_script_inserts(const std::vector<std::string>& sets) {
  config::SecuritySection security;
  for (const std::string& set : sets) security.sets[set].script_inserts.push_back({.from = {"Feed"}});
  security.sets["Plain"];  // a set without script inserts is not checked
  return security;
}

TEST(CheckScriptInserts, NeedsAStoreThatRunsWritesInTransactions) {
  const WriteConcurrencyTable table = {{"Ledger", {.transactional = true}},
                                       {"Cache", {.handler_reads_first = true, .atomic_conditional_writes = true}}};
  EXPECT_TRUE(check_script_inserts(granting_script_inserts({"Ledger"}), table).has_value());
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"Ledger", "Cache"}, "security.Cache.scriptInserts requires a transaction-capable store"},
      {{"Missing", "Cache"}, "security.Cache.scriptInserts requires a transaction-capable store"},  // name order
      {{"Ledger", "Missing"}, "security.Missing.scriptInserts requires a transaction-capable store"},
  };
  for (const auto& [sets, message] : refused) {
    SCOPED_TRACE(message);
    auto checked = check_script_inserts(granting_script_inserts(sets), table);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), message);
  }
}

TEST(AssignWriteGroups, NumbersGroupsInTheByteOrderOfTheDatabaseNames) {
  EntitySet hidden = set_on("Hidden", "a");
  hidden.unaddressable = true;
  EntitySet files = set_on("Files", "a");
  files.files = catalog::FileStoreSettings{};
  const std::vector<EntitySet> sets = {set_on("B1", "b"), set_on("A1", "a"), set_on("B2", "b"),
                                       set_on("Memory", "mem"), set_on("Handled", "z"), hidden, files,
                                       set_on("NoRecord", "c")};
  const WriteConcurrencyTable table = {{"B1", {.transactional = true}},       {"A1", {.transactional = true}},
                                       {"B2", {.transactional = true}},       {"Memory", {}},
                                       {"Handled", {.handler_reads_first = true}}, {"Hidden", {.transactional = true}},
                                       {"Files", {.transactional = true}}};
  EXPECT_EQ(assign_write_groups(sets, table),
            (std::map<std::string, std::string>{{"A1", "g1"}, {"B1", "g2"}, {"B2", "g2"}, {"Handled", "g3"}}));
  EXPECT_TRUE(assign_write_groups(sets, {}).empty());
}

struct ConcurrencyCase {
  ConcurrencyMode mode;
  WriteConcurrencyRecord record;
  bool virtual_source;
  const char* message;  // nullptr: accepted
};

TEST(CheckDeclaredConcurrency, AcceptsTheSettingOnlyWhereTheStoreCanHonourIt) {
  const ConcurrencyCase cases[] = {
      {ConcurrencyMode::last_write_wins, {}, false, nullptr},
      {ConcurrencyMode::guarded, {.atomic_conditional_writes = true}, true, nullptr},
      {ConcurrencyMode::guarded, {.atomic_conditional_writes = true}, false, nullptr},
      {ConcurrencyMode::last_write_wins, {.transactional = true}, false,
       "DataSource `Feed`: `concurrency` is for sources without transactions; its database locks the row a write "
       "decides over until the write commits, so remove the setting"},
      {ConcurrencyMode::guarded, {.transactional = true}, false,
       "DataSource `Feed`: `concurrency` is for sources without transactions; its database locks the row a write "
       "decides over until the write commits, so remove the setting"},
      {ConcurrencyMode::guarded, {}, false,
       "DataSource `Feed`: `concurrency: guarded` needs an atomic conditional write, and its backend does not check "
       "a write's expected values as it writes"},
      {ConcurrencyMode::guarded, {.handler_reads_first = true}, true,
       "DataSource `Feed`: `concurrency: guarded` needs an atomic conditional write, and its handler must check the "
       "expected values as it writes: a registered handler does so by implementing `conditional_writes`, `update_if` "
       "and `remove_if`, and a script by naming `updateIf` and `removeIf` functions for the writes it takes"},
  };
  for (const auto& [mode, record, virtual_source, message] : cases) {
    SCOPED_TRACE(message ? message : "accepted");
    const std::set<std::string> virtual_sources = virtual_source ? std::set<std::string>{"Feed"} : std::set<std::string>{};
    auto checked = check_declared_concurrency({{"Feed", mode}}, {{"Feed", record}}, virtual_sources);
    if (message == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), message);
    }
  }
}

TEST(CheckDeclaredConcurrency, RefusesASettingOnADataSourceThatIsNoEntitySetFirstInNameOrder) {
  const std::map<std::string, ConcurrencyMode> modes = {{"Zeta", ConcurrencyMode::last_write_wins},
                                                        {"Alpha", ConcurrencyMode::last_write_wins}};
  auto checked = check_declared_concurrency(modes, {{"Zeta", {.transactional = true}}}, {});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "DataSource `Alpha`: `concurrency` applies to an entity set, and `Alpha` is not one");
}

}  // namespace
}  // namespace vorel::server::service_build
