#include "tables/read_only_check.hpp"

#include <gtest/gtest.h>
#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::tables {
namespace {

catalog::EntitySet set_on(std::string_view name, std::string_view database, bool read_only,
                          std::vector<std::pair<std::string_view, std::uint8_t>> bindings = {}) {
  catalog::EntitySet set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText(database));
  if (read_only) {
    for (auto kind : {catalog::WriteKind::insert, catalog::WriteKind::update, catalog::WriteKind::remove}) {
      set.write_refusals.push_back({kind, "read-only"});
    }
  }
  for (const auto& [binding, kind] : bindings) set.bindings.push_back({.name = ir::SharedText(binding), .kind = kind});
  return set;
}

TEST(CheckReadOnlyDatabase, RefusesEverythingThatWritesInItsOrder) {
  using namespace catalog::binding_kind;
  const std::vector<catalog::EntitySet> quiet = {set_on("Books", "ro", true, {{"find", fetch}}),
                                                 set_on("Other", "rw", false)};
  const std::vector<catalog::EntitySet> writable = {set_on("Books", "ro", false), set_on("Notes", "ro", false)};
  const std::vector<catalog::EntitySet> more_writable = {set_on("Tags", "ro", false)};
  const std::vector<catalog::EntitySet> binding_sets = {
      set_on("Books", "ro", true, {{"find", fetch}, {"archive", custom_action}, {"add", add}})};
  struct Case {
    std::string label;
    std::vector<ReadOnlyServiceView> services;
    bool recreate;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"read-only sets with fetch bindings", {{"a", &quiet, false}}, false, std::nullopt},
      {"writable sets of two services",
       {{"a", &writable, true}, {"b", &more_writable, false}},
       true,
       "databases.ro: `read_only: true`, but these sets allow writes (make them read-only in their definitions): "
       "services.a: `Books`, services.a: `Notes`, services.b: `Tags`"},
      {"writing bindings",
       {{"a", &binding_sets, false}},
       false,
       "databases.ro: `read_only: true`, but these bindings and actions write to it (remove them, or move their sets to "
       "a writable database): services.a: `Books/archive`, services.a: `Books/add`"},
      {"recreate", {{"a", &quiet, true}}, true, "databases.ro: `read_only: true` cannot have `setup: recreate`"},
      {"a seed", {{"a", &quiet, false}, {"b", &quiet, true}}, false,
       "databases.ro: `read_only: true`, but services.b has a seed or the reseed action"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(check_read_only_database("ro", c.recreate, c.services), c.refusal);
  }
}

TEST(QualifyDatabaseMessage, AddsTheDatabaseUnlessTheMessageNamesIt) {
  EXPECT_EQ(qualify_database_message("main", "cascades are not served"), "databases.main: cascades are not served");
  EXPECT_EQ(qualify_database_message("main", "databases.main.schema: no"), "databases.main.schema: no");
  EXPECT_EQ(qualify_database_message("main", "databases.main: no"), "databases.main: no");
  EXPECT_EQ(qualify_database_message("main", "databases.mainly: no"), "databases.main: databases.mainly: no");
}

}  // namespace
}  // namespace vorel::server::tables
