#include "service_build/service_analyses.hpp"

#include <vector>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>

#include "check_inputs.hpp"

namespace vorel::server::service_build {
namespace {

using testing::definition;
using testing::set_on;

using catalog::EntitySet;
using ir::SharedText;

config::RuleEntry rule(std::string id, std::string entity, config::KindEntry kind, config::HostEntry host = {}) {
  return config::RuleEntry{.id = std::move(id), .entity = std::move(entity), .host = std::move(host), .kind = kind};
}

TEST(UnguardedWriteReasons, ListsReasonsInTheirOrderForUpdatingVirtualSources) {
  using Kind = config::KindEntry::Kind;
  EntitySet feed = set_on("Feed", "virtual:Feed");
  feed.hierarchies.push_back({.name = SharedText("tree")});
  feed.cascade_delete_fields.emplace_back("parent");
  const std::vector<EntitySet> sets = {feed, set_on("Adds", "virtual:Adds"), set_on("Declared", "virtual:Declared"),
                                       set_on("Visible", "virtual:Visible"), set_on("Reads", "virtual:Reads")};
  const std::vector<definitions::DataSourceDefinition> definitions = {definition("Declared", R"({"concurrency": "nonsense"})")};
  const std::vector<config::RuleEntry> rules = {
      rule("r1", "Feed", {Kind::visible_when}),
      rule("r2", "Feed", {Kind::constraint}, {.kind = config::HostEntry::Kind::property, .name = "total"}),
      rule("r3", "Feed", {Kind::requires_when, config::OperationEntry::read}),
      rule("r4", "Feed", {Kind::requires_when, config::OperationEntry::delete_}),
      rule("r5", "Adds", {Kind::constraint}),
      rule("r6", "Declared", {Kind::constraint}),
      rule("r7", "Visible", {Kind::visible_when}),
      rule("r8", "Reads", {Kind::requires_when, config::OperationEntry::update}),
      rule("r9", "Feed", {Kind::read_only_when}, {.kind = config::HostEntry::Kind::entity_set}),
  };
  const service_build::AccessPolicyViews policies = {{"Feed", {.unrestricted = false, .owners = {{.property = "owner"}}}}};
  const service_build::ViewRestrictedProperties hidden = {{"Feed", {"secret"}}};
  const std::map<std::string, config::VirtualSourceRoles> roles = {
      {"Feed", {.update = true}},      {"Adds", {.add = true}},       {"Declared", {.remove = true}},
      {"Visible", {.update = true}},   {"Reads", {.remove = true}},   {"Missing", {.update = true}},
  };
  const auto unguarded = unguarded_write_reasons(
      sets, {.definitions = definitions, .rules = rules, .policies = &policies, .hidden_per_record = &hidden,
             .write_roles = &roles});
  EXPECT_EQ(unguarded,
            (std::vector<UnguardedWrite>{
                {"Feed",
                 {"rule `r2` on `total`", "rule `r4`", "rule `r9`", "a security condition over the stored record",
                  "fields hidden per record", "a hierarchy", "a cascading delete"}},
                {"Reads", {"rule `r8`"}},
            }));
}

EntitySet text_keyed(std::string_view name, std::string_view database, std::string_view key) {
  EntitySet set = set_on(name, database);
  set.properties.push_back({.name = SharedText(key), .type = catalog::EdmType::of(catalog::EdmKind::string)});
  return std::move(set).with_collation(key, "ci");
}

TEST(CrossDatabaseCollationWarnings, WarnsOnlyAcrossDatabasesWithNonBinaryTextKeys) {
  EntitySet orders = text_keyed("Orders", "pg", "code");
  orders = std::move(orders).with_navigation("customer", "Customers", {{"code", "code"}}, false);
  orders = std::move(orders).with_navigation("lines", "Lines", {{"code", "order_code"}}, true);
  orders = std::move(orders).with_navigation("ghost", "Nowhere", {{"code", "code"}}, false);
  const std::vector<EntitySet> sets = {orders, text_keyed("Customers", "maria", "code"),
                                       text_keyed("Lines", "pg", "order_code")};
  const std::vector<backend::CollationFacts> facts = {{"ci", false}};
  const WriteConcurrencyTable table = {{"Orders", {.collations = facts}},
                                       {"Customers", {.collations = facts}},
                                       {"Lines", {.collations = facts}}};
  EXPECT_EQ(cross_database_collation_warnings(sets, std::nullopt, set_table_info_lookup(table)),
            (std::vector<std::string>{
                "`Orders.customer` relates sets on two databases (`pg` and `maria`) by text keys under a collation that "
                "is not binary: `Orders.code` (collation `ci`), `Customers.code` (collation `ci`). The engine relates "
                "them by code point, so keys the collation calls equal but whose characters differ (case, accents, "
                "trailing spaces) do not relate; give both key columns a binary collation, or keep the sets on one "
                "database"}));
  const WriteConcurrencyTable binary = {{"Orders", {.all_text_code_point = true, .collations = facts}},
                                        {"Customers", {.all_text_code_point = true, .collations = facts}}};
  EXPECT_TRUE(cross_database_collation_warnings(sets, std::nullopt, set_table_info_lookup(binary)).empty());
}

TEST(ServiceLists, EntryPointsPublishedSetsAndLocales) {
  const std::vector<OpenEntryPoint> points = {{"Orders", "read", false}, {"Orders", "approve", true}};
  EXPECT_EQ(open_entry_point_lines(points), (std::vector<std::string>{"Orders: read", "Orders: operation approve"}));
  EntitySet hidden = set_on("Hidden", "main");
  hidden.unaddressable = true;
  const std::vector<EntitySet> sets = {set_on("B", "main"), hidden, set_on("A", "main")};
  EXPECT_EQ(published_entity_set_names(sets), (std::vector<std::string>{"B", "A"}));
  EXPECT_TRUE(published_entity_set_names({}).empty());
  const std::map<std::string, std::string> messages = {{"fr", "fr.yaml"}, {"de", "de.yaml"}};
  EXPECT_EQ(map_keys(messages), (std::vector<std::string>{"de", "fr"}));
  EXPECT_TRUE(map_keys(std::map<std::string, std::string>{}).empty());
}

}  // namespace
}  // namespace vorel::server::service_build
