#include "build/access_stage.hpp"

#include <gtest/gtest.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/access_policy.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

#include "build/model_fixtures.hpp"
#include "build/publication_stages.hpp"

namespace vorel::metadata {
namespace {

struct AccessFixture {
  ServiceSettings settings;
  BuildContext context{settings};
  ModelBuildHooks hooks;
  catalog::ServiceCatalog catalog;
  std::vector<UndeclaredEntry> undeclared;
  std::map<std::pair<std::string, std::string>, FieldAccessRule> stream_rules;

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
    apply_access_policies(context, hooks, catalog, undeclared, stream_rules);
    drop_exempt_undeclared(catalog, undeclared);
  }
  const SetAccessPolicy* policy(std::string_view set) const {
    for (const auto& [name, policy] : catalog.access_policies) {
      if (name == set) return dynamic_cast<const SetAccessPolicy*>(policy.get());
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
  EXPECT_EQ(f.policy("Orders")->requirements.at(AccessKind::update), writers);
  ASSERT_EQ(f.policy("Orders")->owners.size(), 1u);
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

TEST(ApplyAccessPolicies, BuilderWarningsBecomeSecurityDiagnosticsAndStreamFieldRulesMoveOut) {
  AccessFixture f;
  f.context.merged_definitions.emplace("Docs", testing::definition(R"({"ID": "Docs"})"));
  f.settings.stream_declarations.push_back({.set = "Docs", .property = "File", .stream_field = "file"});
  f.hooks.build_access_policy = [](std::string_view, const platform::Json&, const ServiceSettings&) {
    SetAccessPolicy policy;
    policy.field_rules["file"] = {.read = {.roles = {"reader"}, .authenticated = true}};
    policy.field_rules["title"] = {};
    return std::pair(policy, std::vector<std::string>{"first warning", "second warning"});
  };
  f.add_set("Docs");
  f.run();
  ASSERT_EQ(f.context.diagnostics.size(), 2u);
  EXPECT_EQ(f.context.diagnostics[0].kind, ModelDiagnosticKind::security);
  EXPECT_EQ(f.context.diagnostics[1].message, "second warning");
  EXPECT_EQ(f.policy("Docs")->field_rules.size(), 1u);
  ASSERT_TRUE(f.stream_rules.contains({"Docs", "file"}));
  EXPECT_EQ(f.stream_rules.at({"Docs", "file"}).read.roles[0], "reader");
}

TEST(ApplyAccessPolicies, DefinitionAccessNobodyCanApplyRefusesEverythingEvenWhenOpen) {
  AccessFixture f;
  f.settings.security.undeclared = UndeclaredAccess::open;
  f.settings.security.access["Orders"] = {.read = RoleRequirement{}};
  f.context.merged_definitions.emplace("Orders", testing::definition(R"({"ID": "Orders", "ownerIdField": "ownerId"})"));
  f.add_set("Orders");
  f.run();
  ASSERT_EQ(f.context.diagnostics.size(), 1u);
  EXPECT_EQ(f.context.diagnostics[0].message,
            "ownerIdField is not applied by this server yet; the set refuses every read and write until the "
            "definition's access rules can be enforced");
  EXPECT_TRUE(refuses_everyone(f.policy("Orders"), AccessKind::read));
  EXPECT_TRUE(refuses_everyone(f.policy("Orders"), AccessKind::remove));

  CsdlDocument document;
  document.schema.entity_container = CsdlEntityContainer{.entity_sets = {{.name = "Orders"}}};
  publish_set_capabilities(document, f.catalog);
  const auto& annotations = document.schema.entity_container->entity_sets[0].annotations;
  const auto read = std::find_if(annotations.begin(), annotations.end(),
                                 [](const CsdlAnnotation& a) { return a.term == "Capabilities.ReadRestrictions"; });
  ASSERT_NE(read, annotations.end());
  EXPECT_EQ(read->value.record_values[0].value, AnnotationValue::make_bool(false));
}

}  // namespace
}  // namespace vorel::metadata
