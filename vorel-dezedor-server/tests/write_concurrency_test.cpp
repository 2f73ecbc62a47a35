#include "service_build/write_concurrency.hpp"

#include <vector>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>

#include "check_inputs.hpp"

namespace vorel::server::service_build {
namespace {

using testing::set_on;

using catalog::EntitySet;
using ir::SharedText;

WriteConcurrencyRecord transactional() { return {.transactional = true}; }
WriteConcurrencyRecord conditional() { return {.atomic_conditional_writes = true}; }

TEST(CollectSetTableInfo, TakesEachSetsRecordFromItsDatabaseOrItsRegisteredSource) {
  const DatabaseWriteRecords main_records = {{{"Orders", "main"}, transactional()}};
  const std::vector<OpenedDatabaseRecords> databases = {{"main", &main_records}};
  std::vector<std::string> asked;
  const RegisteredSourceRecords registered = [&](std::string_view source, std::string_view set,
                                                 std::string_view database) -> std::shared_ptr<const WriteConcurrencyRecord> {
    asked.push_back(std::string(source) + ":" + std::string(set) + ":" + std::string(database));
    if (source == "virtual:Feed" || source == "main") return std::make_shared<const WriteConcurrencyRecord>(conditional());
    return nullptr;
  };
  const std::vector<EntitySet> sets = {
      set_on("Orders", "main"),
      // The database is open but gave nothing for this set: the registry is not asked, even
      // though it answers for a source named "main".
      set_on("Notes", "main"),
      set_on("Feed", "virtual:Feed"),
      set_on("Lost", "elsewhere"),
  };
  const WriteConcurrencyTable table = collect_set_table_info(sets, databases, registered);
  EXPECT_EQ(table, (WriteConcurrencyTable{{"Feed", conditional()}, {"Orders", transactional()}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"virtual:Feed:Feed:virtual:Feed", "elsewhere:Lost:elsewhere"}));
}

TEST(CollectSetTableInfo, KeepsTheLaterOfTwoSetsOfOneName) {
  const DatabaseWriteRecords a_records = {{{"Items", "a"}, transactional()}};
  const DatabaseWriteRecords b_records = {{{"Items", "b"}, conditional()}};
  const std::vector<OpenedDatabaseRecords> databases = {{"a", &a_records}, {"b", &b_records}};
  const std::vector<EntitySet> later_b = {set_on("Items", "a"), set_on("Items", "b")};
  EXPECT_EQ(collect_set_table_info(later_b, databases, {}), (WriteConcurrencyTable{{"Items", conditional()}}));
  const std::vector<EntitySet> later_a = {set_on("Items", "b"), set_on("Items", "a")};
  EXPECT_EQ(collect_set_table_info(later_a, databases, {}), (WriteConcurrencyTable{{"Items", transactional()}}));
}

TEST(CollectSetTableInfo, TheFirstOpenedDatabaseOfANameAnswers) {
  const DatabaseWriteRecords first = {};
  const DatabaseWriteRecords second = {{{"Items", "main"}, transactional()}};
  const std::vector<OpenedDatabaseRecords> databases = {{"main", &first}, {"main", &second}};
  const std::vector<EntitySet> sets = {set_on("Items", "main")};
  EXPECT_TRUE(collect_set_table_info(sets, databases, {}).empty());
}

TEST(SetTableInfoLookup, GivesACopyOfTheRecordOrNothing) {
  const WriteConcurrencyTable table = {{"Orders", transactional()}};
  const auto lookup = set_table_info_lookup(table);
  EXPECT_EQ(lookup("Orders"), transactional());
  EXPECT_FALSE(lookup("Other").has_value());
}

EntitySet text_keyed(std::string_view name, std::string_view database, std::string_view collation) {
  EntitySet set = set_on(name, database);
  set.properties.push_back({.name = SharedText("Code"), .type = catalog::EdmType::of(catalog::EdmKind::string)});
  set.properties.push_back({.name = SharedText("Number"), .type = catalog::EdmType::of(catalog::EdmKind::int64)});
  if (!collation.empty()) set = std::move(set).with_collation("Code", collation);
  return set;
}

std::vector<std::string> probe_all(std::span<const SetKeyColumn> columns, const WriteConcurrencyTable& table,
                                   const std::optional<ir::Collation>& default_collation = std::nullopt) {
  std::vector<std::string> found;
  std::size_t position = 0;
  const auto lookup = set_table_info_lookup(table);
  while (auto description = collation_probe_next(columns, default_collation, lookup, position)) {
    found.push_back(*description);
  }
  EXPECT_EQ(position, columns.size());
  return found;
}

TEST(CollationProbeNext, DescribesKeyColumnsWhoseCollationIsNotCodePoint) {
  const EntitySet listed_binary = text_keyed("Binary", "a", "bin");
  const EntitySet listed_other = text_keyed("Folded", "a", "ci");
  const EntitySet unlisted = text_keyed("Unknown", "a", "nowhere");
  const EntitySet no_list = text_keyed("NoList", "b", "bin");
  const EntitySet all_code_point = text_keyed("AllBinary", "c", "anything");
  const EntitySet no_record = text_keyed("NoRecord", "d", "ci");
  const EntitySet no_collation = text_keyed("Plain", "a", "");

  const std::vector<backend::CollationFacts> facts = {{"bin", true}, {"ci", false}};
  const WriteConcurrencyRecord described{.collations = facts};
  const WriteConcurrencyRecord undescribed{};
  const WriteConcurrencyRecord code_point{.all_text_code_point = true, .collations = std::vector<backend::CollationFacts>{}};
  const WriteConcurrencyTable table = {{"Binary", described},  {"Folded", described},   {"Unknown", described},
                                       {"NoList", undescribed}, {"AllBinary", code_point}, {"Plain", described}};
  const std::vector<SetKeyColumn> columns = {
      {&listed_binary, "Code"}, {&listed_other, "Code"}, {&listed_other, "Number"}, {&unlisted, "Code"},
      {&no_list, "Code"},       {&all_code_point, "Code"}, {&no_record, "Code"},   {&no_collation, "Code"},
      {&listed_other, "Missing"},
  };
  EXPECT_EQ(probe_all(columns, table),
            (std::vector<std::string>{"`Folded.Code` (collation `ci`)", "`Unknown.Code` (collation `nowhere`)",
                                      "`NoList.Code` (collation `bin`)"}));
}

TEST(CollationProbeNext, ATextKeyWithoutItsOwnCollationTakesTheServiceDefault) {
  const EntitySet plain = text_keyed("Plain", "a", "");
  const WriteConcurrencyTable table = {{"Plain", WriteConcurrencyRecord{.collations = std::vector<backend::CollationFacts>{}}}};
  const std::vector<SetKeyColumn> columns = {{&plain, "Code"}};
  const ir::Collation named{.name = {ir::CollationName::Kind::named, SharedText("en_US")}};
  EXPECT_EQ(probe_all(columns, table, named), (std::vector<std::string>{"`Plain.Code` (collation `en_US`)"}));
  const ir::Collation code_point{};
  EXPECT_TRUE(probe_all(columns, table, code_point).empty());
}

}  // namespace
}  // namespace vorel::server::service_build
