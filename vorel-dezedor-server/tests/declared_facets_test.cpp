#include "service_build/declared_facets.hpp"

#include <gtest/gtest.h>

#include <vorel/definitions/yaml_definition.hpp>

namespace vorel::server::service_build {
namespace {

const FacetDatabase main_database{.name = "main", .profile = {.default_collation = "BINARY",
                                                              .default_fraction_digits = 6,
                                                              .year_range = std::pair(1, 9999),
                                                              .max_fraction_digits = 6}};

std::expected<ColumnFacets, std::string> collect(std::string_view fields, const FacetDatabase& database = main_database) {
  auto definition = definitions::read_yaml_definition(std::string("id: Orders\nfields:\n") + std::string(fields));
  EXPECT_TRUE(definition.has_value());
  std::vector<definitions::DataSourceDefinition> definitions;
  if (definition) definitions.push_back(std::move(*definition));
  return collect_declared_facets(definitions, "BINARY", [&](const definitions::DataSourceDefinition&) { return &database; });
}

TEST(DeclaredFacets, RefusesWithTheDataSourceAndField) {
  struct Bad {
    std::string_view fields;
    std::string_view expected;
  };
  constexpr Bad bad[] = {
      {"  - {name: count, type: integer, collation: C}\n",
       "DataSource `Orders`, field `count`: `collation` applies to text fields only"},
      {"  - {name: placed, type: datetime, precision: 7}\n",
       "DataSource `Orders`, field `placed`: `precision: 7`, but database `main` keeps at most 6 fractional digits"},
      {"  - {name: at, type: time, precision: 2.5}\n", "DataSource `Orders`, field `at`: `precision` must be a whole number"},
      {"  - {name: at, type: time, precision: -1}\n", "DataSource `Orders`, field `at`: `precision` must be a whole number"},
      {"  - {name: at, type: time, precision: true}\n", "DataSource `Orders`, field `at`: `precision` must be a whole number"},
      {"  - {name: at, type: time, precision: \"\"}\n", "DataSource `Orders`, field `at`: `precision` must be a whole number"},
      {"  - {name: at, type: time, precision: \"+\"}\n", "DataSource `Orders`, field `at`: `precision` must be a whole number"},
  };
  for (const auto& [fields, expected] : bad) {
    SCOPED_TRACE(fields);
    auto result = collect(fields);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected);
  }
}

TEST(DeclaredFacets, TimePrecisionDefaultsAndYearRanges) {
  auto result = collect(
      "  - {name: placed, type: datetime, precision: \" 3 \"}\n"
      "  - {name: at, type: time, precision: null}\n"
      "  - {name: born, type: date}\n"
      "  - {name: tags, type: datetime, multiple: true, precision: 99}\n");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->facets.at({"Orders", "placed"}), (ColumnFacet{.precision = 3, .year_range = std::pair(1, 9999)}));
  EXPECT_EQ(result->facets.at({"Orders", "at"}), ColumnFacet{.precision = 6});
  EXPECT_EQ(result->facets.at({"Orders", "born"}), ColumnFacet{.year_range = std::pair(1, 9999)});
  EXPECT_FALSE(result->facets.contains({"Orders", "tags"}));

  const FacetDatabase plain{.name = "pg", .profile = {.default_collation = "default", .max_fraction_digits = 6}};
  auto without_defaults = collect("  - {name: at, type: time}\n  - {name: born, type: date}\n", plain);
  ASSERT_TRUE(without_defaults.has_value());
  EXPECT_TRUE(without_defaults->facets.empty());
}

TEST(DeclaredFacets, DecimalsAreReadLeniently) {
  FacetDatabase maria = main_database;
  maria.profile.decimal_limits = std::pair(65U, 30U);
  auto result = collect(
      "  - {name: total, type: decimal, precision: 10}\n"
      "  - {name: rate, type: decimal, scale: 2}\n"
      "  - {name: price, type: currency, precision: ten}\n",
      maria);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->declared_decimals.at({"Orders", "total"}), std::pair(10U, 0U));
  EXPECT_FALSE(result->facets.contains({"Orders", "total"}));
  EXPECT_FALSE(result->facets.contains({"Orders", "rate"}));
  EXPECT_FALSE(result->declared_decimals.contains({"Orders", "rate"}));
  EXPECT_EQ(result->facets.at({"Orders", "price"}), (ColumnFacet{.precision = 65, .scale = 30}));
}

TEST(DeclaredFacets, CollationsComeFromTheFieldThenTheDatabaseSetting) {
  const std::string_view fields = "  - {name: title}\n  - {name: code, type: text, collation: C}\n";
  auto without_setting = collect(fields);
  ASSERT_TRUE(without_setting.has_value());
  EXPECT_EQ(without_setting->uncollated, (std::vector<FacetKey>{{"Orders", "title"}}));
  EXPECT_EQ(without_setting->collations.at({"Orders", "code"}), "C");

  FacetDatabase german = main_database;
  german.collation = "de_DE";
  auto with_setting = collect(fields, german);
  ASSERT_TRUE(with_setting.has_value());
  EXPECT_TRUE(with_setting->uncollated.empty());
  EXPECT_EQ(with_setting->collations.at({"Orders", "title"}), "de_DE");
  EXPECT_EQ(with_setting->collations.at({"Orders", "code"}), "C");
}

TEST(DeclaredFacets, WholeNumbersUpToThirtyTwoBits) {
  EXPECT_EQ(read_whole_number_facet(platform::parse_json(R"({"p":"+4294967295"})").value(), "p"), 4294967295U);
  EXPECT_FALSE(read_whole_number_facet(platform::parse_json(R"({"p":4294967296})").value(), "p").has_value());
  EXPECT_FALSE(read_whole_number_facet(platform::parse_json(R"({"p":"1e3"})").value(), "p").has_value());
  EXPECT_FALSE(read_whole_number_facet(platform::parse_json(R"([1])").value(), "p").has_value());
}

}  // namespace
}  // namespace vorel::server::service_build
