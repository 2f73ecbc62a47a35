#pragma once
// What the running application counts and reports: readiness, the request counters, the health
// of its databases and services, and its metric instruments.
#include <atomic>
#include <cstdint>
#include <memory>

#include "serving/health_state.hpp"

namespace vorel::observe {
struct ServerMetrics;
}  // namespace vorel::observe

namespace vorel::server {

class RequestMeter;

/// Readiness as the readiness endpoints report it.
struct OpsState {
  std::atomic<bool> ready{false};
};

/// Returns the process's one readiness flag. Every application built in the process shares it,
/// so after a reload the health listener and the service port report the same readiness.
[[nodiscard]] std::shared_ptr<OpsState> process_readiness();

/// Request counters kept by the request pipeline and read by the shutdown drain: the one count of
/// requests in flight and completed. A rebuilt application takes them over from the one it
/// replaces, so they run for the life of the process.
struct RequestMetrics {
  std::atomic<std::int64_t> in_flight{0};
  std::atomic<std::uint64_t> completed{0};
};

/// The application's telemetry record.
struct Telemetry {
  std::shared_ptr<OpsState> ops = process_readiness();
  std::shared_ptr<RequestMetrics> request_metrics = std::make_shared<RequestMetrics>();
  std::shared_ptr<HealthState> health = std::make_shared<HealthState>();
  std::shared_ptr<RequestMeter> request_meter;  // none until telemetry is installed
  std::shared_ptr<observe::ServerMetrics> server_metrics;
};

}  // namespace vorel::server
