#include "tables/seed_conversion.hpp"

#include <gtest/gtest.h>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::server::tables {
namespace {

using catalog::EdmKind;
using catalog::EdmType;
using platform::Json;
using platform::JsonObject;

catalog::CatalogProperty property(std::string_view name, EdmType type) {
  return catalog::CatalogProperty{.name = ir::SharedText(name), .type = type};
}

// Books publishes Id, Title and Year over the table books, whose column `note` only another
// service publishes.
struct SeedFixture : ::testing::Test {
  SeedFixture() {
    catalog::EntitySet books = catalog::EntitySet::make(ir::SharedText("Books"), ir::SharedText("main"));
    books.properties = {property("Id", EdmType::of(EdmKind::int64)), property("Title", EdmType::of(EdmKind::string)),
                        property("Year", EdmType::of(EdmKind::int16))};
    sets.push_back(std::move(books));
    sets.push_back(catalog::EntitySet::make(ir::SharedText("Scripted"), ir::SharedText("main")));
    table = TableDescription{.entity_set = "Books",
                             .database = "main",
                             .table = "books",
                             .properties = {{.name = "Id", .column = "id"},
                                            {.name = "Note", .column = "note"},
                                            {.name = "Title", .column = "title"},
                                            {.name = "Year", .column = "year"},
                                            {.name = "Shelf"}},
                             .key = {"Id"}};
    layouts = {backend::TableLayout{.name = "books",
                                    .columns = {{.property = "Title", .name = "title"},
                                                {.property = "Id", .name = "id"},
                                                {.property = "Note", .name = "note"},
                                                {.property = "Year", .name = "year"}}}};
    tables = {&table};
  }

  std::expected<void, SeedError> convert(std::string_view service, const SeedFile& input) {
    return convert_service_seed(service, sets, tables, layouts, false, input, seed, seeded);
  }

  std::vector<catalog::EntitySet> sets;
  TableDescription table;
  std::vector<const TableDescription*> tables;
  std::vector<backend::TableLayout> layouts;
  backend::TableSeed seed;
  SeededTables seeded;
};

JsonObject row(std::initializer_list<platform::JsonMember> members) { return JsonObject(members); }

TEST_F(SeedFixture, TurnsRowsIntoValuesInTheLayoutsColumnOrder) {
  const SeedFile input = {{"Books",
                           {row({{"Year", Json(1954)}, {"Id", Json(1)}, {"Title", Json("Dune")}}),
                            row({{"Id", Json(2)}, {"Title", Json(nullptr)}, {"Shelf", Json("b")}})}}};
  ASSERT_TRUE(convert("a", input).has_value());
  const backend::TableKey key{std::nullopt, "books"};
  ASSERT_TRUE(seed.contains(key));
  const std::vector<backend::SeedRow> expected = {
      {ir::Value::string("Dune"), ir::Value::int64(1), ir::Value::null(), ir::Value::int64(1954)},
      {ir::Value::null(), ir::Value::int64(2), ir::Value::null(), ir::Value::null()}};
  EXPECT_EQ(seed.at(key), expected);
  EXPECT_EQ(seeded.at(key), "a");
}

TEST_F(SeedFixture, AnEmptyRowListStillSeedsTheTable) {
  ASSERT_TRUE(convert("a", {{"Books", {}}}).has_value());
  EXPECT_TRUE(seed.at({std::nullopt, "books"}).empty());
  EXPECT_TRUE(seeded.contains({std::nullopt, "books"}));
}

TEST_F(SeedFixture, RefusesWithTheSetTheRowAndTheProperty) {
  struct Case {
    std::string label;
    SeedFile input;
    std::string message;
  };
  const Case cases[] = {
      {"a set the service lacks", {{"Authors", {}}}, "services.a.seed: `Authors` is not an entity set of the service"},
      {"a set without a table", {{"Scripted", {}}}, "services.a.seed: `Scripted` is not stored in a table"},
      {"a member that is no property",
       {{"Books", {row({{"Id", Json(1)}}), row({{"Zeta", Json(1)}, {"Alpha", Json(2)}})}}},
       "seed: Books[1]: `Alpha` is not a property of `Books`"},
      {"a column the set does not publish",
       {{"Books", {row({{"Id", Json(1)}, {"Note", Json("x")}})}}},
       "seed: Books[0]: `Note` cannot be seeded"},
      {"a value of the wrong type",
       {{"Books", {row({{"Id", Json(1)}}), row({{"Id", Json(2)}}), row({{"Id", Json("three")}})}}},
       "seed: Books[2].Id: expected a value of type Edm.Int64"},
      {"a number out of its type's range",
       {{"Books", {row({{"Id", Json(1)}, {"Year", Json(70000)}})}}},
       "seed: Books[0].Year: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    seed.clear();
    seeded.clear();
    const auto converted = convert("a", c.input);
    ASSERT_FALSE(converted.has_value());
    EXPECT_TRUE(converted.error().text().starts_with(c.message)) << converted.error().text();
    // Refusals of the file's content leave the file to be named by the caller.
    EXPECT_EQ(converted.error().kind, c.message.starts_with("seed: ") ? SeedErrorKind::content : SeedErrorKind::setting);
  }
}

TEST_F(SeedFixture, ATableIsSeededByOneServiceOnly) {
  ASSERT_TRUE(convert("a", {{"Books", {}}}).has_value());
  const auto second = convert("b", {{"Books", {}}});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(),
            "services.a.seed and services.b.seed both seed table `books`; a table is seeded by one service");
  EXPECT_EQ(second.error().kind, SeedErrorKind::setting);
}

TEST_F(SeedFixture, ASeededSetWhoseTableHasNoLayoutIsRefused) {
  layouts.clear();
  const auto converted = convert("a", {{"Books", {}}});
  ASSERT_FALSE(converted.has_value());
  EXPECT_EQ(converted.error().text(), "seed: no table for `Books`");
  EXPECT_EQ(converted.error().kind, SeedErrorKind::content);
}

}  // namespace
}  // namespace vorel::server::tables
