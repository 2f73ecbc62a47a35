#include <vorel/metadata/localised_variants.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using Preferences = std::vector<LanguagePreference>;

TEST(ParseLanguagePreferences, KeepsUsableEntriesWithPositionAndWeight) {
  struct Case {
    std::string_view list;
    Preferences expected;
  };
  const Case cases[] = {
      {"", {}},
      {",,,", {}},
      {"*", {}},
      {" DE-de ", {{0, 1.0F, "de-de"}}},
      {"en;q=0;q=1", {}},
      {"en;q=-1", {}},
      {"en;q=nan", {}},
      {"en;level=1;q=0.4", {{0, 0.4F, "en"}}},
      {"en;q=abc;q=0.4", {{0, 0.4F, "en"}}},
      {"en;Q=0.4", {{0, 1.0F, "en"}}},
      {"en; q = 0.4", {{0, 1.0F, "en"}}},
      {"en; q=0.4 ", {{0, 0.4F, "en"}}},
      {"fr;q=2", {{0, 2.0F, "fr"}}},
      {"*, ,fr;q=0.5,de", {{2, 0.5F, "fr"}, {3, 1.0F, "de"}}},
      {"de,", {{0, 1.0F, "de"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(parse_language_preferences(c.list), c.expected);
  }
}

TEST(OrderLanguagePreferences, HighestWeightFirstThenListOrder) {
  Preferences preferences = parse_language_preferences("fr;q=0.8, de;q=0.8, it, en;q=0.9");
  order_language_preferences(preferences);
  std::vector<std::string> tags;
  for (const LanguagePreference& preference : preferences) tags.push_back(preference.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"it", "en", "fr", "de"}));
}

TEST(SelectLocalisedVariant, PrefersTheMostPreferredEntryThenExactThenPrimarySubtag) {
  const auto variant = [](std::string name) { return DocumentVariant{.csdl_json = name, .csdl_xml = name, .openapi = name}; };
  std::map<std::string, DocumentVariant, std::less<>> variants;
  for (const char* key : {"de-at", "de-ch", "fr", "-x"}) variants.emplace(key, variant(key));
  std::map<std::string, DocumentVariant, std::less<>> only_de;
  only_de.emplace("de", variant("de"));
  const DocumentTexts defaults{"default", "default", "default"};
  struct Case {
    std::optional<std::string_view> list;
    const std::map<std::string, DocumentVariant, std::less<>>* variants;
    std::string_view chosen;
  };
  const Case cases[] = {
      {std::nullopt, &variants, "default"},
      {"", &variants, "default"},
      {"*", &variants, "default"},
      {"es", &variants, "default"},
      {"de", &variants, "de-at"},
      {"de-li", &variants, "de-at"},
      {"DE-CH", &variants, "de-ch"},
      {"de-AT, fr;q=0.5", &variants, "de-at"},
      {"fr;q=0.5, de-ch", &variants, "de-ch"},
      {"fr;q=0.8, de;q=0.8", &variants, "fr"},
      {"es, fr-be", &variants, "fr"},
      {"-y", &variants, "-x"},
      {"de-ch", &only_de, "de"},
      {"fr", &only_de, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.value_or("(none)"));
    const DocumentTexts chosen = select_localised_variant(*c.variants, defaults, c.list);
    EXPECT_EQ(chosen.csdl_json, c.chosen);
    EXPECT_EQ(chosen.openapi, c.chosen);
  }
}

}  // namespace
}  // namespace vorel::metadata
