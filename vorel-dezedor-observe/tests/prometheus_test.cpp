#include <vorel/observe/prometheus.hpp>

#include <gtest/gtest.h>

#include <string>

namespace vorel::observe {
namespace {

TEST(Prometheus, LabelValuesEscapeOnlyBackslashQuoteAndLineFeed) {
  struct Case {
    std::string value;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {R"(a\b)", R"(a\\b)"},
      {R"(say "hi")", R"(say \"hi\")"},
      {"two\nlines", R"(two\nlines)"},
      // Scrapers reject any other escape: tab, carriage return, control bytes and UTF-8 stay as they are.
      {"tab\there", "tab\there"},
      {"cr\rhere", "cr\rhere"},
      {std::string("nul\0x", 5), std::string("nul\0x", 5)},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {R"(\")", R"(\\\")"},
  };
  for (const auto& [value, escaped] : cases) {
    EXPECT_EQ(escape_label_value(value), escaped) << value;
  }
}

TEST(Prometheus, NumbersAreWholeOrShortestWithoutAnExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},          {1, "1"},        {-3, "-3"},         {0.25, "0.25"},
      {1.5, "1.5"},      {0.0005, "0.0005"}, {5e-05, "0.00005"}, {1.25e-7, "0.000000125"},
      {1e21, "1000000000000000000000"}, {123456.789, "123456.789"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(prometheus_number(value), text) << value;
  }
  EXPECT_EQ(prometheus_number(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(prometheus_number(-std::numeric_limits<double>::infinity()), "-Inf");
  EXPECT_EQ(prometheus_number(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(Prometheus, NamesKeepOnlyTheirAlphabet) {
  EXPECT_EQ(prometheus_metric_name("vorel_dezedor.http.server.stream_cuts"), "vorel_dezedor_http_server_stream_cuts");
  EXPECT_EQ(prometheus_metric_name("a:b-c"), "a:b_c");
  EXPECT_EQ(prometheus_label_name("a:b"), "a_b");
  EXPECT_EQ(prometheus_label_name("9lives"), "_9lives");
}

TEST(Prometheus, RendersCountersGaugesAndCumulativeHistograms) {
  Meter meter("prometheus-test");
  const Counter cuts = meter.counter("vorel_dezedor.http.server.stream_cuts", "Streamed responses cut\nfor a stalled client");
  cuts.add(2, {{"vorel_dezedor.service", "sh\"op"}});
  const UpDownCounter in_flight = meter.up_down_counter("in.flight", "Requests being served");
  in_flight.add(3);
  in_flight.add(-1);
  const Histogram duration = meter.histogram("request.duration", "Request time", "s", {0.5, 2});
  duration.record(0.25, {{"route", "read"}});
  duration.record(1, {{"route", "read"}});
  duration.record(10, {{"route", "read"}});
  EXPECT_EQ(render_prometheus(meter.collect()),
            "# HELP vorel_dezedor_http_server_stream_cuts_total Streamed responses cut\\nfor a stalled client\n"
            "# TYPE vorel_dezedor_http_server_stream_cuts_total counter\n"
            "vorel_dezedor_http_server_stream_cuts_total{vorel_dezedor_service=\"sh\\\"op\"} 2\n"
            "# HELP in_flight Requests being served\n"
            "# TYPE in_flight gauge\n"
            "in_flight 2\n"
            "# HELP request_duration_seconds Request time\n"
            "# TYPE request_duration_seconds histogram\n"
            "request_duration_seconds_bucket{route=\"read\",le=\"0.5\"} 1\n"
            "request_duration_seconds_bucket{route=\"read\",le=\"2\"} 2\n"
            "request_duration_seconds_bucket{route=\"read\",le=\"+Inf\"} 3\n"
            "request_duration_seconds_sum{route=\"read\"} 11.25\n"
            "request_duration_seconds_count{route=\"read\"} 3\n");
}

}  // namespace
}  // namespace vorel::observe
