#include "service_build/etag_support.hpp"

#include <gtest/gtest.h>

#include "fake_backends.hpp"
#include "service_build/table_expectations.hpp"

namespace vorel::server::service_build {
namespace {

using ir::SharedText;

// The stand-in providers carry each kind's fixed answers.
BackendHandle provider_of(std::string_view kind) { return *testing::test_backend_registry().lookup(kind); }

TEST(SetDatabaseHandles, EachSetGetsItsDatabaseAndBackend) {
  const auto main_backend = provider_of("postgres");
  const auto other_backend = provider_of("sqlite");
  const std::map<std::string, BackendHandle> opened = {{"main", main_backend}, {"other", other_backend}};
  const std::map<std::string, std::string> set_databases = {{"Orders", "main"}, {"Customers", "main"}, {"Logs", "other"}};
  const auto handles = set_database_handles(set_databases, opened);
  ASSERT_EQ(handles.size(), 3U);
  auto it = handles.begin();
  EXPECT_EQ(it->first, "Customers");
  EXPECT_EQ(it->second.database, "main");
  EXPECT_EQ(it->second.backend, main_backend);
  EXPECT_EQ(handles.at("Orders").backend, handles.at("Customers").backend);
  EXPECT_EQ(handles.at("Logs").database, "other");
  EXPECT_EQ(handles.at("Logs").backend, other_backend);
  EXPECT_TRUE(set_database_handles({}, opened).empty());
}

TEST(MakeSchemaContext, SchemasFollowTheBackendsSchemaSupport) {
  const SchemaContext with = make_schema_context("main", *provider_of("postgres"), "sales");
  EXPECT_TRUE(with.has_schemas);
  EXPECT_EQ(with.database, "main");
  EXPECT_EQ(with.schema, "sales");
  EXPECT_FALSE(make_schema_context("local", *provider_of("sqlite"), std::nullopt).has_schemas);
  // The schema of a MariaDB table is its database: it has schemas though it names no default.
  EXPECT_TRUE(make_schema_context("shop", *provider_of("mariadb"), std::nullopt).has_schemas);
}

const std::string_view hidden_updated_at =
    "DataSource `Orders`: etag column `updated_at` is hidden from some callers who can read the set, and the tag would "
    "show them its value: make `updated_at` readable by everyone who can read `Orders`, or use another column";

const metadata::RoleRequirement clerk{.roles = {"clerk"}};

AccessPolicyViews clerk_policy(std::optional<FieldReadRule> updated_at_rule, bool unrestricted = false) {
  AccessPolicyView policy{.unrestricted = unrestricted, .read = clerk};
  if (updated_at_rule) policy.field_rules["updated_at"] = *updated_at_rule;
  return {{"Orders", std::move(policy)}};
}

TEST(CheckEtagColumnVisibility, HiddenColumnsAreRefused) {
  struct Case {
    std::string_view name;
    AccessPolicyViews policies;
    ViewRestrictedProperties view_restricted;
    std::vector<CompiledRuleView> rules;
    bool fails;
  };
  using Kind = config::KindEntry::Kind;
  const Case cases[] = {
      {"nothing hides it", {}, {}, {}, false},
      {"viewable rule on the column", {}, {}, {{Kind::viewable_when, "Orders", "updated_at"}}, true},
      {"viewable rule on another property", {}, {}, {{Kind::viewable_when, "Orders", "total"}}, false},
      {"viewable rule of another set", {}, {}, {{Kind::viewable_when, "Lines", "updated_at"}}, false},
      {"visible rule on the column", {}, {}, {{Kind::visible_when, "Orders", "updated_at"}}, false},
      {"view-restricted", {}, {{"Orders", {"total", "updated_at"}}}, {}, true},
      {"view-restricted in another set", {}, {{"Lines", {"updated_at"}}}, {}, false},
      {"own grant for auditor", clerk_policy(FieldReadRule{.read = {.roles = {"auditor"}}}), {}, {}, true},
      {"own grant equal to the set's", clerk_policy(FieldReadRule{.read = clerk}), {}, {}, false},
      {"own grant never", clerk_policy(FieldReadRule{.read = {.roles = {"clerk"}, .never = true}}), {}, {}, true},
      {"further restriction", clerk_policy(FieldReadRule{.read = clerk, .further_restriction = true}), {}, {}, true},
      {"no rule of its own", clerk_policy(std::nullopt), {}, {}, false},
      {"unrestricted policy", clerk_policy(FieldReadRule{.read = {.roles = {"auditor"}}}, true), {}, {}, false},
  };
  const std::vector<SharedText> columns = {SharedText("updated_at")};
  for (const Case& c : cases) {
    const auto message = check_etag_column_visibility(c.policies, c.view_restricted, c.rules, "Orders", columns);
    EXPECT_EQ(message, c.fails ? std::optional<std::string>(hidden_updated_at) : std::nullopt) << c.name;
  }
}

TEST(CheckEtagColumnVisibility, NamesTheFirstHiddenColumn) {
  const std::vector<SharedText> columns = {SharedText("id"), SharedText("version"), SharedText("stamp")};
  const ViewRestrictedProperties view_restricted = {{"Orders", {"stamp", "version"}}};
  EXPECT_EQ(check_etag_column_visibility({}, view_restricted, {}, "Orders", columns),
            "DataSource `Orders`: etag column `version` is hidden from some callers who can read the set, and the tag "
            "would show them its value: make `version` readable by everyone who can read `Orders`, or use another "
            "column");
}

}  // namespace
}  // namespace vorel::server::service_build
