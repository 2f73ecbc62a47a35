#include <vorel/observe/meter.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>

namespace vorel::observe {

struct SeriesValue {
  double value = 0;
  std::uint64_t count = 0;
  std::vector<std::uint64_t> buckets;
};

// Requests on every worker thread record into the same instruments. Each thread records into one
// of several shards, so recorders rarely wait on each other; collecting merges the shards.
constexpr std::size_t shard_count = 16;

struct InstrumentShard {
  mutable std::mutex mutex;
  std::map<Attributes, SeriesValue> series;
};

struct InstrumentState {
  InstrumentInfo info;
  std::array<InstrumentShard, shard_count> shards;
};

namespace {

// Sorted attributes name one series, whatever order the recorder wrote them in.
Attributes series_key(const Attributes& attributes) {
  Attributes key = attributes;
  std::sort(key.begin(), key.end());
  return key;
}

InstrumentShard& shard_of_this_thread(InstrumentState& state) {
  static std::atomic<std::size_t> next_thread{0};
  thread_local const std::size_t index = next_thread.fetch_add(1, std::memory_order_relaxed) % shard_count;
  return state.shards[index];
}

// Returns the series named by `attributes`; the shard's lock must be held. Attributes already in
// order are looked up as they are, so the common case copies nothing.
SeriesValue& series_of(InstrumentShard& shard, const Attributes& attributes) {
  if (std::is_sorted(attributes.begin(), attributes.end())) {
    if (auto found = shard.series.find(attributes); found != shard.series.end()) return found->second;
    return shard.series[attributes];
  }
  return shard.series[series_key(attributes)];
}

void add_to(InstrumentState* state, double value, const Attributes& attributes) {
  if (state == nullptr) return;
  InstrumentShard& shard = shard_of_this_thread(*state);
  std::lock_guard lock(shard.mutex);
  series_of(shard, attributes).value += value;
}

class CollectingObserver final : public Observer {
 public:
  void observe(std::uint64_t value, const Attributes& attributes) override {
    points.push_back(SeriesPoint{.attributes = series_key(attributes), .value = static_cast<double>(value)});
  }
  std::vector<SeriesPoint> points;
};

}  // namespace

void Counter::add(std::uint64_t value, const Attributes& attributes) const {
  add_to(state_.get(), static_cast<double>(value), attributes);
}

void UpDownCounter::add(std::int64_t value, const Attributes& attributes) const {
  add_to(state_.get(), static_cast<double>(value), attributes);
}

void Histogram::record(double value, const Attributes& attributes) const {
  if (!state_) return;
  const auto& bounds = state_->info.boundaries;
  // A value equal to a boundary falls in the bucket that boundary closes.
  const auto bucket = static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), value) - bounds.begin());
  InstrumentShard& shard = shard_of_this_thread(*state_);
  std::lock_guard lock(shard.mutex);
  SeriesValue& series = series_of(shard, attributes);
  if (series.buckets.empty()) series.buckets.assign(bounds.size() + 1, 0);
  series.value += value;
  ++series.count;
  ++series.buckets[bucket];
}

struct ObservableEntry {
  ObserveCallback callback;
};

struct Meter::Inner {
  std::string name;
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<InstrumentState>> instruments;  // creation order
  std::map<std::string, std::vector<std::weak_ptr<ObservableEntry>>, std::less<>> callbacks;

  std::shared_ptr<InstrumentState> instrument(InstrumentInfo info) {
    std::lock_guard lock(mutex);
    for (const auto& existing : instruments) {
      if (existing->info.name == info.name) return existing;
    }
    auto state = std::make_shared<InstrumentState>();
    state->info = std::move(info);
    instruments.push_back(state);
    return state;
  }

  Registration observable(InstrumentInfo info, ObserveCallback callback) {
    const std::string name = info.name;
    instrument(std::move(info));
    auto entry = std::make_shared<ObservableEntry>(ObservableEntry{std::move(callback)});
    std::lock_guard lock(mutex);
    callbacks[name].push_back(entry);
    return Registration(std::move(entry));
  }
};

Meter::Meter(std::string name) : inner_(std::make_unique<Inner>()) { inner_->name = std::move(name); }
Meter::~Meter() = default;

const std::string& Meter::name() const { return inner_->name; }

Counter Meter::counter(std::string_view name, std::string_view description, std::string_view unit) {
  return Counter(inner_->instrument({std::string(name), InstrumentKind::counter, std::string(unit),
                                     std::string(description), {}}));
}

UpDownCounter Meter::up_down_counter(std::string_view name, std::string_view description, std::string_view unit) {
  return UpDownCounter(inner_->instrument({std::string(name), InstrumentKind::up_down_counter, std::string(unit),
                                           std::string(description), {}}));
}

Histogram Meter::histogram(std::string_view name, std::string_view description, std::string_view unit,
                           std::vector<double> boundaries) {
  return Histogram(inner_->instrument({std::string(name), InstrumentKind::histogram, std::string(unit),
                                       std::string(description), std::move(boundaries)}));
}

Registration Meter::observable_counter(std::string_view name, std::string_view description, std::string_view unit,
                                       ObserveCallback callback) {
  return inner_->observable({std::string(name), InstrumentKind::observable_counter, std::string(unit),
                             std::string(description), {}},
                            std::move(callback));
}

Registration Meter::observable_gauge(std::string_view name, std::string_view description, std::string_view unit,
                                     ObserveCallback callback) {
  return inner_->observable({std::string(name), InstrumentKind::observable_gauge, std::string(unit),
                             std::string(description), {}},
                            std::move(callback));
}

std::vector<InstrumentSnapshot> Meter::collect() const {
  std::vector<std::shared_ptr<InstrumentState>> instruments;
  std::map<std::string, std::vector<std::shared_ptr<ObservableEntry>>> live;
  {
    std::lock_guard lock(inner_->mutex);
    instruments = inner_->instruments;
    for (auto& [name, entries] : inner_->callbacks) {
      std::erase_if(entries, [](const auto& entry) { return entry.expired(); });
      for (const auto& entry : entries) {
        if (auto held = entry.lock()) live[name].push_back(std::move(held));
      }
    }
  }
  // Callbacks run without the meter's lock, so a callback may record into other instruments.
  std::vector<InstrumentSnapshot> snapshots;
  for (const auto& state : instruments) {
    InstrumentSnapshot snapshot{.info = state->info, .series = {}};
    const bool observable = state->info.kind == InstrumentKind::observable_counter ||
                            state->info.kind == InstrumentKind::observable_gauge;
    if (observable) {
      CollectingObserver observer;
      if (auto found = live.find(state->info.name); found != live.end()) {
        for (const auto& entry : found->second) entry->callback(observer);
      }
      snapshot.series = std::move(observer.points);
    } else {
      std::map<Attributes, SeriesValue> merged;
      for (const InstrumentShard& shard : state->shards) {
        std::lock_guard lock(shard.mutex);
        for (const auto& [attributes, value] : shard.series) {
          SeriesValue& total = merged[attributes];
          total.value += value.value;
          total.count += value.count;
          if (total.buckets.size() < value.buckets.size()) total.buckets.resize(value.buckets.size(), 0);
          for (std::size_t i = 0; i < value.buckets.size(); ++i) total.buckets[i] += value.buckets[i];
        }
      }
      for (auto& [attributes, value] : merged) {
        snapshot.series.push_back(SeriesPoint{
            .attributes = attributes, .value = value.value, .count = value.count, .buckets = std::move(value.buckets)});
      }
    }
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

Meter& process_meter(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Meter>, std::less<>> meters;
  std::lock_guard lock(mutex);
  auto found = meters.find(name);
  if (found == meters.end()) {
    found = meters.emplace(std::string(name), std::make_unique<Meter>(std::string(name))).first;
  }
  return *found->second;
}

}  // namespace vorel::observe
