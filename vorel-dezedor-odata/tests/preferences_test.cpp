#include <vorel/odata/preferences.hpp>

#include <string>

#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

TEST(IncludeAnnotationsItem, ReportsOnlyWhenEveryOwnAnnotationIsIncluded) {
  const std::pair<std::optional<std::string_view>, std::optional<std::string_view>> cases[] = {
      {std::nullopt, std::nullopt},
      {"return=minimal", std::nullopt},
      {"odata.include-annotations=*", R"(odata.include-annotations="*")"},
      {R"(odata.include-annotations="*")", R"(odata.include-annotations="*")"},
      {"odata.include-annotations=VorelData.*", R"(odata.include-annotations="VorelData.*")"},
      {"odata.include-annotations=VorelData.Hidden", std::nullopt},
      {R"(odata.include-annotations="*,-VorelData.Hidden")", std::nullopt},
      {R"(odata.include-annotations="-*,VorelData.*")", R"(odata.include-annotations="-*,VorelData.*")"},
      {R"(odata.include-annotations="VorelData.*,-VorelData.*")", std::nullopt},
      {R"(odata.include-annotations="-VorelData.*,VorelData.*")", std::nullopt},
      {"ODATA.INCLUDE-ANNOTATIONS = *", R"(odata.include-annotations="*")"},
      {"odata.include-annotations=*;odata.maxpagesize=5", R"(odata.include-annotations="*")"},
      {"odata.include-annotations=*,foo", R"(odata.include-annotations="*")"},
      {R"(odata.include-annotations="vordata.*,VORELDATA.*")", R"(odata.include-annotations="vordata.*,VORELDATA.*")"},
      {R"(odata.include-annotations="*,-VorelData.Hidden#q")", std::nullopt},
      {"odata.include-annotations", std::nullopt},
  };
  for (const auto& [prefer, item] : cases) {
    SCOPED_TRACE(std::string(prefer.value_or("absent")));
    EXPECT_EQ(include_annotations_item(prefer), item);
  }
}

TEST(MergePreferenceApplied, PutsTheItemsFirstInAnExistingHeader) {
  ResponseHeaders buffered{{"OData-Version", "4.01"}, {"Preference-Applied", "return=minimal"}};
  merge_preference_applied(buffered, {R"(odata.include-annotations="*")", maxpagesize_item(5)});
  const ResponseHeaders expected{{"OData-Version", "4.01"},
                                 {"Preference-Applied", R"(odata.include-annotations="*", odata.maxpagesize=5, return=minimal)"}};
  EXPECT_EQ(buffered, expected);

  ResponseHeaders fresh{{"OData-Version", "4.01"}};
  merge_preference_applied(fresh, {});
  EXPECT_EQ(fresh.size(), 1u);
  add_preference_applied(fresh, {maxpagesize_item(7)});
  EXPECT_EQ(fresh.back().second, "odata.maxpagesize=7");
}

}  // namespace
}  // namespace vorel::odata
