#pragma once
// A small meter of our own: counters, up-down counters, histograms with explicit boundaries and
// observable instruments read at collection. Exporters read it through `collect`.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorel::observe {

/// Attribute pairs of one series, in the order the recorder gives them.
using Attributes = std::vector<std::pair<std::string, std::string>>;

enum class InstrumentKind : std::uint8_t { counter, up_down_counter, histogram, observable_counter, observable_gauge };

struct InstrumentInfo {
  std::string name;
  InstrumentKind kind = InstrumentKind::counter;
  std::string unit;  // empty when the instrument has none
  std::string description;
  std::vector<double> boundaries;  // histograms only
};

/// One series of one instrument at collection time.
struct SeriesPoint {
  Attributes attributes;
  double value = 0;                    // sum for histograms
  std::uint64_t count = 0;             // histograms only
  std::vector<std::uint64_t> buckets;  // histograms only: boundaries.size() + 1 counts
};

struct InstrumentSnapshot {
  InstrumentInfo info;
  std::vector<SeriesPoint> series;  // sorted by attributes
};

struct InstrumentState;

class Counter {
 public:
  Counter() = default;
  explicit Counter(std::shared_ptr<InstrumentState> state) : state_(std::move(state)) {}
  void add(std::uint64_t value, const Attributes& attributes = {}) const;

 private:
  std::shared_ptr<InstrumentState> state_;
};

class UpDownCounter {
 public:
  UpDownCounter() = default;
  explicit UpDownCounter(std::shared_ptr<InstrumentState> state) : state_(std::move(state)) {}
  void add(std::int64_t value, const Attributes& attributes = {}) const;

 private:
  std::shared_ptr<InstrumentState> state_;
};

class Histogram {
 public:
  Histogram() = default;
  explicit Histogram(std::shared_ptr<InstrumentState> state) : state_(std::move(state)) {}
  void record(double value, const Attributes& attributes = {}) const;

 private:
  std::shared_ptr<InstrumentState> state_;
};

/// Receives the observations of one observable instrument's callback.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void observe(std::uint64_t value, const Attributes& attributes = {}) = 0;
};

using ObserveCallback = std::function<void(Observer&)>;

/// Keeps an observable instrument's callback registered; dropping it removes the callback.
class Registration {
 public:
  Registration() = default;
  explicit Registration(std::shared_ptr<void> token) : token_(std::move(token)) {}

 private:
  std::shared_ptr<void> token_;
};

class Meter {
 public:
  explicit Meter(std::string name);
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  [[nodiscard]] const std::string& name() const;

  /// Each creator returns the existing series of an instrument already created under that name,
  /// so a rebuilt application records into the same series as the one it replaced.
  [[nodiscard]] Counter counter(std::string_view name, std::string_view description, std::string_view unit = {});
  [[nodiscard]] UpDownCounter up_down_counter(std::string_view name, std::string_view description,
                                              std::string_view unit = {});
  [[nodiscard]] Histogram histogram(std::string_view name, std::string_view description, std::string_view unit,
                                    std::vector<double> boundaries);
  [[nodiscard]] Registration observable_counter(std::string_view name, std::string_view description,
                                                std::string_view unit, ObserveCallback callback);
  [[nodiscard]] Registration observable_gauge(std::string_view name, std::string_view description,
                                              std::string_view unit, ObserveCallback callback);

  /// Returns every instrument in creation order; observable ones run their callbacks now.
  [[nodiscard]] std::vector<InstrumentSnapshot> collect() const;

 private:
  struct Inner;
  std::unique_ptr<Inner> inner_;
};

/// Returns the process-wide meter named `name`, created on first use; it lives until exit.
[[nodiscard]] Meter& process_meter(std::string_view name);

}  // namespace vorel::observe
