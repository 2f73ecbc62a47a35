#include <vorel/observe/meter.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vorel::observe {
namespace {

InstrumentSnapshot find(const std::vector<InstrumentSnapshot>& all, std::string_view name) {
  for (const auto& snapshot : all) {
    if (snapshot.info.name == name) return snapshot;
  }
  ADD_FAILURE() << "no instrument " << name;
  return {};
}

TEST(Meter, CountsPerSeriesWhateverTheAttributeOrder) {
  Meter meter("test");
  Counter counter = meter.counter("c", "a counter");
  counter.add(2, {{"b", "1"}, {"a", "x"}});
  counter.add(3, {{"a", "x"}, {"b", "1"}});
  counter.add(1);
  const auto series = find(meter.collect(), "c").series;
  ASSERT_EQ(series.size(), 2u);
  EXPECT_TRUE(series[0].attributes.empty());
  EXPECT_EQ(series[0].value, 1);
  EXPECT_EQ(series[1].value, 5);
}

TEST(Meter, RecordsFromManyThreadsAddUpToOneSeries) {
  Meter meter("test");
  Counter counter = meter.counter("c", "a counter");
  Histogram histogram = meter.histogram("h", "a histogram", "s", {1.0, 2.0});
  std::vector<std::thread> threads;
  for (int t = 0; t < 24; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        counter.add(1, t % 2 == 0 ? Attributes{{"a", "x"}, {"b", "1"}} : Attributes{{"b", "1"}, {"a", "x"}});
        histogram.record(t % 3 == 0 ? 0.5 : 5.0, {{"route", "read"}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto all = meter.collect();
  const auto counted = find(all, "c").series;
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0].value, 24000);
  const auto recorded = find(all, "h").series;
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].count, 24000u);
  EXPECT_EQ(recorded[0].buckets, (std::vector<std::uint64_t>{8000, 0, 16000}));
}

TEST(Meter, HistogramPutsABoundaryValueInTheBucketItCloses) {
  Meter meter("test");
  Histogram histogram = meter.histogram("h", "a histogram", "s", {0.1, 1});
  for (double value : {0.05, 0.1, 0.5, 1.0, 7.0}) histogram.record(value);
  const auto point = find(meter.collect(), "h").series.at(0);
  EXPECT_EQ(point.count, 5u);
  EXPECT_EQ(point.buckets, (std::vector<std::uint64_t>{2, 2, 1}));
  EXPECT_DOUBLE_EQ(point.value, 8.65);
}

TEST(Meter, ARecreatedInstrumentKeepsItsSeries) {
  Meter meter("test");
  meter.counter("c", "first").add(4);
  meter.counter("c", "again").add(1);
  const auto all = meter.collect();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].series.at(0).value, 5);
}

TEST(Meter, DroppingARegistrationRemovesItsCallback) {
  Meter meter("test");
  auto first = meter.observable_gauge("g", "a gauge", {}, [](Observer& observer) { observer.observe(1); });
  {
    auto second = meter.observable_gauge("g", "a gauge", {}, [](Observer& observer) { observer.observe(2); });
    EXPECT_EQ(find(meter.collect(), "g").series.size(), 2u);
  }
  const auto series = find(meter.collect(), "g").series;
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].value, 1);
}

}  // namespace
}  // namespace vorel::observe
