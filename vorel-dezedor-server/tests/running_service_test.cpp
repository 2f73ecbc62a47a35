#include "service_build/running_service.hpp"

#include <gtest/gtest.h>

#include <vorel/odata/engine.hpp>
#include <vorel/platform/log_capture.hpp>

#include "service_build/prepared_service.hpp"
#include "service_build_fixture.hpp"

namespace vorel::server::service_build {
namespace {

using testing::orders_definition;

class RunningServiceBuild : public testing::ServiceBuildFixture {
 protected:
  // Prepares and builds the service `shop`, whose section text is `shop` (indented by four).
  std::expected<RunningService, std::string> build(const std::string& shop, const std::string& extra = {},
                                                   std::shared_ptr<const MessageCatalogs> messages = nullptr) {
    config_ = config("  shop:\n    root: /shop\n    datasources: [defs]\n" + shop, extra);
    auto prepared = prepare_service(config_, "shop", listen_address());
    if (!prepared) return std::unexpected("prepare: " + config::qualify_service_setting("shop", prepared.error()));
    prepared_ = std::move(*prepared);
    return build_running_service({.config = &config_, .messages = std::move(messages)}, *prepared_, {});
  }

  config::Config config_;
  std::unique_ptr<PreparedService> prepared_;
};

TEST_F(RunningServiceBuild, BuildsTheEngineOfTheDefinitionsAndFillsTheEngineCellWithIt) {
  definition("defs/orders.ds.yaml", orders_definition);
  auto running = build("");
  ASSERT_TRUE(running.has_value()) << running.error();
  ASSERT_NE(running->engine, nullptr);
  EXPECT_EQ(running->engine->settings().service_root, "http://127.0.0.1:8080/shop");
  ASSERT_EQ(running->engine->catalog().sets().size(), 1u);
  EXPECT_EQ(running->engine->catalog().sets()[0].name.view(), "Orders");
  EXPECT_EQ(running->engine_cell->engine(), running->engine);
  ASSERT_EQ(running->sources.size(), 1u);
  EXPECT_TRUE(running->sources.contains("residual"));
  EXPECT_EQ(running->entity_sets, std::vector<std::string>{"Orders"});
  EXPECT_EQ(running->definition_files, 1u);
  EXPECT_EQ(running->settings.max_page_size, 1000u);
  EXPECT_EQ(running->engine->settings().context.values.size(), 0u);
  ASSERT_NE(running->metadata, nullptr);
  EXPECT_EQ(running->metadata->engine, running->engine);
  EXPECT_TRUE(running->metadata->csdl_json.starts_with("{")) << running->metadata->csdl_json;
  EXPECT_NE(running->metadata->csdl_json.find("\"Orders\""), std::string::npos) << running->metadata->csdl_json;
}

// The engine refuses an `$expand` nested deeper than the service's merged `max_expand_depth`.
TEST_F(RunningServiceBuild, TheEngineTakesTheExpandDepthOfTheMergedLimits) {
  definition("defs/orders.ds.yaml", orders_definition);
  struct Case {
    std::string shop;
    std::string extra;
    std::uint16_t expand_limit;
  };
  for (const Case& c : {Case{"", "", 8}, Case{"", "limits: {max_expand_depth: 5}\n", 5},
                        Case{"    limits: {max_expand_depth: 2}\n", "limits: {max_expand_depth: 5}\n", 2}}) {
    SCOPED_TRACE(c.shop + c.extra);
    auto running = build(c.shop, c.extra);
    ASSERT_TRUE(running.has_value()) << running.error();
    EXPECT_EQ(running->engine->settings().expand_limit, c.expand_limit);
  }
}

TEST_F(RunningServiceBuild, EveryBuildIsNewAndLeavesThePreparedServiceAsItWas) {
  definition("defs/orders.ds.yaml", orders_definition);
  auto first = build("");
  ASSERT_TRUE(first.has_value()) << first.error();
  {
    std::lock_guard lock(prepared_->mutex);
    prepared_->discovered_collations[{"Orders", "title"}] = "C";
  }
  auto second = build_running_service({.config = &config_}, *prepared_, {});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(second->engine, first->engine);
  EXPECT_NE(second->engine_cell, first->engine_cell);
  EXPECT_TRUE(prepared_->settings.column_collations.empty()) << "learned collations join the build's copy only";
}

struct Refusal {
  std::string label;
  std::string definition;  // the text of defs/a.ds.yaml
  std::string section;     // added to the service section
  std::string extra;       // added to the top level
  std::string expected;
};

const Refusal refusals[] = {
    {"virtual source", "id: Feed\nserverType: virtual\nfields:\n  - {name: id, type: int, primaryKey: true}\n", "", "",
     "DataSource `Feed`: virtual sources (`serverType: virtual`) are not served by this build"},
    {"script block", std::string(orders_definition) + "script: {language: python, file: x.py}\n", "", "",
     "DataSource `Orders`: a `script:` block needs the script host, which this build does not have"},
    {"operations", std::string(orders_definition) + "operations:\n  - {name: close, handler: close}\n", "", "",
     "DataSource `Orders`: `operations` need operation bindings, which this build does not have"},
    {"page size", orders_definition, "    max_page_size: 0\n", "", "max_page_size: must be at least 1"},
    {"a title XML cannot carry", "id: Orders\ntitle: \"Ring \\a\"\nfields:\n  - {name: id, type: int, primaryKey: true}\n", "", "",
     "the CSDL XML of the service cannot be written: Schema `Vorel` > EntityType `Orders` > Annotation "
     "`Org.OData.Core.V1.Description` holds U+0007, which an XML document cannot carry"},
    {"change tracking", orders_definition, "    change_notifications: true\n", "",
     "change_notifications: change tracking is not served by this build"},
    {"concurrency without a record", std::string(orders_definition) + "concurrency: guarded\n", "", "",
     "DataSource `Orders`: `concurrency` cannot be checked, because the store of this set does not describe its "
     "writes in this build; remove the setting"},
    {"declared concurrency", std::string(orders_definition) + "concurrency: sometimes\n", "", "",
     "prepare: services.shop: DataSource `Orders`: `concurrency: sometimes` is not one of `lastWriteWins`, `guarded`"},
};

TEST_F(RunningServiceBuild, RefusesWithOneTextRelativeToTheServiceSection) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    definition("defs/a.ds.yaml", refusal.definition);
    auto running = build(refusal.section, refusal.extra);
    ASSERT_FALSE(running.has_value());
    EXPECT_EQ(running.error(), refusal.expected);
  }
}

TEST_F(RunningServiceBuild, DeclaredRequestContextReachesTheEngineAndTheModel) {
  definition("defs/orders.ds.yaml", orders_definition);
  auto running = build("    context:\n      values:\n        tenant: {type: Int64, required: true}\n");
  ASSERT_TRUE(running.has_value()) << running.error();
  const auto& values = running->engine->settings().context.values;
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "tenant");
  EXPECT_TRUE(values[0].required);
  ASSERT_EQ(prepared_->settings.extensions.context_values.size(), 1u);
  EXPECT_EQ(prepared_->settings.extensions.context_values[0].name, "tenant");
  EXPECT_NE(running->metadata->csdl_json.find("tenant"), std::string::npos) << running->metadata->csdl_json;
}

TEST_F(RunningServiceBuild, WarnsWhenABindingFiltersOnAContextValueNothingChecks) {
  definition("defs/orders.ds.yaml", std::string(orders_definition) +
                                        "operationBindings:\n  - operationType: fetch\n"
                                        "    criteria: {fieldName: title, value: $session.tenant}\n");
  const std::string unchecked = "    context:\n      values:\n        tenant: {type: String}\n";
  for (const bool authorised : {false, true}) {
    SCOPED_TRACE(authorised ? "authorised" : "unchecked");
    const platform::LogCapture capture("vorel_dezedor_server=warn");
    auto running = build(authorised ? unchecked.substr(0, unchecked.size() - 2) +
                                          ", authorise: {set: Orders, filter: 'title eq context.tenant'}}\n"
                                    : unchecked);
    ASSERT_TRUE(running.has_value()) << running.error();
    std::vector<std::string> warnings;
    for (const auto& event : capture.events()) {
      if (event.message != "unchecked request context used for security") continue;
      const auto* text = event.field("warning");
      ASSERT_NE(text, nullptr);
      warnings.push_back(std::get<std::string>(*text));
    }
    if (authorised) {
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_EQ(warnings, (std::vector<std::string>{
                              "Context value `tenant` has no authorising rule, but the row restriction on `Orders` (its "
                              "fetch binding) filters on it. Any caller can reach any `tenant`'s rows of `Orders` by "
                              "sending a different `tenant`. Add an authorising rule for `tenant`, or stop using it for "
                              "security."}));
    }
  }
}

TEST_F(RunningServiceBuild, RefusesAServiceWhoseRulesDoNotCompile) {
  definition("defs/orders.ds.yaml", orders_definition);
  dir.write("rules.yaml", "rules:\n  - {id: positive, entity: Orders, host: Entity, kind: Constraint, condition: 'id > 0'}\n");
  auto running = build("    rules: rules.yaml\n");
  ASSERT_FALSE(running.has_value());
  EXPECT_TRUE(running.error().starts_with(
      "server rules do not compile: 1 rule(s) do not compile\n  rule `positive` (Constraint) of `Orders`: "))
      << running.error();
}

TEST_F(RunningServiceBuild, BuildsOneVariantPerLocaleOtherThanTheDefaultInKeyOrder) {
  definition("defs/orders.ds.yaml", orders_definition);
  auto catalogs = std::make_shared<const MessageCatalogs>(MessageCatalogs{{"de", {}}, {"en", {}}, {"fr", {}}});
  struct Case {
    std::string i18n;
    std::vector<std::string> localised;
  };
  const Case cases[] = {
      {"i18n:\n  default: en\n  messages: {fr: fr.json, en: en.json, de: de.json}\n", {"de", "fr"}},
      {"i18n:\n  default: en\n  messages: {en: en.json}\n", {}},
      {"i18n:\n  messages: {fr: fr.json, en: en.json, de: de.json}\n", {"de", "en", "fr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i18n);
    auto running = build("", c.i18n, catalogs);
    ASSERT_TRUE(running.has_value()) << running.error();
    std::vector<std::string> localised;
    for (const auto& [locale, variant] : running->metadata->localised_variants) {
      EXPECT_NE(variant.csdl_json.find("\"Orders\""), std::string::npos) << variant.csdl_json;
      localised.push_back(locale);
    }
    EXPECT_EQ(localised, c.localised);
  }
}

TEST_F(RunningServiceBuild, AForeignKeyOfAnotherTypeInAYamlDefinitionRefusesTheService) {
  definition("defs/customers.ds.yaml", "id: Customers\nfields:\n  - {name: id, type: text, primaryKey: true}\n");
  definition("defs/orders.ds.yaml",
             "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n"
             "  - {name: customer, type: int, foreignKey: Customers.id}\n");
  auto running = build("");
  ASSERT_FALSE(running.has_value());
  EXPECT_TRUE(running.error().starts_with((dir.path() / "defs/orders.ds.yaml").string() +
                                          ": DataSource `Orders`, field `customer`: foreignKey `Customers.id` relates "))
      << running.error();
}

TEST_F(RunningServiceBuild, ABadScriptCeilingRefusesTheBuild) {
  definition("defs/orders.ds.yaml", orders_definition);
  auto running = build("", "scripts:\n  ceilings:\n    speed: 3\n");
  ASSERT_FALSE(running.has_value());
  EXPECT_NE(running.error().find("speed"), std::string::npos) << running.error();
}

struct PrepareRefusal {
  std::string label;
  std::string datasources;
  std::string expected;  // after the scratch directory's path where `{}` stands
};

TEST_F(RunningServiceBuild, PreparingRefusesDefinitionPathsThatGiveNoFiles) {
  dir.write("empty/readme.txt", "nothing here");
  const std::string base = dir.path().string();
  const PrepareRefusal cases[] = {
      {"no entries", "[]", "services.shop.datasources: name at least one file or directory"},
      {"reseed action", "[gone]\n    reseed_action: true",
       "services.shop.reseed_action: this build does not serve it (built without the `reseed-action` feature)"},
      {"missing path", "[gone]", "services.shop.datasources: " + base + "/gone: no such file or directory"},
      {"no definition files", "[empty]",
       "services.shop.datasources: " + base + "/empty: no .ds.xml or .ds.yaml files"},
  };
  for (const PrepareRefusal& c : cases) {
    SCOPED_TRACE(c.label);
    const config::Config parsed = config("  shop:\n    root: /shop\n    datasources: " + c.datasources + "\n");
    auto prepared = prepare_service(parsed, "shop", listen_address());
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(config::qualify_service_setting("shop", prepared.error()), c.expected);
  }
}

TEST_F(RunningServiceBuild, PreparingTakesANamedFileWhateverItsNameAndADirectorysDefinitionsInOrder) {
  dir.write("single.txt", "id: Single\nfields:\n  - {name: id, type: int, primaryKey: true}\n");
  dir.write("defs/b.ds.yaml", "id: B\nfields:\n  - {name: id, type: int, primaryKey: true}\n");
  dir.write("defs/a.ds.yaml", "id: A\nfields:\n  - {name: id, type: int, primaryKey: true}\n");
  dir.write("defs/c.yaml", "not: read\n");
  const config::Config parsed = config("  shop:\n    root: /shop\n    datasources: [single.txt, defs]\n");
  auto prepared = prepare_service(parsed, "shop", listen_address());
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  std::vector<std::string> ids;
  for (const auto& definition : (*prepared)->loaded.definitions) ids.push_back(definition.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"Single", "A", "B"}));
  EXPECT_EQ((*prepared)->settings.own_vocabulary_uri, "http://127.0.0.1:8080/vocabularies/Vorel.Data.V1");
  EXPECT_EQ((*prepared)->settings.default_text.view(), "main");
}

}  // namespace
}  // namespace vorel::server::service_build
