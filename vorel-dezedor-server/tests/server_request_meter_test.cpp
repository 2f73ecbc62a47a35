// The pipeline's measurements land on the server's instruments.
#include <gtest/gtest.h>
#include <vorel/observe/server_metrics.hpp>

#include "app/server_request_meter.hpp"

namespace vorel::server {
namespace {

const observe::InstrumentSnapshot* find(const std::vector<observe::InstrumentSnapshot>& all, std::string_view name) {
  for (const auto& snapshot : all) {
    if (snapshot.info.name == name) return &snapshot;
  }
  return nullptr;
}

TEST(ServerRequestMeter, RecordsRequestsDurationsAndInFlightOnTheServerInstruments) {
  observe::Meter meter("vorel-dezedor");
  auto meter_of_requests = make_server_request_meter(observe::register_server_metrics(meter, {}));
  ASSERT_NE(meter_of_requests, nullptr);
  const std::vector<MetricAttribute> attributes = {
      {"service", "odata"}, {"route", "entity_set"}, {"method", "GET"}, {"status_class", "2xx"}, {"entity_set", "Orders"}};
  meter_of_requests->add_in_flight("odata", 1);
  meter_of_requests->add_in_flight("odata", 1);
  meter_of_requests->add_in_flight("odata", -1);
  meter_of_requests->record(attributes, 0.25);
  meter_of_requests->record(attributes, 0.75);

  const auto all = meter.collect();
  const auto* requests = find(all, "vorel_dezedor.http.server.requests");
  ASSERT_NE(requests, nullptr);
  ASSERT_EQ(requests->series.size(), 1u);
  EXPECT_EQ(requests->series[0].value, 2);
  EXPECT_EQ(requests->series[0].attributes.size(), 5u);

  const auto* duration = find(all, "vorel_dezedor.http.server.duration");
  ASSERT_NE(duration, nullptr);
  ASSERT_EQ(duration->series.size(), 1u);
  EXPECT_EQ(duration->series[0].count, 2u);
  EXPECT_DOUBLE_EQ(duration->series[0].value, 1.0);
  EXPECT_EQ(duration->series[0].attributes.size(), 4u);  // no entity set

  const auto* in_flight = find(all, "vorel_dezedor.http.server.in_flight");
  ASSERT_NE(in_flight, nullptr);
  ASSERT_EQ(in_flight->series.size(), 1u);
  EXPECT_EQ(in_flight->series[0].value, 1);
}

TEST(ServerRequestMeter, NoInstrumentsMeansNoMeter) {
  EXPECT_EQ(make_server_request_meter(nullptr), nullptr);
}

}  // namespace
}  // namespace vorel::server
