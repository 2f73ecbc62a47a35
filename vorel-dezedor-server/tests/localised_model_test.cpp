#include "service_build/localised_model.hpp"

#include <gtest/gtest.h>

namespace vorel::server::service_build {
namespace {

const MessageCatalogs catalogs = {
    {"", {{"title", "untagged"}}},
    {"de", {{"title", "Bestellungen"}, {"lines", "Positionen"}}},
    {"en", {{"title", "Orders"}}},
};

TEST(LocalisedText, LooksTheLocaleUpLoweredAndNeverFallsBack) {
  struct Case {
    std::string_view key;
    std::string_view locale;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"title", "de", "Bestellungen"},
      {"title", "DE", "Bestellungen"},
      {"title", "En", "Orders"},
      {"lines", "de", "Positionen"},
      {"lines", "en", std::nullopt},  // present for de only
      {"title", "fr", std::nullopt},
      {"title", "", "untagged"},
      {"title", "\xC3\x84N", std::nullopt},  // only A-Z are lowered
  };
  for (const auto& [key, locale, expected] : cases) {
    SCOPED_TRACE(std::string(locale) + "/" + std::string(key));
    EXPECT_EQ(localised_text(catalogs, key, locale), expected);
  }
}

TEST(LocalisedSettings, AttachesTheLocaleAndCatalogToACopyOnly) {
  metadata::ServiceSettings working;
  working.namespace_name = "Shop";
  const auto copy = localised_settings(std::make_shared<const MessageCatalogs>(catalogs), working, "DE");
  EXPECT_FALSE(working.messages.has_value());
  ASSERT_TRUE(copy.messages.has_value());
  EXPECT_EQ(copy.namespace_name, "Shop");
  EXPECT_EQ(copy.messages->default_language, "DE");  // stored as given
  EXPECT_EQ(copy.messages->lookup("title", *copy.messages->default_language), "Bestellungen");
  EXPECT_EQ(copy.messages->lookup("missing", "de"), std::nullopt);

  const auto without_catalogs = localised_settings(nullptr, working, "de");
  EXPECT_EQ(without_catalogs.messages->lookup("title", "de"), std::nullopt);
}

}  // namespace
}  // namespace vorel::server::service_build
