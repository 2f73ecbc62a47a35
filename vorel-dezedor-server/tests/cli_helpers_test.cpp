#include "main/cli_helpers.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::server {
namespace {

TEST(ServiceErrorText, WordsEveryKindOfFailure) {
  struct Case {
    ServiceError error;
    std::string expected;
  };
  const Case cases[] = {
      // The system's own message for EIO, never a generic phrase.
      {ServiceOsError{5}, "Input/output error (os error 5)"},
      {ServiceOsError{2}, "No such file or directory (os error 2)"},
      {ServiceDriverArguments{}, "kernel drivers do not support launch arguments"},
      {ServiceInvalidValue{"service description"}, "invalid service description value"},
      {ServiceNulInText{"service name"}, "service name contains a nul byte"},
      {ServiceNulInListElement{"service action failures command", 3},
       "service action failures command contains a nul byte in element at 3 index"},
  };
  for (const auto& [error, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(service_error_text(error), expected);
  }
}

// The names reach the helper the way the configuration holds them: keys of an ordered map.
std::vector<std::string> names_of(const std::map<std::string, int>& databases) {
  std::vector<std::string> names;
  for (const auto& [name, unused] : databases) {
    names.push_back(name);
  }
  return names;
}

TEST(UnknownDatabaseMessage, ListsTheConfiguredNamesInByteOrder) {
  struct Case {
    std::map<std::string, int> databases;
    std::string requested;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{"reporting", 0}, {"main", 0}},
       "sales",
       "databases.sales: not in the configuration (it has main, reporting)"},
      {{{"alpha", 0}, {"Zeta", 0}},
       "Main",
       "databases.Main: not in the configuration (it has Zeta, alpha)"},
      {{}, "main", "databases.main: not in the configuration (it has )"},
      {{{"only", 0}}, " odd name ", "databases. odd name : not in the configuration (it has only)"},
  };
  for (const auto& [databases, requested, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(unknown_database_message(names_of(databases), requested), expected);
  }
}

TEST(NoCatalogMessage, OnlyABackendThatFixesItsCatalogGetsTheFixedCatalogText) {
  struct Case {
    std::string_view kind;
    std::optional<std::string_view> fixed_catalog;
    std::string_view expected;
  };
  const Case cases[] = {
      {"tigerbeetle", "accounts and transfers",
       "`tigerbeetle` has a fixed catalog (accounts and transfers): there is nothing to scaffold"},
      {"tigerbeetle", std::nullopt, "`tigerbeetle` cannot read its catalog"},
      {"memory", std::nullopt, "`memory` cannot read its catalog"},
  };
  for (const auto& [kind, fixed_catalog, expected] : cases) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(no_catalog_message(kind, backend::ProviderFacts{.fixed_catalog = fixed_catalog}), expected);
  }
}

TEST(NonBlankText, ReleasesEmptyAndBlankTexts) {
  const std::optional<std::string> blanks[] = {
      std::nullopt,
      "",
      "   ",
      "\t\n\v\f\r ",
      "\xC2\x85",                  // U+0085 next line
      "\xC2\xA0",                  // U+00A0 no-break space
      "\xE1\x9A\x80",              // U+1680 ogham space mark
      "\xE2\x80\x80\xE2\x80\x8A",  // U+2000 and U+200A, the ends of the range
      "\xE2\x80\xA8\xE2\x80\xA9",  // U+2028 and U+2029
      "\xE2\x80\xAF\xE2\x81\x9F",  // U+202F and U+205F
      " \xE3\x80\x80 ",            // U+3000 ideographic space between ASCII blanks
  };
  for (const auto& text : blanks) {
    SCOPED_TRACE(text.value_or("(absent)"));
    EXPECT_EQ(non_blank_text(text), std::nullopt);
  }
}

TEST(NonBlankText, KeepsTextWithAnythingElseUntrimmed) {
  const std::string kept[] = {
      "  postgres://db/main  ",
      "x",
      "\xE2\x80\x8B",      // U+200B zero width space is not white space
      "\xEF\xBB\xBF",      // U+FEFF byte order mark neither
      "\xE2\x80\x8B\x20",  // nor is U+200B next to a blank
      "\xFF",              // a byte that is no UTF-8 at all
      "\xC0\xA0",          // an overlong form of the blank
      "\xE3\x80",          // U+3000 cut short
      std::string("\0", 1),
  };
  for (const auto& text : kept) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(non_blank_text(text), text);
  }
}

}  // namespace
}  // namespace vorel::server
