#include "service_build/post_build_checks.hpp"

#include <set>

#include <gtest/gtest.h>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/registry.hpp>
#include <vorel/definitions/yaml_definition.hpp>

#include "fake_backends.hpp"

namespace vorel::server::service_build {
namespace {

using catalog::CatalogProperty;
using catalog::EdmKind;
using catalog::EdmType;
using catalog::EntitySet;
using ir::SharedText;

definitions::DataSourceDefinition definition(std::string_view yaml) {
  auto parsed = definitions::read_yaml_definition(yaml);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? std::move(*parsed) : definitions::DataSourceDefinition{};
}

EntitySet posts_set(bool tags_list_valued) {
  EntitySet set = EntitySet::make(SharedText("Posts"), SharedText("main"));
  set.properties.push_back(CatalogProperty{.name = SharedText("id"), .type = EdmType::of(EdmKind::int64)});
  set.properties.push_back(
      CatalogProperty{.name = SharedText("tags"), .type = EdmType::of(EdmKind::string), .list_valued = tags_list_valued});
  set.keys.emplace_back("id");
  return set;
}

constexpr std::string_view tags_message =
    "DataSource `Posts`, field `tags`: a text list must be a stored, non-key field; use its PostgreSQL column for the "
    "default";

struct TextListCase {
  std::string_view name;
  std::string_view posts_fields;     // the fields of Posts, after "fields:\n"
  std::string_view other_yaml;       // a second definition, or empty
  bool published_as_list;
  std::optional<PolicyOwner> owner;  // of a restricted policy on Posts
  bool fails;
};

const TextListCase text_list_cases[] = {
    {"plain list", "  - {name: tags, multiple: true}\n", "", true, std::nullopt, false},
    {"length", "  - {name: tags, multiple: true, length: 50}\n", "", true, std::nullopt, true},
    {"default", "  - {name: tags, multiple: true, defaultValue: a}\n", "", true, std::nullopt, true},
    {"null valueMap still counts", "  - {name: tags, multiple: true, valueMap: null}\n", "", true, std::nullopt, true},
    {"collation", "  - {name: tags, multiple: true, collation: C}\n", "", true, std::nullopt, true},
    {"not published as a list", "  - {name: tags, multiple: true}\n", "", false, std::nullopt, true},
    {"foreign key from another definition", "  - {name: tags, multiple: true}\n",
     "id: Comments\nfields:\n  - {name: post, foreignKey: Posts.tags}\n", true, std::nullopt, true},
    {"foreign key to another field", "  - {name: tags, multiple: true}\n",
     "id: Comments\nfields:\n  - {name: post, foreignKey: Posts.id}\n", true, std::nullopt, false},
    {"foreign key inside Posts", "  - {name: tags, multiple: true}\n  - {name: other, foreignKey: tags}\n", "", true,
     std::nullopt, true},
    {"dotless key in another definition", "  - {name: tags, multiple: true}\n",
     "id: Comments\nfields:\n  - {name: post, foreignKey: tags}\n", true, std::nullopt, false},
    {"owner of a restricted set", "  - {name: tags, multiple: true}\n", "", true, PolicyOwner{"tags", std::nullopt}, true},
    {"issuer of a restricted set", "  - {name: tags, multiple: true}\n", "", true, PolicyOwner{"owner", "tags"}, true},
    {"another owner", "  - {name: tags, multiple: true}\n", "", true, PolicyOwner{"owner", "issuer"}, false},
};

TEST(CheckTextLists, RefusesListsThatCannotBeStoredAsLists) {
  for (const TextListCase& c : text_list_cases) {
    std::vector<definitions::DataSourceDefinition> definitions = {
        definition("id: Posts\nfields:\n  - {name: id, primaryKey: true}\n" + std::string(c.posts_fields))};
    if (!c.other_yaml.empty()) definitions.push_back(definition(c.other_yaml));
    TextListFields text_lists;
    postgres_text_list_fields(text_lists, definitions[0].fields, "Posts");
    ASSERT_TRUE(text_lists.contains({"Posts", "tags"})) << c.name;
    const std::vector<EntitySet> sets = {posts_set(c.published_as_list)};
    AccessPolicyViews policies;
    if (c.owner) policies.push_back({"Posts", AccessPolicyView{.unrestricted = false, .owners = {*c.owner}}});
    const auto message = check_text_lists(definitions, text_lists, sets, policies);
    EXPECT_EQ(message, c.fails ? std::optional<std::string>(tags_message) : std::nullopt) << c.name;
  }
}

TEST(CheckTextLists, UnrestrictedPoliciesMissingSetsAndOtherFields) {
  const std::vector<definitions::DataSourceDefinition> definitions = {
      definition("id: Posts\nfields:\n  - {name: id, primaryKey: true, length: 9}\n  - {name: tags, multiple: true}\n")};
  const TextListFields text_lists = {{"Posts", "tags"}};
  // An owner in an unrestricted policy does not count; a field that is no text list is not looked at.
  const AccessPolicyViews open = {{"Posts", AccessPolicyView{.unrestricted = true, .owners = {{"tags", std::nullopt}}}}};
  EXPECT_EQ(check_text_lists(definitions, text_lists, {posts_set(true)}, open), std::nullopt);
  EXPECT_EQ(check_text_lists(definitions, text_lists, {}, {}), std::string(tags_message));
  EXPECT_EQ(check_text_lists(definitions, {}, {}, {}), std::nullopt);
}

TEST(RecordIdDatabases, TheBackendsAnswerAndTheSetupBothCount) {
  const backend::BackendRegistry& registry = testing::test_backend_registry();
  std::map<std::string, config::DatabaseSection> databases;
  std::map<std::string, BackendHandle> providers;
  const auto add = [&](const std::string& name, std::string_view kind, config::Setup setup) {
    databases[name] = config::DatabaseSection{.kind = std::string(kind), .setup = setup};
    providers[name] = *registry.lookup(kind);
  };
  add("pg", "postgres", config::Setup::existing);       // generates record ids
  add("fresh", "postgres", config::Setup::recreate);    // would, but its tables are made anew
  add("lite", "sqlite", config::Setup::existing);       // does not generate them
  add("mem", "memory", config::Setup::existing);
  databases["unopened"] = config::DatabaseSection{.kind = "postgres"};  // no provider on record
  EXPECT_EQ(record_id_databases(databases, providers), (std::set<std::string>{"pg"}));
}

TEST(DefinitionObjects, CopiesInLoadOrder) {
  const std::vector<definitions::DataSourceDefinition> definitions = {definition("id: B\n"), definition("id: A\nx: 1\n")};
  const auto objects = definition_objects(definitions);
  ASSERT_EQ(objects.size(), 2U);
  EXPECT_EQ(*objects[0].find("id")->if_string(), "B");
  EXPECT_EQ(objects[1].find("x")->number_text(), "1");
}

TEST(UnenforceableLines, ConditionsAndValidators) {
  const std::vector<UnenforceableCondition> conditions = {
      {.data_source = "Orders", .subject = "fetch", .reason = "it reads a script"},
      {.data_source = "Orders", .subject = "visibleWhen", .reason = "no rule", .field = "total"},
      {.data_source = "Orders", .subject = "update", .reason = "no rule", .operation_id = "approve"},
  };
  EXPECT_EQ(condition_lines(conditions),
            (std::vector<std::string>{
                "  DataSource `Orders`: the `requiresWhen` of the fetch operation binding (no operationId) cannot be "
                "enforced by this server (it reads a script)",
                "  DataSource `Orders`, field `total`: the `visibleWhen` condition cannot be enforced by this server "
                "(no rule)",
                "  DataSource `Orders`: the `requiresWhen` of the update operation binding `approve` cannot be enforced "
                "by this server (no rule)"}));
  const std::vector<UnenforceableValidator> validators = {{"Orders", "email", "custom", "it runs client code"}};
  EXPECT_EQ(validator_lines(validators),
            (std::vector<std::string>{"  DataSource `Orders`, field `email`: the `custom` validator cannot be enforced "
                                      "by this server (it runs client code)"}));
  EXPECT_TRUE(condition_lines({}).empty());
}

}  // namespace
}  // namespace vorel::server::service_build
