#include <vorel/odata/format_negotiation.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

struct Outcome {
  MetadataLevel metadata = MetadataLevel::minimal;
  bool ieee754 = false;
  bool streaming = false;
};

TEST(FormatNegotiation, AcceptsJsonRangesAndReadsTheirParameters) {
  struct Case { std::optional<std::string_view> accept; std::optional<std::string_view> format; Outcome outcome; };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {"application/json", std::nullopt, {}},
      {"APPLICATION/JSON;odata.metadata=full", std::nullopt, {MetadataLevel::full}},
      {"application/json;odata.metadata=none;IEEE754Compatible=true", std::nullopt, {MetadataLevel::none, true}},
      {"application/json;odata.streaming=true", std::nullopt, {MetadataLevel::minimal, false, true}},
      {"*/*;metadata=full", std::nullopt, {MetadataLevel::full}},
      {"text/html, application/*", std::nullopt, {}},
      {"application/json;q=0, */*;odata.metadata=none", std::nullopt, {MetadataLevel::none}},
      {"application/json;q=high", std::nullopt, {}},
      {"application/json, application/json;odata.metadata=full", std::nullopt, {}},
      {"application/json;charset=UTF-8", std::nullopt, {}},
      {"application/json;odata.metadata=full;odata.metadata=minimal", std::nullopt, {MetadataLevel::full}},
      {std::nullopt, "JSON", {}},
      {"application/xml", "application/json;odata.metadata=full", {MetadataLevel::full}},
  };
  for (const auto& [accept, format, outcome] : cases) {
    SCOPED_TRACE(accept.value_or("-"));
    auto negotiated = negotiate_format({.accept = accept, .format = format});
    ASSERT_TRUE(negotiated.has_value()) << negotiated.error().message;
    EXPECT_EQ(negotiated->metadata, outcome.metadata);
    EXPECT_EQ(negotiated->ieee754_compatible, outcome.ieee754);
    EXPECT_EQ(negotiated->streaming, outcome.streaming);
  }
}

TEST(FormatNegotiation, RefusesWhatItCannotProduceWith406) {
  struct Case { std::optional<std::string_view> accept; std::optional<std::string_view> format; std::string_view message; bool targeted; };
  const Case cases[] = {
      {"application/json;charset=latin1", std::nullopt, "the format parameter `charset` is not supported", true},
      {"application/json;odata.metadata=verbose", std::nullopt, "unknown odata.metadata value `verbose`", true},
      {"application/json;odata.metadata=\"full\"", std::nullopt, "unknown odata.metadata value `\"full\"`", true},
      {"application/json;odata=verbose, */*", std::nullopt, "the format parameter `odata` is not supported", true},
      {"application/xml", std::nullopt, "this service produces application/json, not `application/xml`", false},
      {"", std::nullopt, "this service produces application/json, not ``", false},
      {std::nullopt, "xml", "this service produces application/json, not `xml`", false},
      {std::nullopt, "json;odata.metadata=full", "this service produces application/json, not `json;odata.metadata=full`", false},
  };
  for (const auto& [accept, format, message, targeted] : cases) {
    SCOPED_TRACE(message);
    auto negotiated = negotiate_format({.accept = accept, .format = format});
    ASSERT_FALSE(negotiated.has_value());
    EXPECT_EQ(negotiated.error().status, 406);
    EXPECT_EQ(negotiated.error().code, "NotAcceptable");
    EXPECT_EQ(negotiated.error().message, message);
    EXPECT_EQ(negotiated.error().target().has_value(), targeted);
  }
}

TEST(FormatNegotiation, ReadsVersionAndPageSize) {
  struct Case { std::optional<std::string_view> max_version; std::string_view version; };
  for (const auto& [max, version] : {Case{"4.0", "4.0"}, Case{" 4.0 ", "4.0"}, Case{"4.00", "4.0"}, Case{"4.01", "4.01"},
                                     Case{"5.0", "4.01"}, Case{"4", "4.01"}, Case{std::nullopt, "4.01"}}) {
    EXPECT_EQ(negotiate_format({.odata_max_version = max})->odata_version, version);
  }
  struct PageCase { std::string_view prefer; std::optional<std::uint64_t> size; };
  const PageCase pages[] = {{"odata.maxpagesize=50", 50},   {"odata.maxpagesize=0", std::nullopt},
                            {"maxpagesize=+25", 25},         {"maxpagesize=-5", std::nullopt},
                            {"maxpagesize=5x", std::nullopt}, {"maxpagesize=25;foo", std::nullopt},
                            {"maxpagesize=3, odata.maxpagesize=9", 9}};
  for (const auto& [prefer, size] : pages) {
    SCOPED_TRACE(prefer);
    EXPECT_EQ(negotiate_format({.prefer = prefer})->max_page_size, size);
  }
}

TEST(FormatNegotiation, NegotiatesRawValuesAsTextPlain) {
  for (std::string_view accepted : {"text/*", "*/*", "TEXT/PLAIN;charset=latin1", "image/png, text/plain"}) {
    EXPECT_TRUE(negotiate_raw_format(accepted).has_value()) << accepted;
  }
  EXPECT_TRUE(negotiate_raw_format(std::nullopt).has_value());
  for (std::string_view refused : {"application/json", "json", "", "text/plain;q=0"}) {
    auto result = negotiate_raw_format(refused);
    ASSERT_FALSE(result.has_value()) << refused;
    EXPECT_EQ(result.error().message, fmt::format("a raw value is text/plain, not `{}`", refused));
  }
}

TEST(Preferences, ReadsTheProductsOwnPreferences) {
  auto read = read_preferences("return=minimal, VOREL.TIMEZONE=\"Europe/Paris\", vorel.cacheSyncStrategy=Refetch, "
                               "vorel.max-affected=+10, vorel.max-affected=3");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->timezone, "Europe/Paris");
  EXPECT_EQ(read->cache_sync_strategy, RequestPreferences::CacheSync::refetch);
  EXPECT_EQ(read->max_affected, 10u);
  for (std::string_view accepted : {"vorel.timezone=UTC", "vorel.timezone=+99:99", "vorel.timezone=+0200",
                                    "vorel.timezone=America/Argentina/Buenos_Aires", "vorel.cacheSyncStrategy=later"}) {
    EXPECT_TRUE(read_preferences(accepted).has_value()) << accepted;
  }
  struct Refused { std::string_view prefer; std::string_view message; };
  const Refused refused[] = {
      {"vorel.timezone=utc", "vorel.timezone=utc: expected an IANA time zone name such as Europe/London, UTC, or an offset such as +02:00"},
      {"vorel.timezone=+2", "vorel.timezone=+2: expected an IANA time zone name such as Europe/London, UTC, or an offset such as +02:00"},
      {"vorel.timezone=Japan", "vorel.timezone=Japan: expected an IANA time zone name such as Europe/London, UTC, or an offset such as +02:00"},
      {"vorel.timezone;x=1=Europe/Rome", "vorel.timezone=: expected an IANA time zone name such as Europe/London, UTC, or an offset such as +02:00"},
      {"vorel.cacheSyncStrategy=re-fetch", "vorel.cacheSyncStrategy=re-fetch: expected a strategy name such as none, refetch, requestValuesPlusSequences, responseValues"},
      {"vorel.max-affected=-1", "vorel.max-affected=-1: expected a whole number of rows"},
      {"vorel.max-affected=18446744073709551616", "vorel.max-affected=18446744073709551616: expected a whole number of rows"},
  };
  for (const auto& [prefer, message] : refused) {
    SCOPED_TRACE(prefer);
    auto result = read_preferences(prefer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, message);
    EXPECT_EQ(result.error().target(), "Prefer");
  }
}

}  // namespace
}  // namespace vorel::odata
