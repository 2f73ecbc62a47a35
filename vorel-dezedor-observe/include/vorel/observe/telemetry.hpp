#pragma once
// The process's telemetry pipeline as the serving body holds it: installed once, shared by
// every holder, flushed within a bound when serving ends.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <vorel/observe/error.hpp>

namespace vorel::observe {

enum class ExporterKind : std::uint8_t { otlp, prometheus };

struct TelemetryConfig {
  bool disabled = false;
  std::string service_name = "vorel-dezedor";
  std::vector<ExporterKind> traces_exporter;
  std::vector<ExporterKind> metrics_exporter;
  std::vector<ExporterKind> logs_exporter;
  std::optional<std::string> otlp_endpoint;
  std::string log_filter;
  std::string span_filter;
  bool read_environment = true;

  friend bool operator==(const TelemetryConfig&, const TelemetryConfig&) = default;
};

/// The installed pipeline. Exporters attach their flush here when they start.
class TelemetryPipeline {
 public:
  explicit TelemetryPipeline(TelemetryConfig config) : config_(std::move(config)) {}
  [[nodiscard]] const TelemetryConfig& config() const { return config_; }
  /// Sets what a flush runs (the exporters' flush); none means there is nothing to flush.
  void set_flush(std::function<void()> flush);
  [[nodiscard]] std::function<void()> flush_operation() const;

 private:
  TelemetryConfig config_;
  mutable std::mutex mutex_;
  std::function<void()> flush_;
};

/// The caller's share of the pipeline; empty once taken by `telemetry_flush`.
struct TelemetryGuard {
  std::shared_ptr<TelemetryPipeline> pipeline;
  std::vector<std::string> notes;
};

/// Installs the process-wide pipeline, or shares the installed one when its configuration is
/// the same; a different configuration is refused.
[[nodiscard]] Result<TelemetryGuard> install_telemetry(const TelemetryConfig& config);

/// Returns the installed pipeline while some holder keeps it.
[[nodiscard]] std::shared_ptr<TelemetryPipeline> installed_telemetry();

/// Flushes the pipeline on the thread "vorel-otel-flush", waits at most `bound` for it, then
/// releases the guard's share. Never fails; a second call does nothing.
void telemetry_flush(TelemetryGuard& guard, std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace vorel::observe
