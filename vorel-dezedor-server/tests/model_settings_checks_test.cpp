#include "service_build/model_settings_checks.hpp"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/catalog/codec.hpp>
#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::service_build {
namespace {

using catalog::EdmKind;
using catalog::EdmType;
using catalog::EntitySet;
using ir::SharedText;

EntitySet with_properties(std::string_view name, std::vector<std::pair<const char*, EdmType>> properties) {
  EntitySet set = EntitySet::make(SharedText(name), SharedText("main"));
  for (auto& [property, type] : properties) set.properties.push_back({.name = SharedText(property), .type = type});
  if (!set.properties.empty()) set.keys.push_back(set.properties.front().name);
  return set;
}

EdmType record_id() {
  return EdmType::encoded(*catalog::Codec::make(catalog::StoredType::int64, *catalog::RecordEncoding::make(7, "doc")));
}

TEST(CheckGeneratedRecordIds, NeedsADatabaseThatGeneratesThemOutsideVirtualSources) {
  const std::vector<EntitySet> sets = {with_properties("Docs", {{"ref", record_id()}})};
  const std::set<std::string> databases = {"pg"};  // of the three, only `pg` generates record ids
  const std::string refusal =
      "`Docs.ref` uses a generated recordId and requires an existing PostgreSQL table with a record ID generator";
  EXPECT_EQ(check_generated_record_ids(sets, {{"Docs", "pg"}}, {}, databases), std::nullopt);
  EXPECT_EQ(check_generated_record_ids(sets, {{"Docs", "fresh"}}, {}, databases), refusal);
  EXPECT_EQ(check_generated_record_ids(sets, {{"Docs", "lite"}}, {}, databases), refusal);
  EXPECT_EQ(check_generated_record_ids(sets, {}, {}, databases), refusal);
  EXPECT_EQ(check_generated_record_ids(sets, {}, {"Docs"}, databases), std::nullopt);
  const std::vector<EntitySet> plain = {with_properties("Docs", {{"id", EdmType::of(EdmKind::int64)}})};
  EXPECT_EQ(check_generated_record_ids(plain, {{"Docs", "lite"}}, {}, databases), std::nullopt);
}

TEST(CheckScriptInsertSources, NeedsAStoredSetAndSourcesThatAdd) {
  const std::vector<EntitySet> sets = {with_properties("Ledger", {}), with_properties("Feed", {}),
                                       with_properties("Reader", {})};
  const std::map<std::string, std::string> stored = {{"Ledger", "pg"}};
  const std::map<std::string, config::VirtualSourceRoles> roles = {{"Feed", {.add = true}}, {"Reader", {.update = true}}};
  struct Case {
    std::string set;
    std::string source;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"Ledger", "Feed", std::nullopt},
      {"Feed", "Feed", "security.Feed.scriptInserts requires a stored entity set"},
      {"Nowhere", "Feed", "security.Nowhere.scriptInserts requires a stored entity set"},
      {"Ledger", "Reader", "security.Ledger.scriptInserts: `Reader` has no virtual add handler"},
      {"Ledger", "Ghost", "security.Ledger.scriptInserts: `Ghost` has no virtual add handler"},
  };
  for (const auto& [set, source, message] : cases) {
    SCOPED_TRACE(set + "/" + source);
    metadata::SecurityPolicy policy;
    policy.script_inserts[set].grants[source] = {};
    EXPECT_EQ(check_script_insert_sources(policy, sets, stored, roles), message);
  }
}

TEST(CheckChangeTrackingOptOut, NamesOnlyPublishedSets) {
  EntitySet hidden = with_properties("Hidden", {});
  hidden.unaddressable = true;
  const std::vector<EntitySet> sets = {with_properties("Orders", {}), hidden};
  EXPECT_EQ(check_change_tracking_opt_out({"Orders"}, sets), std::nullopt);
  EXPECT_EQ(check_change_tracking_opt_out({"Orders", "Hidden"}, sets),
            "change_tracking_opt_out: unknown entity set `Hidden`");
  EXPECT_EQ(check_change_tracking_opt_out({"Nope"}, sets), "change_tracking_opt_out: unknown entity set `Nope`");
}

TEST(CheckOwnershipIssuers, NamedIssuersNeedATextOwnerIssuerProperty) {
  const std::vector<EntitySet> sets = {
      with_properties("Notes", {{"id", EdmType::of(EdmKind::int64)},
                                {"issuer", EdmType::of(EdmKind::string)},
                                {"issuer_no", EdmType::of(EdmKind::int32)}})};
  struct Case {
    std::optional<std::string> issuer_property;
    bool named_issuers;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"issuer", true, std::nullopt},
      {std::nullopt, false, std::nullopt},
      {std::nullopt, true, "security.Notes: model ownership requires owner and owner_issuer with named issuers"},
      {"issuer_no", true, "security.Notes: owner_issuer must name a string property"},
      {"missing", true, "security.Notes: owner_issuer must name a string property"},
  };
  for (const auto& [issuer_property, named_issuers, message] : cases) {
    SCOPED_TRACE(issuer_property.value_or("none"));
    metadata::SecurityPolicy policy;
    policy.access["Notes"].owner = metadata::SetOwner{.property = "owner", .issuer_property = issuer_property};
    EXPECT_EQ(check_ownership_issuers(policy, sets, named_issuers), message);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
