#include <vorel/odata/json_values.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::odata {
namespace {

template <class Write>
std::string written(Write write) {
  std::string out;
  write(out);
  return out;
}

TEST(JsonValues, EscapesStringsAsTheWriterPromises) {
  struct Case { std::string_view text; std::string_view json; };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"a/b", R"("a/b")"},
      {"n\xC3\xA9", "\"n\xC3\xA9\""},
      {"", R"("")"},
  };
  for (const auto& [text, json] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(written([&](std::string& out) { write_json_string(out, text); }), json);
  }
}

TEST(JsonValues, WritesDoublesInTheirShortestFormAndNonFiniteAsStrings) {
  struct Case { double value; std::string_view json; };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), R"("INF")"},
      {-std::numeric_limits<double>::infinity(), R"("-INF")"},
      {std::nan(""), R"("NaN")"},
  };
  for (const auto& [value, json] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(written([&](std::string& out) { write_double(out, value); }), json);
  }
}

TEST(JsonValues, WritesTimesDatesAndDurations) {
  EXPECT_EQ(written([](std::string& out) { write_time_of_day(out, 45005, 120000000); }), "12:30:05.12");
  EXPECT_EQ(written([](std::string& out) { write_time_of_day(out, 45005, 0); }), "12:30:05");
  EXPECT_EQ(written([](std::string& out) { write_time_of_day(out, 0, 1); }), "00:00:00.000000001");
  const auto leap = std::int32_t(ir::days_from_civil({2024, 2, 29}));
  EXPECT_EQ(written([&](std::string& out) { write_date(out, ir::Date{leap}); }), "2024-02-29");
  EXPECT_EQ(written([](std::string& out) { write_date(out, ir::Date{std::int32_t(ir::days_from_civil({33, 1, 5}))}); }),
            "0033-01-05");

  struct DurationCase { ir::Duration value; std::string_view text; };
  const DurationCase durations[] = {
      {{90061, 500000000}, "P1DT1H1M1.5S"},
      {{0, 0}, "PT0S"},
      {{-30, 0}, "-PT30S"},
      {{-2, 500000000}, "-PT1.5S"},
      {{172800, 0}, "P2D"},
      {{3600, 0}, "PT1H"},
  };
  for (const auto& [value, text] : durations) {
    SCOPED_TRACE(text);
    EXPECT_EQ(written([&](std::string& out) { write_duration(out, value); }), text);
  }
}

TEST(JsonValues, WritesDateTimeOffsetsInTheirLocalTime) {
  const auto day = std::int32_t(ir::days_from_civil({2024, 1, 31}));
  struct Case { ir::DateTimeOffset value; std::string_view text; };
  const Case cases[] = {
      {{ir::Date{day}, ir::TimeOfDay{36000, 0}, 0}, "2024-01-31T10:00:00Z"},
      {{ir::Date{day}, ir::TimeOfDay{82800, 0}, 7200}, "2024-02-01T01:00:00+02:00"},
      {{ir::Date{day}, ir::TimeOfDay{1800, 250000000}, -5400}, "2024-01-30T23:00:00.25-01:30"},
      {{ir::Date{day}, ir::TimeOfDay{36000, 0}, 7201}, "2024-01-31T10:00:00Z"},  // leftover seconds: UTC
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(written([&](std::string& out) { write_date_time_offset(out, value); }), text);
  }
}

TEST(JsonValues, WritesGuidsAndBase64url) {
  ir::Guid guid;
  for (std::size_t i = 0; i < 16; ++i) guid.bytes[i] = std::uint8_t(i * 17);
  EXPECT_EQ(written([&](std::string& out) { write_guid_text(out, guid); }), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(written([](std::string& out) { append_base64url(out, "abc"); }), "YWJj");
  EXPECT_EQ(written([](std::string& out) { append_base64url(out, "ab"); }), "YWI");
  EXPECT_EQ(written([](std::string& out) { append_base64url(out, "a"); }), "YQ");
  EXPECT_EQ(written([](std::string& out) { append_base64url(out, "\xfb\xff"); }), "-_8");
}

TEST(JsonValues, EscapesTagText) {
  EXPECT_EQ(written([](std::string& out) { escape_tag_text(out, "a,b"); }), "a%2Cb");
  EXPECT_EQ(written([](std::string& out) { escape_tag_text(out, "a~b!\"%\\ c"); }), "a%7Eb%21%22%25%5C%20c");
  EXPECT_EQ(written([](std::string& out) { escape_tag_text(out, "n\xC3\xA9"); }), "n%C3%A9");
}

TEST(JsonValues, WritesCountsAndCollectionFrames) {
  JsonWriteSettings plain;
  JsonWriteSettings quoted{.ieee754_compatible = true};
  JsonWriteSettings short_names{.short_prefix = true};
  EXPECT_EQ(written([&](std::string& out) { write_count(out, quoted, 7); }), R"("@odata.count":"7")");
  EXPECT_EQ(written([&](std::string& out) { write_count(out, short_names, 7); }), R"("@count":7)");
  EXPECT_EQ(written([&](std::string& out) { write_page_links(out, plain, std::nullopt, nullptr); }), "]}");
  EXPECT_EQ(written([&](std::string& out) { write_collection_head(out, plain, std::nullopt, std::nullopt); }),
            R"({"value":[)");
  EXPECT_EQ(written([&](std::string& out) { write_collection_head(out, plain, "R/$metadata#Orders", 3); }),
            R"({"@odata.context":"R/$metadata#Orders","@odata.count":3,"value":[)");
  const PageLink next{PageLink::Kind::next, "R/Orders?$skiptoken=x"};
  EXPECT_EQ(written([&](std::string& out) { write_page_links(out, plain, 42, &next); }),
            R"(],"@odata.count":42,"@odata.nextLink":"R/Orders?$skiptoken=x"})");
  const PageLink delta{PageLink::Kind::delta, "d"};
  EXPECT_EQ(written([&](std::string& out) { write_page_links(out, short_names, std::nullopt, &delta); }),
            R"(],"@deltaLink":"d"})");
}

TEST(JsonValues, KeepsEveryLinkOptionButTopSkipAndSkiptoken) {
  const auto parameters = raw_query_parameters("$top=5&$filter=x%20eq%201&%24skip=10&$skiptoken=abc&$count=true&&%24TOP=1&SKIP=2&$SkipToken=z&other");
  const auto kept = kept_link_options(parameters);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], "$filter=x%20eq%201");
  EXPECT_EQ(kept[1], "$count=true");
  EXPECT_EQ(kept[2], "other");
}

TEST(JsonValues, BuildsContentTypes) {
  EXPECT_EQ(json_content_type(true, MetadataLevel::minimal), "application/json;odata.metadata=minimal;IEEE754Compatible=true");
  EXPECT_EQ(json_content_type(false, MetadataLevel::none), "application/json;odata.metadata=none");
  EXPECT_EQ(json_content_type(false, MetadataLevel::full), "application/json;odata.metadata=full");
}

}  // namespace
}  // namespace vorel::odata
