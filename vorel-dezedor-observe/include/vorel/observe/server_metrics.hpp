#pragma once
// The server's own metric instruments, created once per application build on the meter
// "vorel-dezedor", and the process-wide counters that outlive every application.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <vorel/observe/meter.hpp>

namespace vorel::observe {

/// What the database instruments read of one database of the running application.
class DatabaseProbe {
 public:
  virtual ~DatabaseProbe() = default;
  [[nodiscard]] virtual std::string name() const = 0;
  /// True while the database is serving and answers its ping.
  [[nodiscard]] virtual bool up() const = 0;
  /// Failed attempts to open, check or ping the database.
  [[nodiscard]] virtual std::uint64_t failed_attempts() const = 0;
};

struct LagSnapshot {
  std::optional<std::uint64_t> lag_bytes;
  std::optional<std::uint64_t> lag_seconds;
  std::uint64_t window_seconds = 0;
};

/// A running change source, as the lag instruments see it.
class ChangeSource {
 public:
  virtual ~ChangeSource() = default;
  [[nodiscard]] virtual LagSnapshot lag_snapshot() const = 0;
};

/// The change sources the capture side runs; weak, so a stopped source is not kept alive.
class ChangeLagRegistry {
 public:
  void add(std::string database, std::weak_ptr<const ChangeSource> source);
  [[nodiscard]] std::vector<std::pair<std::string, std::weak_ptr<const ChangeSource>>> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::weak_ptr<const ChangeSource>>> entries_;
};

enum class FullRereadReason : std::uint8_t { expired, invalidated, caller_changed, catalog_changed };

/// Counters shared by every application built in the process.
struct ProcessCounters {
  std::atomic<std::uint64_t> shapes_blocked{0};
  std::atomic<std::uint64_t> blocked_requests{0};
  std::array<std::atomic<std::uint64_t>, 4> full_rereads{};  // by FullRereadReason

  /// Counts one residual $skip or $count run in memory over an unbounded fetch.
  void count_unbounded_residual(std::string_view entity_set, std::string_view option);
  [[nodiscard]] std::map<std::pair<std::string, std::string>, std::uint64_t> unbounded_residuals() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> unbounded_;
};

[[nodiscard]] ProcessCounters& process_counters();

/// Distinct "missing:" reasons kept as their own label per application.
inline constexpr std::size_t max_missing_reason_labels = 64;

/// One application's instruments. The counts of requests in flight and completed that the
/// shutdown drain reads are not here: they must outlive a reload, so the server keeps them with
/// the process.
struct ServerMetrics {
  Counter requests;
  Histogram duration;
  UpDownCounter in_flight;
  Counter stream_cuts;
  Counter stream_transfers;
  Counter stream_bytes;
  Histogram stream_duration;
  Histogram pushdown_ratio;
  Counter residual_nodes;
  std::shared_ptr<std::pair<std::mutex, std::vector<std::weak_ptr<const DatabaseProbe>>>> databases;
  std::shared_ptr<ChangeLagRegistry> change_lag;
  Counter reloads;
  std::shared_ptr<std::atomic<std::uint64_t>> last_reload_success;
  Counter changes_dropped;
  std::mutex missing_mutex;
  std::unordered_set<std::string> missing_names;
  std::vector<Registration> registrations;  // keeps the observable callbacks of this application

  /// Returns the label under which `reason` is counted: "missing:" reasons beyond the first
  /// 64 distinct names share "missing:_OTHER".
  [[nodiscard]] std::string residual_reason_label(std::string_view reason);
  /// Counts one reload attempt; a success also stores `now` in whole Unix seconds (at least 1).
  void record_reload(bool success, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
};

/// Creates the server's instruments on `meter`, keeping only weak references to `databases`.
[[nodiscard]] std::shared_ptr<ServerMetrics> register_server_metrics(
    Meter& meter, std::vector<std::shared_ptr<const DatabaseProbe>> databases);

/// The same on the process-wide meter "vorel-dezedor".
[[nodiscard]] std::shared_ptr<ServerMetrics> register_server_metrics(
    std::vector<std::shared_ptr<const DatabaseProbe>> databases);

}  // namespace vorel::observe
