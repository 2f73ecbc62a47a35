#include "service_build/build_security_policy.hpp"

#include <gtest/gtest.h>

namespace vorel::server::service_build {
namespace {

const config::AccessGrant anyone{};
const config::AccessGrant authenticated{.authenticated = true};
const config::AccessGrant never{.never = true};
const metadata::RoleRequirement open_requirement{};
const metadata::RoleRequirement authenticated_requirement{.authenticated = true};

metadata::SecurityPolicy build(const config::SecuritySection& section) {
  auto policy = build_security_policy(section);
  EXPECT_TRUE(policy.has_value()) << policy.error();
  return policy ? std::move(*policy) : metadata::SecurityPolicy{};
}

TEST(BuildSecurityPolicy, WriteStandsInForInsertUpdateDeleteButNotRead) {
  config::SecuritySection section;
  section.sets["Orders"].write = authenticated;
  section.sets["Lines"].write = anyone;
  section.sets["Lines"].delete_grant = never;
  const metadata::SecurityPolicy policy = build(section);

  const metadata::SetAccess& orders = policy.access.at("Orders");
  EXPECT_FALSE(orders.read.has_value());
  EXPECT_EQ(orders.insert, authenticated_requirement);
  EXPECT_EQ(orders.update, authenticated_requirement);
  EXPECT_EQ(orders.delete_requirement, authenticated_requirement);

  const metadata::SetAccess& lines = policy.access.at("Lines");
  EXPECT_EQ(lines.insert, open_requirement);
  EXPECT_EQ(lines.update, open_requirement);
  EXPECT_EQ(lines.delete_requirement, metadata::RoleRequirement{.never = true});
  EXPECT_FALSE(policy.script_inserts.contains("Lines"));
  EXPECT_TRUE(policy.request_calculations.contains("Lines"));
}

TEST(BuildSecurityPolicy, RoleListsImplyAuthentication) {
  EXPECT_EQ(role_requirement_from_roles(config::AccessGrant{.roles = {"editor", "admin"}}),
            (metadata::RoleRequirement{.roles = {"editor", "admin"}, .authenticated = true}));
  EXPECT_EQ(role_requirement_from_roles(anyone), open_requirement);
}

TEST(BuildSecurityPolicy, ScriptInsertsTakeTheInsertRequirement) {
  config::SecuritySection section;
  config::SetSecurity& orders = section.sets["Orders"];
  orders.insert = authenticated;
  orders.write = never;
  orders.script_inserts.push_back({{"Imports"}, config::AccessGrant{.roles = {"clerk"}}});
  config::SecuritySection other = section;
  other.sets["Lines"].script_inserts.push_back({{"Imports"}, anyone});  // the same source in another set
  const metadata::SecurityPolicy policy = build(other);

  EXPECT_FALSE(policy.access.at("Orders").insert.has_value());
  EXPECT_EQ(policy.access.at("Orders").update, metadata::RoleRequirement{.never = true});
  const metadata::ScriptInsertPolicy& scripts = policy.script_inserts.at("Orders");
  EXPECT_EQ(scripts.insert, authenticated_requirement);
  EXPECT_EQ(scripts.grants.at("Imports"), (metadata::RoleRequirement{.roles = {"clerk"}, .authenticated = true}));
  EXPECT_TRUE(policy.script_inserts.contains("Lines"));

  section.sets["Orders"].script_inserts.push_back({{"Imports"}, anyone});
  auto repeated = build_security_policy(section);
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error(), "security.Orders.scriptInserts repeats virtual add source `Imports`");
}

TEST(BuildSecurityPolicy, OwnersOperationsAndDefault) {
  config::SecuritySection section;
  section.default_access = config::UndeclaredAccess::open;
  section.sets["Orders"].owner = "owner_id";
  section.sets["Orders"].owner_issuer = "owner_issuer";
  section.sets["Orders"].operations["approve"] = authenticated;
  section.sets["Lines"].operations["approve"] = never;
  const metadata::SecurityPolicy policy = build(section);

  EXPECT_EQ(policy.access.at("Orders").owner, (metadata::SetOwner{"owner_id", "owner_issuer"}));
  EXPECT_FALSE(policy.access.at("Lines").owner.has_value());
  EXPECT_EQ(policy.operations.size(), 2U);
  EXPECT_EQ(policy.operations.at({"Orders", "approve"}), authenticated_requirement);
  EXPECT_EQ(policy.operations.at({"Lines", "approve"}), metadata::RoleRequirement{.never = true});
  EXPECT_EQ(policy.undeclared, config::UndeclaredAccess::open);
}

}  // namespace
}  // namespace vorel::server::service_build
