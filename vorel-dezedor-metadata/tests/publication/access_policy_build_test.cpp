#include <vorel/metadata/access_policy_build.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using catalog::AccessOperation;
using catalog::RoleRequirement;

constexpr AccessOperation all_kinds[] = {AccessOperation::read, AccessOperation::insert, AccessOperation::update,
                                         AccessOperation::delete_};

std::vector<std::string> names(const std::vector<ir::SharedText>& roles) {
  std::vector<std::string> out;
  for (const auto& role : roles) out.emplace_back(role.view());
  return out;
}

struct Expected {
  std::vector<std::string> roles;
  bool never = false;
  bool authenticated = false;
};

void expect_roles(const RoleRequirement& actual, const Expected& expected) {
  EXPECT_EQ(names(actual.roles), expected.roles);
  EXPECT_EQ(actual.never, expected.never);
  EXPECT_EQ(actual.authenticated, expected.authenticated);
}

AccessPolicyBuild build(std::string_view definition) {
  const auto json = platform::parse_json(definition);
  EXPECT_TRUE(json) << definition;
  static const std::vector<std::string> context_values{"tenant"};
  return build_access_policy("Orders", *json, context_values);
}

TEST(BuildAccessPolicy, ANonObjectGivesTheDefaultPolicy) {
  const auto result = build("[]");
  EXPECT_EQ(result.policy.undeclared.size(), 4u);
  // Undeclared kinds are refused unless the service's default opens them, so they restrict.
  EXPECT_FALSE(result.policy.is_unrestricted());
  EXPECT_TRUE(result.diagnostics.empty());
}

TEST(BuildAccessPolicy, DataSourceRolesApplyToEveryKind) {
  auto result = build(R"({"requiresRole":"admin, ,staff"})");
  for (const auto kind : all_kinds) {
    expect_roles(result.policy.roles_of(kind), {{"admin", "staff"}, false, true});
  }
  EXPECT_TRUE(result.policy.undeclared.empty());
  EXPECT_FALSE(result.policy.is_unrestricted());
}

TEST(BuildAccessPolicy, AnOwnerFieldImpliesAuthenticationUnlessSwitchedOff) {
  auto owned = build(R"({"ownerIdField":" owner "})");
  for (const auto kind : all_kinds) expect_roles(owned.policy.roles_of(kind), {{}, false, true});
  EXPECT_EQ(owned.policy.undeclared.size(), 4u);
  ASSERT_EQ(owned.policy.owner_rules.size(), 1u);
  EXPECT_EQ(owned.policy.owner_rules[0].owner_property, "owner");
  EXPECT_FALSE(owned.policy.owner_rules[0].null_read);
  EXPECT_FALSE(owned.policy.owner_rules[0].null_write);

  auto anonymous = build(R"({"ownerIdField":"owner","requiresAuthentication":"FALSE"})");
  for (const auto kind : all_kinds) expect_roles(anonymous.policy.roles_of(kind), {{}, false, false});
  EXPECT_TRUE(anonymous.policy.undeclared.empty());

  auto with_roles = build(R"({"requiresAuthentication":false,"requiresRole":"r"})");
  expect_roles(with_roles.policy.read, {{"r"}, false, true});
}

TEST(BuildAccessPolicy, OwnerNullAccessRolesAndGuest) {
  auto view = build(R"({"ownerIdField":"o","ownerIdNullAccess":"View","guestUserId":"guest"})");
  ASSERT_EQ(view.policy.owner_rules.size(), 1u);
  EXPECT_FALSE(view.policy.owner_rules[0].null_read);
  EXPECT_FALSE(view.policy.owner_rules[0].null_write);
  EXPECT_EQ(view.diagnostics, (std::vector<std::string>{
                                  "Orders: guestUserId is not carried; an anonymous caller is denied by the "
                                  "authentication the owner field implies"}));
  auto edit = build(R"({"ownerIdField":"o","ownerIdNullAccess":"edit","ownerIdNullRole":"a,b"})");
  EXPECT_TRUE(edit.policy.owner_rules[0].null_read);
  EXPECT_TRUE(edit.policy.owner_rules[0].null_write);
  EXPECT_EQ(names(edit.policy.owner_rules[0].null_roles), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(build(R"({"guestUserId":"guest"})").diagnostics.empty());
}

TEST(BuildAccessPolicy, DefaultBindingRolesComeBeforeTheDataSources) {
  const auto result = build(
      R"({"requiresRole":"b","operationBindings":[{"operationType":"fetch","requiresRole":"a"},{"operationType":"fetch","operationId":"x"}]})");
  expect_roles(result.policy.read, {{"a", "b"}, false, true});
  expect_roles(result.policy.insert, {{"b"}, false, true});
  expect_roles(result.policy.remove, {{"b"}, false, true});
}

TEST(BuildAccessPolicy, ConstantRequiresDenyOrDeclare) {
  auto denied = build(R"({"requires":"false"})");
  for (const auto kind : all_kinds) expect_roles(denied.policy.roles_of(kind), {{}, true, false});
  EXPECT_TRUE(denied.policy.requirements.empty());
  EXPECT_TRUE(denied.diagnostics.empty());

  auto open = build(R"({"requires":"${true}"})");
  for (const auto kind : all_kinds) expect_roles(open.policy.roles_of(kind), {{}, false, false});
  EXPECT_TRUE(open.policy.undeclared.empty());
  EXPECT_TRUE(open.policy.is_unrestricted());
}

TEST(BuildAccessPolicy, AnUntranslatableRequiresDeniesEveryKindWithItsLabel) {
  const auto result = build(R"({"requires":" $session.region == 'eu' "})");
  for (const auto kind : all_kinds) expect_roles(result.policy.roles_of(kind), {{}, true, false});
  ASSERT_EQ(result.diagnostics.size(), 4u);
  EXPECT_EQ(result.diagnostics[0],
            "Orders fetch: `requires` is the expression `$session.region == 'eu'`, which reads what OData does not "
            "carry (session or request attributes, privileges, other DataSources); the operation is denied");
  EXPECT_TRUE(result.diagnostics[3].starts_with("Orders remove: `requires`"));
}

TEST(BuildAccessPolicy, ADefaultBindingWithItsOwnOwnerFieldIsDenied) {
  const auto result = build(R"({"requiresRole":"b","operationBindings":[{"operationType":"add","ownerIdField":"o"}]})");
  expect_roles(result.policy.insert, {{}, true, false});
  expect_roles(result.policy.read, {{"b"}, false, true});
  EXPECT_EQ(result.diagnostics, (std::vector<std::string>{
                                    "Orders add: the binding's own ownerIdField is not carried; the operation is denied"}));
}

TEST(BuildAccessPolicy, NamedBindingsYieldGrantsOnlyWhenTheirAccessIsCarried) {
  const auto result = build(R"({"requiresRole":"b","operationBindings":[
      {"operationType":"update","requires":"false"},
      {"operationId":" approve ","operationType":"update","requiresRole":"mgr"},
      {"operationId":"peek","requiresWhen":{"fieldName":"x"}},
      {"operationId":"guest","requiresRole":"g","guestUserId":"anon"},
      {"operationId":"session","requires":"$session.x"},
      {"operationId":"plain"},
      {"operationId":"odd","operationType":"custom","requiresRole":"c"}]})");
  ASSERT_EQ(result.policy.binding_grants.size(), 2u);
  const auto& approve = result.policy.binding_grants[0];
  EXPECT_EQ(approve.operation_id, "approve");
  EXPECT_EQ(approve.operation, AccessOperation::update);
  // Without a `requires` of its own it takes the default update binding's, which denies.
  expect_roles(approve.roles, {{"mgr", "b"}, true, true});
  EXPECT_FALSE(approve.requirement);
  const auto& peek = result.policy.binding_grants[1];
  EXPECT_EQ(peek.operation, AccessOperation::read);
  expect_roles(peek.roles, {{"b"}, false, true});
  EXPECT_TRUE(result.diagnostics.empty());
}

TEST(BuildAccessPolicy, CreatorOverridesIsReportedWhereAChecksStands) {
  const auto reported = build(R"({"requiresRole":"r","creatorOverrides":"TRUE"})");
  ASSERT_EQ(reported.diagnostics.size(), 4u);
  EXPECT_EQ(reported.diagnostics[1],
            "Orders add: creatorOverrides (a failed check narrowing the request to the caller's own rows) is not "
            "carried; the check stands");
  EXPECT_TRUE(build(R"({"requiresRole":"r","creatorOverrides":" TRUE"})").diagnostics.empty());
  EXPECT_TRUE(build(R"({"creatorOverrides":true})").diagnostics.empty());
}

TEST(ParseAccessFlagAndRoleList, ReadingRules) {
  const auto flag = [](std::string_view json) {
    const auto value = platform::parse_json(json);
    return parse_access_flag(&*value);
  };
  EXPECT_EQ(flag("true"), true);
  EXPECT_EQ(flag(R"(" False ")"), false);
  EXPECT_EQ(flag(R"("yes")"), std::nullopt);
  EXPECT_EQ(flag("1"), std::nullopt);
  EXPECT_EQ(flag("null"), std::nullopt);
  EXPECT_EQ(parse_access_flag(nullptr), std::nullopt);
  EXPECT_EQ(names(split_role_list("a, ,b")), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(split_role_list(" , ").empty());
}

const catalog::FieldAccess* field(const AccessPolicyBuild& result, std::string_view name) {
  const auto found = result.policy.fields.find(name);
  return found == result.policy.fields.end() ? nullptr : &found->second;
}

TEST(FieldAccess, EditCombinesWithInitAndUpdate) {
  const auto result = build(R"({"fields":[
      {"name":"a","editRequiresRole":"a","initRequiresRole":"b"},
      {"name":"b","editRequiresRole":"a, b","initRequiresRole":"b, a"},
      {"name":"c","editRequiresRole":"a","initRequiresRole":" a "},
      {"name":"d","editRequiresAuthentication":"True","updateRequiresRole":"u"}]})");
  ASSERT_EQ(result.diagnostics.size(), 2u);
  EXPECT_EQ(result.diagnostics[0],
            "Orders.a: two different role requirements on one field are not combined; the field is denied");
  EXPECT_TRUE(result.diagnostics[1].starts_with("Orders.b: two different"));
  expect_roles(field(result, "a")->insert_roles, {{}, true, false});
  expect_roles(field(result, "a")->update_roles, {{"a"}, false, true});
  expect_roles(field(result, "b")->insert_roles, {{}, true, false});
  expect_roles(field(result, "c")->insert_roles, {{"a"}, false, true});
  expect_roles(field(result, "d")->insert_roles, {{}, false, true});
  expect_roles(field(result, "d")->update_roles, {{"u"}, false, true});
  expect_roles(field(result, "d")->read_roles, {{}, false, false});
}

TEST(FieldAccess, OnlyRestrictingFieldsAreRecorded) {
  const auto result = build(R"({"fields":[
      {"name":"open","viewRequires":"true"},
      {"name":"closed","viewRequires":"false"},
      {"name":"signed","viewRequiresRole":" , "},
      {"name":"words","editRequiresAuthentication":" True"},
      {"name":"yes","editRequiresAuthentication":"yes"},
      {"name":"one","editRequiresAuthentication":1},
      {"name":7,"viewRequiresRole":"r"},
      {"name":"twice","viewRequiresRole":"first"},
      {"name":"twice"},
      {"name":"again","viewRequiresRole":"first"},
      {"name":"again","viewRequiresRole":"second"}]})");
  EXPECT_EQ(field(result, "open"), nullptr);
  expect_roles(field(result, "closed")->read_roles, {{}, true, false});
  expect_roles(field(result, "signed")->read_roles, {{}, false, true});
  EXPECT_EQ(field(result, "words"), nullptr);
  EXPECT_EQ(field(result, "yes"), nullptr);
  EXPECT_EQ(field(result, "one"), nullptr);
  expect_roles(field(result, "twice")->read_roles, {{"first"}, false, true});
  expect_roles(field(result, "again")->read_roles, {{"second"}, false, true});
  EXPECT_EQ(result.policy.fields.size(), 4u);
}

TEST(FieldAccess, AnUntranslatableRequiresDeniesTheField) {
  const auto result = build(R"({"fields":[{"name":"salary","editRequires":"$userId == 'boss'"}]})");
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0],
            "Orders.salary: `editRequires` is the expression `$userId == 'boss'`, which reads what OData does not "
            "carry (session or request attributes, privileges, other DataSources); the field is denied");
  expect_roles(field(result, "salary")->insert_roles, {{}, true, false});
  expect_roles(field(result, "salary")->update_roles, {{}, true, false});
  expect_roles(field(result, "salary")->read_roles, {{}, false, false});
}

}  // namespace
}  // namespace vorel::metadata
