#include <vorel/backend/catalog_match.hpp>

#include <gtest/gtest.h>

namespace vorel::backend {
namespace {

IntrospectedCatalog catalog_of(std::initializer_list<std::pair<std::string, std::string>> names, bool folding) {
  IntrospectedCatalog catalog{.case_insensitive = folding};
  for (const auto& name : names) {
    catalog.tables[name].columns.push_back({.name = name.second + "_id"});
  }
  return catalog;
}

TEST(IntrospectedCatalogTable, FoldsAsciiCaseOnlyWhenTheDatabaseDoes) {
  struct Case {
    std::string_view label;
    bool folding;
    std::string schema, table;
    std::optional<std::string> found;  // the first column's name of the table found
  };
  const Case cases[] = {
      {"exact without folding", false, "public", "orders", "orders_id"},
      {"case differs, no folding", false, "public", "Orders", std::nullopt},
      {"case differs, folding", true, "public", "Orders", "ORDERS_id"},
      {"schema case differs, folding", true, "PUBLIC", "orders", "ORDERS_id"},
      {"non-ASCII letters never fold", true, "public", "\xC3\x84pfel", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // ORDERS sorts before orders, so a folding lookup finds it first.
    const auto catalog = catalog_of({{"public", "orders"}, {"public", "ORDERS"}, {"public", "\xC3\xA4pfel"}}, c.folding);
    const IntrospectedTable* table = catalog.table(c.schema, c.table);
    ASSERT_EQ(table != nullptr, c.found.has_value());
    if (table) {
      EXPECT_EQ(table->columns.front().name, *c.found);
    }
  }
  EXPECT_EQ(IntrospectedCatalog{.case_insensitive = true}.table("a", "b"), nullptr);
}

TEST(FindIntrospectedColumn, TakesTheFirstMatchUnderFolding) {
  const std::vector<IntrospectedColumn> columns = {{.name = "Name"}, {.name = "name"}};
  EXPECT_EQ(find_introspected_column(true, columns, "NAME"), &columns[0]);
  EXPECT_EQ(find_introspected_column(false, columns, "name"), &columns[1]);
  EXPECT_EQ(find_introspected_column(false, columns, "NAME"), nullptr);
}

TEST(DistinctSchemas, SortsAndDropsRepeatsAndTablesWithoutSchema) {
  const std::vector<TableDecl> tables = {
      {.name = "t1", .schema = "b"}, {.name = "t2", .schema = "a"}, {.name = "t3", .schema = "b"}, {.name = "t4"}};
  EXPECT_EQ(distinct_schemas(tables), (std::vector<std::string>{"a", "b"}));
}

TEST(FindTableDecl, MatchesSchemaPresenceExactly) {
  const std::vector<TableDecl> tables = {{.name = "t", .schema = "s"}, {.name = "u"}};
  EXPECT_EQ(find_table_decl(tables, {.schema = std::nullopt, .name = "t"}), nullptr);
  EXPECT_EQ(find_table_decl(tables, {.schema = "s", .name = "t"}), &tables[0]);
  EXPECT_EQ(find_table_decl(tables, {.schema = "s", .name = "u"}), nullptr);
  EXPECT_EQ(find_table_decl(tables, {.schema = std::nullopt, .name = "u"}), &tables[1]);
}

TEST(IntrospectionScope, IncludesListedSchemasAndOnlyListedTables) {
  const IntrospectionScope all{.schemas = {"app"}};
  EXPECT_TRUE(all.includes("app", "anything"));
  EXPECT_FALSE(all.includes("other", "anything"));
  const IntrospectionScope none{.schemas = {"app"}, .tables = std::vector<std::pair<std::string, std::string>>{}};
  EXPECT_FALSE(none.includes("app", "anything"));
  const IntrospectionScope some{.schemas = {"app"}, .tables = std::vector<std::pair<std::string, std::string>>{{"app", "t"}}};
  EXPECT_TRUE(some.includes("app", "t"));
  EXPECT_FALSE(some.includes("app", "u"));
}

}  // namespace
}  // namespace vorel::backend
