#include "service_build/definition_queries.hpp"

#include <gtest/gtest.h>

#include <vorel/definitions/yaml_definition.hpp>

namespace vorel::server::service_build {
namespace {

definitions::DataSourceDefinition definition(std::string_view yaml) {
  auto parsed = definitions::read_yaml_definition(yaml);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? std::move(*parsed) : definitions::DataSourceDefinition{};
}

TEST(QuotedDatabaseNames, NamesInNameOrderInsideTheAmbiguityMessage) {
  const std::map<std::string, config::DatabaseSection> databases = {{"b", {}}, {"a", {}}};
  EXPECT_EQ(quoted_database_names(databases), (std::vector<std::string>{"`a`", "`b`"}));
  EXPECT_EQ(ambiguous_database_message("Orders", databases),
            "DataSource `Orders`: name its `database` (several are configured: `a`, `b`), or set the service's "
            "`database`");
}

TEST(DefinitionIsXml, OnlyTheExactLowerCaseSuffixCounts) {
  const std::map<std::string, std::filesystem::path> sources = {
      {"A", "/defs/Orders.ds.xml"}, {"B", "/defs/Orders.DS.XML"}, {"C", "/defs/Orders.ds.yaml"}, {"D", "/x/.ds.xml"}};
  EXPECT_TRUE(definition_is_xml(sources, "A"));
  EXPECT_FALSE(definition_is_xml(sources, "B"));
  EXPECT_FALSE(definition_is_xml(sources, "C"));
  EXPECT_TRUE(definition_is_xml(sources, "D"));  // exactly seven bytes
  EXPECT_FALSE(definition_is_xml(sources, "Missing"));
}

TEST(PostgresTextListFields, ListsOfTextOnly) {
  const auto posts = definition(
      "id: Posts\nfields:\n"
      "  - {name: tags, multiple: \"TRUE\"}\n"
      "  - {name: counts, multiple: true, type: integer}\n"
      "  - {name: words, multiple: yes_please}\n"
      "  - {name: labels, multiple: true, type: text}\n"
      "  - {name: notes, multiple: true, type: 7}\n"
      "  - {name: single, type: text}\n");
  TextListFields fields = {{"Posts", "labels"}};
  postgres_text_list_fields(fields, posts.fields, posts.id);
  EXPECT_EQ(fields, (TextListFields{{"Posts", "labels"}, {"Posts", "notes"}, {"Posts", "tags"}}));
}

TEST(WriteConcurrencyModes, ALaterDefinitionOfTheSameIdReplacesTheEarlierValue) {
  const std::vector<definitions::DataSourceDefinition> definitions = {definition("id: A\nconcurrency: guarded\n"),
                                                                definition("id: A\nconcurrency: lastWriteWins\n")};
  auto modes = write_concurrency_modes(definitions);
  ASSERT_TRUE(modes.has_value()) << modes.error();
  EXPECT_EQ(*modes, (std::map<std::string, ConcurrencyMode>{{"A", ConcurrencyMode::last_write_wins}}));
}

TEST(GuardedDefinitions, CollectsGuardedAndRefusesOtherWords) {
  const std::vector<definitions::DataSourceDefinition> good = {definition("id: B\nconcurrency: guarded\n"),
                                                         definition("id: A\nconcurrency: guarded\n"),
                                                         definition("id: C\nconcurrency: lastWriteWins\n"),
                                                         definition("id: D\n")};
  auto guarded = guarded_definitions(good);
  ASSERT_TRUE(guarded.has_value()) << guarded.error();
  EXPECT_EQ(*guarded, (std::set<std::string>{"A", "B"}));

  struct Bad {
    std::string_view yaml;
    std::string_view expected;
  };
  constexpr Bad bad[] = {
      {"id: A\nconcurrency: Guarded\n", "DataSource `A`: `concurrency: Guarded` is not one of `lastWriteWins`, `guarded`"},
      {"id: A\nconcurrency: 3\n", "DataSource `A`: `concurrency: 3` is not one of `lastWriteWins`, `guarded`"},
      {"id: A\nconcurrency: ''\n", "DataSource `A`: `concurrency: ` is not one of `lastWriteWins`, `guarded`"},
      {"id: A\nconcurrency: true\n", "DataSource `A`: `concurrency: true` is not one of `lastWriteWins`, `guarded`"},
      {"id: A\nconcurrency: lastwritewins\n",
       "DataSource `A`: `concurrency: lastwritewins` is not one of `lastWriteWins`, `guarded`"},
  };
  for (const auto& [yaml, expected] : bad) {
    const std::vector<definitions::DataSourceDefinition> set = {definition(yaml)};
    auto result = guarded_definitions(set);
    ASSERT_FALSE(result.has_value()) << yaml;
    EXPECT_EQ(result.error(), expected);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
