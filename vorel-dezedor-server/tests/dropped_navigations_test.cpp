#include "service_build/dropped_navigations.hpp"

#include <gtest/gtest.h>

#include <vorel/definitions/yaml_definition.hpp>

namespace vorel::server::service_build {
namespace {

definitions::DataSourceDefinition definition(std::string_view yaml) {
  auto parsed = definitions::read_yaml_definition(yaml);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? std::move(*parsed) : definitions::DataSourceDefinition{};
}

definitions::DefinitionSet orders_from(std::string_view path) {
  definitions::DefinitionSet set;
  set.definitions.push_back(definition("id: Orders\nfields:\n  - {name: customer, foreignKey: Customers.id}\n"));
  set.definitions.push_back(definition("id: Customers\nfields:\n  - {name: id}\n"));
  if (!path.empty()) set.sources["Orders"] = path;
  set.sources["Customers"] = "/defs/Customers.ds.yaml";
  return set;
}

const ModelDiagnostic mismatch{.data_source = "Orders",
                               .message = "Int64 to String",
                               .field = "customer",
                               .kind = ModelDiagnosticKind::foreign_key_type_mismatch};
const DroppedNavigation dropped_customer{"Orders", "customer", "Customers", "the key types differ"};

TEST(ReportDroppedNavigations, MismatchInAYamlDefinitionRefuses) {
  struct Case {
    std::string_view path;
    ModelDiagnostic diagnostic;
    std::string_view expected;
  };
  ModelDiagnostic without_field = mismatch;
  without_field.field.reset();
  ModelDiagnostic unknown_field = mismatch;
  unknown_field.field = "nothing";
  ModelDiagnostic unknown_source = mismatch;
  unknown_source.data_source = "Ghost";
  const Case cases[] = {
      {"/defs/Orders.ds.yaml", mismatch,
       "/defs/Orders.ds.yaml: DataSource `Orders`, field `customer`: foreignKey `Customers.id` relates Int64 to String; "
       "the navigation it makes could not be followed"},
      {"", mismatch,
       "DataSource `Orders`, field `customer`: foreignKey `Customers.id` relates Int64 to String; the navigation it "
       "makes could not be followed"},
      {"/defs/Orders.ds.yaml", without_field,
       "/defs/Orders.ds.yaml: DataSource `Orders`, field `?`: foreignKey `?` relates Int64 to String; the navigation "
       "it makes could not be followed"},
      {"/defs/Orders.ds.yaml", unknown_field,
       "/defs/Orders.ds.yaml: DataSource `Orders`, field `nothing`: foreignKey `?` relates Int64 to String; the "
       "navigation it makes could not be followed"},
      {"/defs/Orders.ds.yaml", unknown_source,
       "DataSource `Ghost`, field `customer`: foreignKey `?` relates Int64 to String; the navigation it makes could "
       "not be followed"},
  };
  for (const Case& c : cases) {
    const ModelDiagnostic diagnostics[] = {
        {.data_source = "Orders", .message = "other", .field = "customer", .kind = ModelDiagnosticKind::no_key},
        c.diagnostic};
    auto report = report_dropped_navigations(orders_from(c.path), diagnostics, {&dropped_customer, 1}, {});
    ASSERT_FALSE(report.has_value()) << c.expected;
    EXPECT_EQ(report.error(), c.expected);
  }
}

TEST(ReportDroppedNavigations, XmlDefinitionsOnlyWarn) {
  const definitions::DefinitionSet set = orders_from("/defs/Orders.ds.xml");
  EXPECT_TRUE(needs_navigation_conflicts(set, {&dropped_customer, 1}));
  auto report = report_dropped_navigations(set, {&mismatch, 1}, {&dropped_customer, 1}, {});
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(*report, (std::vector<std::string>{"/defs/Orders.ds.xml: the navigation `customer` of `Orders` to "
                                               "`Customers` is dropped: the key types differ"}));

  definitions::DefinitionSet unlisted = set;
  unlisted.sources.erase("Orders");  // not XML any more, and without a path
  EXPECT_FALSE(needs_navigation_conflicts(unlisted, {&dropped_customer, 1}));
  auto yaml_only = report_dropped_navigations(unlisted, {}, {&dropped_customer, 1}, {});
  ASSERT_TRUE(yaml_only.has_value());
  EXPECT_TRUE(yaml_only->empty());
}

TEST(ReportDroppedNavigations, RulesNeedingAnXmlNavigationRefuse) {
  const definitions::DefinitionSet set = orders_from("/defs/Orders.ds.xml");
  const NavigationConflict conflicts[] = {
      {"Customers", "orders", "Orders", "ignored: not XML", {{"a", "b", "c"}}},
      {"Orders",
       "customer",
       "Customers",
       "the key types differ",
       {{"customer", "validator `isUnique` of `customer`", "it follows the navigation"},
        {"customer", "validator `hasRelatedRecord` of `customer`", "it follows the navigation"}}},
  };
  auto report = report_dropped_navigations(set, {&mismatch, 1}, {&dropped_customer, 1}, conflicts);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error(),
            "/defs/Orders.ds.xml: DataSource `Orders`: the navigation `customer` to `Customers` is dropped, because the "
            "key types differ; the rule(s) that need it cannot be enforced:\n"
            "  `customer`: validator `isUnique` of `customer` (it follows the navigation)\n"
            "  `customer`: validator `hasRelatedRecord` of `customer` (it follows the navigation)");

  // A YAML mismatch is reported before any conflict.
  definitions::DefinitionSet mixed = set;
  mixed.sources["Orders"] = "/defs/Orders.ds.yaml";
  ModelDiagnostic customers_mismatch = mismatch;
  customers_mismatch.data_source = "Customers";
  customers_mismatch.field = "id";
  auto first = report_dropped_navigations(mixed, {&customers_mismatch, 1}, {}, conflicts);
  ASSERT_FALSE(first.has_value());
  EXPECT_TRUE(first.error().starts_with("/defs/Customers.ds.yaml: DataSource `Customers`, field `id`: foreignKey `?`"))
      << first.error();
}

}  // namespace
}  // namespace vorel::server::service_build
