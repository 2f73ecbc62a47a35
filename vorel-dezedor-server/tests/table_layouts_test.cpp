#include "tables/table_layouts.hpp"

#include <gtest/gtest.h>
#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::tables {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

catalog::EntitySet entity_set(std::string_view name, std::string_view database,
                              std::vector<std::pair<std::string_view, EdmType>> properties) {
  catalog::EntitySet set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText(database));
  for (const auto& [property, type] : properties) {
    set.properties.push_back(catalog::CatalogProperty{.name = ir::SharedText(property), .type = type});
  }
  return set;
}

TableDescription books_table(std::string_view set, std::optional<std::string> schema = std::nullopt) {
  return TableDescription{.entity_set = std::string(set),
                          .database = "main",
                          .schema = std::move(schema),
                          .table = "books",
                          .properties = {{.name = "Id", .column = "id", .nullable = false},
                                         {.name = "Title", .column = "title"},
                                         {.name = "Shelf"}},
                          .key = {"Id"},
                          .indexes = {"title"}};
}

// One service as the step sees it; the owned parts live beside the view.
struct Service {
  std::string name;
  std::vector<catalog::EntitySet> sets;
  std::vector<TableDescription> tables;
  std::map<std::string, std::string> server_assigned_keys;
  ColumnFacetMaps facets;

  [[nodiscard]] SharedServiceView view() const {
    SharedServiceView view{.name = name, .sets = &sets, .server_assigned_keys = &server_assigned_keys, .facets = &facets};
    for (const TableDescription& table : tables) view.tables.push_back(&table);
    return view;
  }
};

Service books_service(std::string name, std::string_view set = "Books") {
  return Service{.name = std::move(name),
                 .sets = {entity_set(set, "main", {{"Id", EdmType::of(EdmKind::int64)}, {"Title", EdmType::of(EdmKind::string)}})},
                 .tables = {books_table(set)}};
}

std::expected<std::vector<backend::TableLayout>, std::string> collect(const std::vector<Service>& services,
                                                                       bool has_schemas = false) {
  std::vector<SharedServiceView> views;
  for (const Service& service : services) views.push_back(service.view());
  return collect_table_layouts("main", has_schemas, views);
}

TEST(CollectTableLayouts, TwoServicesThatAgreeShareOneLayoutOfTheFirst) {
  Service first = books_service("a", "Books");
  Service second = books_service("b", "AllBooks");
  first.server_assigned_keys["Books"] = "identity";
  second.server_assigned_keys["AllBooks"] = "identity";
  second.tables[0].indexes.clear();  // indexes take no part in the comparison; the first describer's stay
  const auto layouts = collect({first, second});
  ASSERT_TRUE(layouts.has_value()) << layouts.error();
  ASSERT_EQ(layouts->size(), 1U);
  const backend::TableLayout& layout = layouts->front();
  EXPECT_EQ(layout.name, "books");
  ASSERT_EQ(layout.columns.size(), 2U);  // Shelf has no column of its own
  EXPECT_EQ(layout.columns[0].property, "Id");
  EXPECT_EQ(layout.columns[0].name, "id");
  EXPECT_EQ(layout.columns[0].type, EdmType::of(EdmKind::int64));
  EXPECT_FALSE(layout.columns[0].nullable);
  EXPECT_EQ(layout.columns[1].name, "title");
  EXPECT_EQ(layout.primary_key, std::vector<std::string>{"id"});
  EXPECT_EQ(layout.indexes, std::vector<std::string>{"title"});
  EXPECT_FALSE(layout.schema.has_value());
}

TEST(CollectTableLayouts, NamesTheFirstDifferenceBetweenTwoDescriptions) {
  struct Case {
    std::string label;
    std::function<void(Service&)> change_second;
    std::string message;
  };
  const Case cases[] = {
      {"a maximum length on one side",
       [](Service& s) { s.facets.max_lengths[{"Books", "Title"}] = 50; },
       "services.a and services.b describe table `books` (entity set `Books`) differently: property `Title`: services.a "
       "has column `title`, Some(String), nullable, services.b has column `title`, Some(String) (max length 50), "
       "nullable"},
      {"a column fewer",
       [](Service& s) { s.tables[0].properties.erase(s.tables[0].properties.begin() + 1); },
       "services.a and services.b describe table `books` (entity set `Books`) differently: property `Title`: services.a "
       "has column `title`, Some(String), nullable, services.b has none"},
      {"a column more",
       [](Service& s) { s.tables[0].properties[2].column = "shelf"; },
       "services.a and services.b describe table `books` (entity set `Books`) differently: property `Shelf`: services.a "
       "has none, services.b has column `shelf`, None, nullable"},
      {"another column order",
       [](Service& s) { std::swap(s.tables[0].properties[0], s.tables[0].properties[1]); },
       "services.a and services.b describe table `books` (entity set `Books`) differently: the columns are in a "
       "different order"},
      {"another type, precision, collation and storage",
       [](Service& s) {
         s.sets[0].properties[1].type = EdmType::decimal(10, 2);
         s.facets.precisions[{"Books", "Title"}] = 3;
         s.facets.collations[{"Books", "Title"}] = "nocase";
         s.tables[0].properties[1].storage = "text";
       },
       "services.a and services.b describe table `books` (entity set `Books`) differently: property `Title`: services.a "
       "has column `title`, Some(String), nullable, services.b has column `title`, Some(Decimal { precision: Some(10), "
       "scale: Some(2) }) (precision 3) (collation nocase), nullable, stored as text"},
      {"another key", [](Service& s) { s.tables[0].key = {"Title"}; },
       "services.a and services.b describe table `books` (entity set `Books`) differently: key: services.a has [Id], "
       "services.b has [Title]"},
      {"a server-assigned key on one side", [](Service& s) { s.server_assigned_keys["Books"] = "sequence"; },
       "services.a and services.b describe table `books` (entity set `Books`) differently: server-assigned key: "
       "services.a has none, services.b has sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Service second = books_service("b");
    c.change_second(second);
    const auto layouts = collect({books_service("a"), second});
    ASSERT_FALSE(layouts.has_value());
    EXPECT_EQ(layouts.error(), c.message);
  }
}

TEST(CollectTableLayouts, TwoSetsOfOneServiceOverOneTableAreComparedToo) {
  Service service = books_service("a", "Books");
  service.sets.push_back(entity_set("Novels", "main", {{"Id", EdmType::of(EdmKind::int32)}, {"Title", EdmType::of(EdmKind::string)}}));
  service.tables.push_back(books_table("Novels"));
  const auto layouts = collect({service});
  ASSERT_FALSE(layouts.has_value());
  EXPECT_EQ(layouts.error(),
            "services.a and services.a describe table `books` differently (as entity sets `Books` and `Novels`): "
            "property `Id`: services.a has column `id`, Some(Int64), not null, services.a has column `id`, Some(Int32), "
            "not null");
}

TEST(CollectTableLayouts, SchemasSeparateTablesOnlyWhereTheBackendHasThem) {
  Service first = books_service("a");
  first.tables[0].schema = "sales";
  Service second = books_service("b");
  second.tables[0].schema = "archive";
  second.tables[0].key = {"Title"};  // would disagree if both were one table
  const auto with_schemas = collect({first, second}, true);
  ASSERT_TRUE(with_schemas.has_value()) << with_schemas.error();
  ASSERT_EQ(with_schemas->size(), 2U);
  EXPECT_EQ(with_schemas->at(0).schema, "archive");  // key order: schema, then name
  EXPECT_EQ(with_schemas->at(1).schema, "sales");
  const auto without = collect({first, second}, false);
  ASSERT_FALSE(without.has_value());
  EXPECT_NE(without.error().find("key: services.a has [Id], services.b has [Title]"), std::string::npos);
}

TEST(CollectTableLayouts, SkipsUnionsSetsOfOtherDatabasesAndSetsWithoutATable) {
  Service service = books_service("a");
  service.sets.push_back(entity_set("Elsewhere", "other", {{"Id", EdmType::of(EdmKind::int64)}}));
  service.tables.push_back(books_table("Elsewhere"));
  service.tables.back().table = "elsewhere";
  service.sets.push_back(entity_set("Everything", "main", {}));
  service.sets.back().union_members.emplace();
  service.tables.push_back(books_table("Everything"));
  service.tables.back().table = "everything";
  service.sets.push_back(entity_set("Computed", "main", {}));
  const auto layouts = collect({service});
  ASSERT_TRUE(layouts.has_value()) << layouts.error();
  ASSERT_EQ(layouts->size(), 1U);
  EXPECT_EQ(layouts->front().name, "books");
}

}  // namespace
}  // namespace vorel::server::tables
