#include "build/access_stage.hpp"

#include <gtest/gtest.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/metadata/access_policy.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build.hpp>

#include "build/model_fixtures.hpp"
#include "build/publication_stages.hpp"

namespace vorel::metadata {
namespace {

std::vector<std::string> role_names(const catalog::RoleRequirement& requirement) {
  std::vector<std::string> names;
  for (const ir::SharedText& role : requirement.roles) names.emplace_back(role.view());
  return names;
}

constexpr catalog::AccessOperation all_kinds[] = {catalog::AccessOperation::read, catalog::AccessOperation::insert,
                                                  catalog::AccessOperation::update, catalog::AccessOperation::delete_};

struct AccessFixture {
  ServiceSettings settings;
  BuildContext context{settings};
  catalog::ServiceCatalog catalog;
  std::vector<UndeclaredEntry> undeclared;
  std::map<std::pair<std::string, std::string>, catalog::FieldAccess> stream_rules;

  void add_set(std::string_view name, bool exempt = false, std::vector<std::string_view> operations = {}) {
    auto set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText(std::string_view("db")));
    set.policy_exempt = exempt;
    for (const std::string_view operation : operations) {
      set.operation_grants.push_back(
          {.name = ir::SharedText(operation), .governed_part = ir::SharedText(std::string_view("run"))});
    }
    catalog = std::move(catalog).with_set(std::move(set));
  }
  void run() {
    apply_access_policies(context, catalog, undeclared, stream_rules);
    drop_exempt_undeclared(catalog, undeclared);
  }
  void add_definition(std::string_view name, std::string_view text) {
    context.merged_definitions.emplace(std::string(name), testing::definition(text));
  }
  const catalog::SetAccessPolicy* policy(std::string_view set) const {
    for (const auto& [name, policy] : catalog.access_policies) {
      if (name == set) return dynamic_cast<const catalog::SetAccessPolicy*>(policy.get());
    }
    return nullptr;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> texts;
    for (const auto& entry : undeclared) texts.push_back(entry.set + "." + entry.entry + (entry.is_operation ? "()" : ""));
    return texts;
  }
};

TEST(ApplyAccessPolicies, UnderClosedEveryUndeclaredKindStaysRefused) {
  AccessFixture f;
  f.add_set("Orders");
  f.add_set("Exempt", true);
  f.run();
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"Orders.read", "Orders.insert", "Orders.update", "Orders.delete"}));
  ASSERT_NE(f.policy("Orders"), nullptr);
  EXPECT_EQ(f.policy("Orders")->undeclared.size(), 4u);
  EXPECT_FALSE(f.policy("Orders")->is_unrestricted());
  EXPECT_NE(f.catalog.access_policy_of("Orders"), nullptr);
  EXPECT_EQ(f.policy("Exempt"), nullptr);
}

TEST(ApplyAccessPolicies, UnderOpenUndeclaredKindsAreListedButAllowed) {
  AccessFixture f;
  f.settings.security.undeclared = UndeclaredAccess::open;
  f.add_set("Orders");
  f.run();
  EXPECT_EQ(f.entries().size(), 4u);
  EXPECT_TRUE(f.policy("Orders")->undeclared.empty());
  EXPECT_EQ(f.catalog.access_policy_of("Orders"), nullptr);  // it restricts nothing
}

TEST(ApplyAccessPolicies, DeclaredKindsLeaveTheUndeclaredListAndTakeTheirRequirement) {
  AccessFixture f;
  const RoleRequirement writers{.roles = {"clerk"}, .authenticated = true};
  f.settings.security.access["Orders"] = {.insert = writers, .update = writers, .delete_requirement = writers,
                                          .owner = SetOwner{.property = "ownerId"}};
  f.settings.security.request_calculations["Orders"] = RequestCalculationRoles{{"analyst"}};
  f.add_set("Orders");
  f.run();
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"Orders.read"}));
  const catalog::SetAccessPolicy& policy = *f.policy("Orders");
  EXPECT_EQ(role_names(policy.update), (std::vector<std::string>{"clerk"}));
  EXPECT_TRUE(policy.update.authenticated);
  EXPECT_TRUE(catalog::is_empty_requirement(policy.read));
  ASSERT_EQ(policy.owner_rules.size(), 1u);
  EXPECT_EQ(policy.owner_rules[0].owner_property.view(), "ownerId");
  EXPECT_FALSE(policy.owner_rules[0].issuer_property.has_value());
  const catalog::EntitySet& set = f.catalog.sets()[0];
  EXPECT_EQ(set.request_calculations.mode, catalog::RequestCalculations::Mode::roles);
  EXPECT_EQ(set.request_calculations.roles[0].view(), "analyst");
}

TEST(ApplyAccessPolicies, BoundOperationsTakeTheirGrantsOrAreListed) {
  for (const UndeclaredAccess mode : {UndeclaredAccess::closed, UndeclaredAccess::open}) {
    AccessFixture f;
    f.settings.security.undeclared = mode;
    f.settings.security.access["Orders"] = {.read = RoleRequirement{}, .insert = RoleRequirement{},
                                            .update = RoleRequirement{}, .delete_requirement = RoleRequirement{}};
    f.settings.security.operations[{"Orders", "approve"}] = RoleRequirement{.roles = {"boss"}, .authenticated = true};
    f.add_set("Orders", false, {"approve", "cancel"});
    f.run();
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"Orders.cancel()"}));
    const auto& grants = f.catalog.sets()[0].operation_grants;
    ASSERT_EQ(grants[0].grants.size(), 1u);
    EXPECT_EQ(grants[0].grants[0].roles[0].view(), "boss");
    EXPECT_EQ(grants[1].grants.size(), mode == UndeclaredAccess::open ? 1u : 0u);
  }
}

TEST(ApplyAccessPolicies, DefinitionWarningsBecomeSecurityDiagnosticsAndStreamFieldRulesMoveOut) {
  AccessFixture f;
  f.add_definition("Docs", R"({"ID": "Docs", "ownerIdField": "owner", "guestUserId": "guest", "fields": [
      {"name": "file", "viewRequiresRole": "reader"}, {"name": "title", "viewRequires": "$session.region == 'eu'"},
      {"name": "body"}]})");
  f.settings.stream_declarations.push_back({.set = "Docs", .property = "File", .stream_field = "file"});
  f.settings.stream_declarations.push_back({.set = "Docs", .property = "Body"});
  f.add_set("Docs");
  f.run();
  ASSERT_EQ(f.context.diagnostics.size(), 2u);
  EXPECT_EQ(f.context.diagnostics[0].kind, ModelDiagnosticKind::security);
  EXPECT_EQ(f.context.diagnostics[0].data_source, "Docs");
  EXPECT_EQ(f.context.diagnostics[0].message,
            "Docs: guestUserId is not carried; an anonymous caller is denied by the authentication the owner field "
            "implies");
  EXPECT_TRUE(f.context.diagnostics[1].message.starts_with("Docs.title: `viewRequires` is the expression"));
  const catalog::SetAccessPolicy& policy = *f.policy("Docs");
  ASSERT_EQ(policy.fields.size(), 1u);
  EXPECT_TRUE(policy.fields.at("title").read_roles.never);  // an untranslatable check denies the field
  ASSERT_TRUE(f.stream_rules.contains({"Docs", "file"}));
  EXPECT_EQ(role_names(f.stream_rules.at({"Docs", "file"}).read_roles), (std::vector<std::string>{"reader"}));
  ASSERT_EQ(policy.owner_rules.size(), 1u);
  EXPECT_EQ(policy.owner_rules[0].owner_property.view(), "owner");
}

TEST(ApplyAccessPolicies, ADefinitionWithRequiresRoleGrantsExactlyThatRole) {
  for (const UndeclaredAccess mode : {UndeclaredAccess::closed, UndeclaredAccess::open}) {
    AccessFixture f;
    f.settings.security.undeclared = mode;
    f.add_definition("Orders", R"({"ID": "Orders", "requiresRole": "auditor"})");
    f.add_set("Orders");
    f.run();
    EXPECT_TRUE(f.entries().empty());
    EXPECT_TRUE(f.context.diagnostics.empty());
    const catalog::SetAccessPolicy* policy = f.policy("Orders");
    ASSERT_NE(policy, nullptr);
    EXPECT_TRUE(policy->undeclared.empty());
    for (const catalog::AccessOperation kind : all_kinds) {
      EXPECT_EQ(role_names(policy->roles_of(kind)), (std::vector<std::string>{"auditor"}));
      EXPECT_TRUE(policy->roles_of(kind).authenticated);
      EXPECT_FALSE(policy->roles_of(kind).never);
    }
    EXPECT_NE(f.catalog.access_policy_of("Orders"), nullptr);
  }
}

TEST(ApplyAccessPolicies, TheSecuritySectionReplacesADeclaredKindsRolesAndAddsItsOwner) {
  AccessFixture f;
  f.add_definition("Orders", R"({"ID": "Orders", "requiresRole": "auditor"})");
  f.settings.security.access["Orders"] = {.read = RoleRequirement{.authenticated = true},
                                          .owner = SetOwner{.property = "owner", .issuer_property = "issuer"}};
  f.add_set("Orders");
  f.run();
  const catalog::SetAccessPolicy& policy = *f.policy("Orders");
  EXPECT_TRUE(policy.read.roles.empty());
  EXPECT_TRUE(policy.read.authenticated);
  EXPECT_EQ(role_names(policy.update), (std::vector<std::string>{"auditor"}));
  ASSERT_EQ(policy.owner_rules.size(), 1u);
  EXPECT_EQ(policy.owner_rules[0].issuer_property->view(), "issuer");
}

TEST(ApplyAccessPolicies, AnOwnerFieldAloneLeavesEveryKindUndeclaredAndRefusedUnderClosed) {
  AccessFixture f;
  f.add_definition("Orders", R"({"ID": "Orders", "ownerIdField": "ownerId"})");
  f.add_set("Orders");
  f.run();
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"Orders.read", "Orders.insert", "Orders.update", "Orders.delete"}));
  EXPECT_EQ(f.policy("Orders")->undeclared.size(), 4u);
  EXPECT_NE(f.catalog.access_policy_of("Orders"), nullptr);
}

TEST(ApplyAccessPolicies, ARequiresThatIsNotAConstantDeniesEvenWhenTheSectionOpensTheKind) {
  AccessFixture f;
  f.settings.security.undeclared = UndeclaredAccess::open;
  f.settings.security.access["Orders"] = {.read = RoleRequirement{}};
  f.add_definition("Orders", R"({"ID": "Orders", "requires": "$session.region == 'eu'"})");
  f.add_set("Orders");
  f.run();
  ASSERT_EQ(f.context.diagnostics.size(), 4u);  // one per operation kind
  EXPECT_EQ(f.context.diagnostics[0].kind, ModelDiagnosticKind::security);
  for (const catalog::AccessOperation kind : all_kinds) {
    EXPECT_TRUE(refuses_everyone(f.policy("Orders"), kind));
  }

  CsdlDocument document;
  document.schema.entity_container = CsdlEntityContainer{.entity_sets = {{.name = "Orders"}}};
  publish_set_capabilities(document, f.catalog);
  const auto& annotations = document.schema.entity_container->entity_sets[0].annotations;
  const auto read = std::find_if(annotations.begin(), annotations.end(),
                                 [](const CsdlAnnotation& a) { return a.term == "Capabilities.ReadRestrictions"; });
  ASSERT_NE(read, annotations.end());
  EXPECT_EQ(read->value.record_values[0].value, AnnotationValue::make_bool(false));
}

TEST(ApplyAccessPolicies, ScriptInsertsAndAlwaysEnforcedSetsKeepTheirPolicy) {
  AccessFixture f;
  f.settings.security.undeclared = UndeclaredAccess::open;
  f.settings.security.script_inserts["Orders"] = {.insert = RoleRequirement{.authenticated = true},
                                                  .grants = {{"Feed", RoleRequirement{.roles = {"bot"}}}}};
  f.settings.always_enforced.insert("Tags");
  f.add_set("Orders");
  f.add_set("Tags");
  f.run();
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"Orders.read", "Orders.update", "Orders.delete", "Tags.read",
                                                   "Tags.insert", "Tags.update", "Tags.delete"}));
  const catalog::SetAccessPolicy& orders = *f.policy("Orders");
  ASSERT_TRUE(orders.script_inserts.has_value());
  EXPECT_TRUE(orders.script_inserts->insert->authenticated);
  EXPECT_EQ(role_names(orders.script_inserts->grants.at("Feed")), (std::vector<std::string>{"bot"}));
  EXPECT_NE(f.catalog.access_policy_of("Orders"), nullptr);
  EXPECT_TRUE(f.policy("Tags")->always_enforced);
  EXPECT_NE(f.catalog.access_policy_of("Tags"), nullptr);
}

}  // namespace
}  // namespace vorel::metadata
