#include <vorel/observe/server_metrics.hpp>

#include <fmt/format.h>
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

class FakeDatabase final : public DatabaseProbe {
 public:
  FakeDatabase(std::string name, bool up, std::uint64_t failures) : name_(std::move(name)), up_(up), failures_(failures) {}
  std::string name() const override { return name_; }
  bool up() const override { return up_; }
  std::uint64_t failed_attempts() const override { return failures_; }

 private:
  std::string name_;
  bool up_;
  std::uint64_t failures_;
};

class FakeSource final : public ChangeSource {
 public:
  explicit FakeSource(LagSnapshot lag) : lag_(lag) {}
  LagSnapshot lag_snapshot() const override { return lag_; }

 private:
  LagSnapshot lag_;
};

TEST(ServerMetrics, CreatesTheTwentyOneInstrumentsInOrder) {
  Meter meter("vorel-dezedor");
  auto metrics = register_server_metrics(meter, {});
  const std::vector<std::pair<std::string_view, InstrumentKind>> expected = {
      {"vorel_dezedor.config.reloads", InstrumentKind::counter},
      {"vorel.changes.dropped", InstrumentKind::counter},
      {"vorel.changes.lag_bytes", InstrumentKind::observable_gauge},
      {"vorel.changes.lag_seconds", InstrumentKind::observable_gauge},
      {"vorel.changes.window_seconds", InstrumentKind::observable_gauge},
      {"vorel.changes.full_reread", InstrumentKind::observable_counter},
      {"vorel_dezedor.config.last_reload_success", InstrumentKind::observable_gauge},
      {"vorel_dezedor.http.server.requests", InstrumentKind::counter},
      {"vorel_dezedor.http.server.duration", InstrumentKind::histogram},
      {"vorel_dezedor.http.server.in_flight", InstrumentKind::up_down_counter},
      {"vorel_dezedor.http.server.stream_cuts", InstrumentKind::counter},
      {"vorel_dezedor.stream.transfers", InstrumentKind::counter},
      {"vorel_dezedor.stream.bytes", InstrumentKind::counter},
      {"vorel_dezedor.stream.duration", InstrumentKind::histogram},
      {"vorel_dezedor.pushdown.ratio", InstrumentKind::histogram},
      {"vorel_dezedor.pushdown.residual_nodes", InstrumentKind::counter},
      {"vorel_dezedor.database.up", InstrumentKind::observable_gauge},
      {"vorel_dezedor.database.connect.attempts", InstrumentKind::observable_counter},
      {"vorel_dezedor.unbounded_residual", InstrumentKind::observable_counter},
      {"vorel_dezedor.timeouts_recorded", InstrumentKind::observable_counter},
      {"vorel_dezedor.timeout_blocks", InstrumentKind::observable_counter},
  };
  const auto all = meter.collect();
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(all[i].info.name, expected[i].first) << i;
    EXPECT_EQ(all[i].info.kind, expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(find(all, "vorel_dezedor.http.server.duration").info.boundaries.size(), 11u);
  EXPECT_EQ(find(all, "vorel_dezedor.http.server.duration").info.unit, "s");
  EXPECT_EQ(find(all, "vorel_dezedor.pushdown.ratio").info.boundaries,
            (std::vector<double>{0, 0.25, 0.5, 0.75, 0.9, 1}));
}

TEST(ServerMetrics, ReloadSeriesExistAtZeroAndASuccessStoresItsTime) {
  Meter meter("vorel-dezedor");
  auto metrics = register_server_metrics(meter, {});
  auto all = meter.collect();
  const auto reloads = find(all, "vorel_dezedor.config.reloads").series;
  ASSERT_EQ(reloads.size(), 2u);
  EXPECT_EQ(reloads[0].value + reloads[1].value, 0);
  EXPECT_TRUE(find(all, "vorel_dezedor.config.last_reload_success").series.empty());

  metrics->record_reload(false);
  EXPECT_TRUE(find(meter.collect(), "vorel_dezedor.config.last_reload_success").series.empty());
  metrics->record_reload(true, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  all = meter.collect();
  EXPECT_EQ(find(all, "vorel_dezedor.config.last_reload_success").series.at(0).value, 1700000000);
  metrics->record_reload(true, std::chrono::system_clock::time_point(std::chrono::seconds(-5)));
  EXPECT_EQ(find(meter.collect(), "vorel_dezedor.config.last_reload_success").series.at(0).value, 1);
}

TEST(ServerMetrics, DatabaseInstrumentsFollowLiveDatabasesOnly) {
  Meter meter("vorel-dezedor");
  auto up = std::make_shared<FakeDatabase>("main", true, 0);
  auto down = std::make_shared<FakeDatabase>("other", false, 3);
  auto metrics = register_server_metrics(meter, {up, down});
  auto all = meter.collect();
  const auto up_series = find(all, "vorel_dezedor.database.up").series;
  ASSERT_EQ(up_series.size(), 2u);
  EXPECT_EQ(up_series[0].value, 1);
  EXPECT_EQ(up_series[1].value, 0);
  EXPECT_EQ(find(all, "vorel_dezedor.database.connect.attempts").series[1].value, 3);

  down.reset();  // the metrics hold no strong reference
  EXPECT_EQ(find(meter.collect(), "vorel_dezedor.database.up").series.size(), 1u);
}

TEST(ServerMetrics, LagInstrumentsReportOnlyWhatTheSnapshotHas) {
  Meter meter("vorel-dezedor");
  auto metrics = register_server_metrics(meter, {});
  auto source = std::make_shared<FakeSource>(LagSnapshot{.lag_bytes = std::nullopt, .lag_seconds = 4, .window_seconds = 9});
  metrics->change_lag->add("pg", source);
  const auto all = meter.collect();
  EXPECT_TRUE(find(all, "vorel.changes.lag_bytes").series.empty());
  EXPECT_EQ(find(all, "vorel.changes.lag_seconds").series.at(0).value, 4);
  EXPECT_EQ(find(all, "vorel.changes.window_seconds").series.at(0).attributes,
            (Attributes{{"database", "pg"}}));
}

TEST(ServerMetrics, CapsDistinctMissingReasonsAt64) {
  Meter meter("vorel-dezedor");
  auto metrics = register_server_metrics(meter, {});
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(metrics->residual_reason_label(fmt::format("missing:f{}", i)), fmt::format("missing:f{}", i));
  }
  EXPECT_EQ(metrics->residual_reason_label("missing:f64"), "missing:_OTHER");
  EXPECT_EQ(metrics->residual_reason_label("missing:f3"), "missing:f3");
  EXPECT_EQ(metrics->residual_reason_label("collation"), "collation");
}

TEST(ServerMetrics, ProcessCountersOutliveAnApplicationsInstruments) {
  Meter meter("vorel-dezedor");
  auto first = register_server_metrics(meter, {});
  process_counters().full_rereads[static_cast<std::size_t>(FullRereadReason::invalidated)] += 2;
  first.reset();
  auto second = register_server_metrics(meter, {});
  const auto all = meter.collect();
  const auto rereads = find(all, "vorel.changes.full_reread").series;
  ASSERT_EQ(rereads.size(), 1u);  // reasons that never occurred report nothing
  EXPECT_EQ(rereads[0].attributes, (Attributes{{"reason", "invalidated"}}));
  EXPECT_EQ(find(all, "vorel_dezedor.timeouts_recorded").series.size(), 1u);  // reported at 0 too
}

}  // namespace
}  // namespace vorel::observe
