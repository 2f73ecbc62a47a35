#include <vorel/observe/meter.hpp>

#include <gtest/gtest.h>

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
