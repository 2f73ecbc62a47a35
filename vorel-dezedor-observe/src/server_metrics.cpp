#include <vorel/observe/server_metrics.hpp>

namespace vorel::observe {
namespace {

const std::vector<double> duration_boundaries{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
const std::vector<double> ratio_boundaries{0, 0.25, 0.5, 0.75, 0.9, 1};

constexpr std::string_view missing_prefix = "missing:";

constexpr std::array<std::string_view, 4> reread_reasons{"expired", "invalidated", "caller_changed",
                                                          "catalog_changed"};

using DatabaseList = std::pair<std::mutex, std::vector<std::weak_ptr<const DatabaseProbe>>>;

std::vector<std::shared_ptr<const DatabaseProbe>> live_databases(DatabaseList& list) {
  std::vector<std::weak_ptr<const DatabaseProbe>> copy;
  {
    std::lock_guard lock(list.first);
    copy = list.second;
  }
  std::vector<std::shared_ptr<const DatabaseProbe>> live;
  for (const auto& weak : copy) {
    if (auto database = weak.lock()) live.push_back(std::move(database));
  }
  return live;
}

template <class Pick>
ObserveCallback lag_callback(std::shared_ptr<ChangeLagRegistry> registry, Pick pick) {
  return [registry = std::move(registry), pick](Observer& observer) {
    for (const auto& [database, weak] : registry->entries()) {
      const auto source = weak.lock();
      if (!source) continue;
      if (const std::optional<std::uint64_t> value = pick(source->lag_snapshot())) {
        observer.observe(*value, {{"database", database}});
      }
    }
  };
}

}  // namespace

void ChangeLagRegistry::add(std::string database, std::weak_ptr<const ChangeSource> source) {
  std::lock_guard lock(mutex_);
  entries_.emplace_back(std::move(database), std::move(source));
}

std::vector<std::pair<std::string, std::weak_ptr<const ChangeSource>>> ChangeLagRegistry::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void ProcessCounters::count_unbounded_residual(std::string_view entity_set, std::string_view option) {
  std::lock_guard lock(mutex_);
  ++unbounded_[{std::string(entity_set), std::string(option)}];
}

std::map<std::pair<std::string, std::string>, std::uint64_t> ProcessCounters::unbounded_residuals() const {
  std::lock_guard lock(mutex_);
  return unbounded_;
}

ProcessCounters& process_counters() {
  static ProcessCounters counters;
  return counters;
}

std::string ServerMetrics::residual_reason_label(std::string_view reason) {
  if (!reason.starts_with(missing_prefix)) return std::string(reason);
  std::string name(reason.substr(missing_prefix.size()));
  std::lock_guard lock(missing_mutex);
  if (missing_names.contains(name)) return std::string(reason);
  if (missing_names.size() < max_missing_reason_labels) {
    missing_names.insert(std::move(name));
    return std::string(reason);
  }
  return std::string(missing_prefix) + "_OTHER";
}

void ServerMetrics::record_reload(bool success, std::chrono::system_clock::time_point now) {
  reloads.add(1, {{"outcome", success ? "ok" : "failed"}});
  if (!success) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  last_reload_success->store(seconds > 0 ? static_cast<std::uint64_t>(seconds) : 1, std::memory_order_relaxed);
}

std::shared_ptr<ServerMetrics> register_server_metrics(Meter& meter,
                                                       std::vector<std::shared_ptr<const DatabaseProbe>> databases) {
  auto metrics = std::make_shared<ServerMetrics>();
  metrics->databases = std::make_shared<DatabaseList>();
  for (const auto& database : databases) metrics->databases->second.emplace_back(database);
  metrics->change_lag = std::make_shared<ChangeLagRegistry>();
  metrics->last_reload_success = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto& keep = metrics->registrations;

  metrics->reloads = meter.counter("vorel_dezedor.config.reloads", "Configuration reloads on SIGHUP, by outcome");
  // Both outcome series exist from the start, at 0.
  metrics->reloads.add(0, {{"outcome", "ok"}});
  metrics->reloads.add(0, {{"outcome", "failed"}});
  metrics->changes_dropped =
      meter.counter("vorel.changes.dropped", "Watch control requests refused for quota or service unavailability");
  keep.push_back(meter.observable_gauge(
      "vorel.changes.lag_bytes", "Observed PostgreSQL WAL sender position minus the last admitted commit", {},
      lag_callback(metrics->change_lag, [](const LagSnapshot& lag) { return lag.lag_bytes; })));
  keep.push_back(meter.observable_gauge(
      "vorel.changes.lag_seconds", "Seconds that admission has waited or the transport queue has been full", {},
      lag_callback(metrics->change_lag, [](const LagSnapshot& lag) { return lag.lag_seconds; })));
  keep.push_back(meter.observable_gauge(
      "vorel.changes.window_seconds", "Age in seconds of the oldest retained PostgreSQL change", {},
      lag_callback(metrics->change_lag,
                   [](const LagSnapshot& lag) { return std::optional<std::uint64_t>(lag.window_seconds); })));
  keep.push_back(meter.observable_counter("vorel.changes.full_reread", "Change tracking links that require a fresh read",
                                          {}, [](Observer& observer) {
                                            auto& counters = process_counters();
                                            for (std::size_t i = 0; i < reread_reasons.size(); ++i) {
                                              const auto value = counters.full_rereads[i].load();
                                              if (value != 0) {
                                                observer.observe(value, {{"reason", std::string(reread_reasons[i])}});
                                              }
                                            }
                                          }));
  keep.push_back(meter.observable_gauge("vorel_dezedor.config.last_reload_success",
                                        "Unix time of the last successful configuration reload", "s",
                                        [cell = metrics->last_reload_success](Observer& observer) {
                                          if (const auto value = cell->load(); value != 0) observer.observe(value);
                                        }));
  metrics->requests = meter.counter("vorel_dezedor.http.server.requests", "OData HTTP requests completed");
  metrics->duration = meter.histogram("vorel_dezedor.http.server.duration",
                                      "Time from the request to the first byte of the response", "s",
                                      duration_boundaries);
  metrics->in_flight = meter.up_down_counter("vorel_dezedor.http.server.in_flight", "Requests being served");
  metrics->stream_cuts =
      meter.counter("vorel_dezedor.http.server.stream_cuts",
                    "Streamed responses cut because the client accepted no bytes for the statement timeout");
  metrics->stream_transfers =
      meter.counter("vorel_dezedor.stream.transfers", "Named stream transfers completed, by direction and outcome");
  metrics->stream_bytes = meter.counter("vorel_dezedor.stream.bytes", "Bytes moved by named stream transfers, by direction");
  metrics->stream_duration = meter.histogram("vorel_dezedor.stream.duration", "Time a named stream transfer took", "s",
                                             duration_boundaries);
  metrics->pushdown_ratio = meter.histogram("vorel_dezedor.pushdown.ratio",
                                            "Share of a read's plan nodes that ran on a backend", {}, ratio_boundaries);
  metrics->residual_nodes = meter.counter("vorel_dezedor.pushdown.residual_nodes",
                                          "Plan nodes that ran in the residual executor or were split, by reason");
  keep.push_back(meter.observable_gauge("vorel_dezedor.database.up",
                                        "1 while the database is serving and answers its ping, else 0", {},
                                        [list = metrics->databases](Observer& observer) {
                                          for (const auto& database : live_databases(*list)) {
                                            observer.observe(database->up() ? 1 : 0, {{"database", database->name()}});
                                          }
                                        }));
  keep.push_back(meter.observable_counter("vorel_dezedor.database.connect.attempts",
                                          "Attempts to open, check or ping the database that failed", {},
                                          [list = metrics->databases](Observer& observer) {
                                            for (const auto& database : live_databases(*list)) {
                                              observer.observe(database->failed_attempts(),
                                                               {{"database", database->name()}});
                                            }
                                          }));
  keep.push_back(meter.observable_counter(
      "vorel_dezedor.unbounded_residual",
      "Residual $skip or $count over every row of an unbounded backend fetch, run in memory", {},
      [](Observer& observer) {
        for (const auto& [key, count] : process_counters().unbounded_residuals()) {
          observer.observe(count, {{"set", key.first}, {"option", key.second}});
        }
      }));
  keep.push_back(meter.observable_counter("vorel_dezedor.timeouts_recorded",
                                          "Request shapes blocked after a statement timeout", {},
                                          [](Observer& observer) { observer.observe(process_counters().shapes_blocked.load()); }));
  keep.push_back(meter.observable_counter(
      "vorel_dezedor.timeout_blocks", "Requests refused because their shape is blocked after a statement timeout", {},
      [](Observer& observer) { observer.observe(process_counters().blocked_requests.load()); }));
  databases.clear();
  return metrics;
}

std::shared_ptr<ServerMetrics> register_server_metrics(std::vector<std::shared_ptr<const DatabaseProbe>> databases) {
  return register_server_metrics(process_meter("vorel-dezedor"), std::move(databases));
}

}  // namespace vorel::observe
