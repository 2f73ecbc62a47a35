#pragma once
// The operational routes of the process: /healthz, /readyz and /metrics, answered from the shared
// health record. The health listener asks with full detail, the service port without.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/platform/json.hpp>

#include "serving/health_state.hpp"

namespace vorel::server {

/// What the endpoint answers; the caller writes it into the HTTP response.
struct HealthReply {
  std::string body;
  std::string_view content_type = "application/json";
  std::optional<std::string_view> allow;
  std::uint16_t status = 200;
};

/// Answers `method` on `target` (a path with an optional query), or nothing when the path is none
/// of "/healthz", "/readyz", "/shapes" (with `detailed` only) and "/metrics" (trailing '/' ignored). A method other than GET and HEAD
/// gets 405 with `Allow` "GET, HEAD". `detailed` shows each database and the job records instead
/// of counts.
[[nodiscard]] std::optional<HealthReply> health_endpoint(HealthState& state, std::string_view method,
                                                         std::string_view target, bool detailed);

/// Ready: healthy, the ready flag set and every named check true.
[[nodiscard]] bool is_ready(HealthState& state);

/// A reply of `value` written compactly, members in ascending byte order of their names.
[[nodiscard]] HealthReply reply_json(std::uint16_t status, platform::Json value);

/// Seconds with one decimal, halves rounded up: 40 ms is "0.0", 50 ms "0.1".
[[nodiscard]] std::string uptime_text(std::chrono::nanoseconds elapsed);

/// The /metrics answer over the pipeline's text (none: 503 with a comment line); with `detailed`
/// the job series follow it, then the plan-shape series of every service.
[[nodiscard]] HealthReply metrics_reply(HealthState& state, bool detailed, std::optional<std::string> pipeline_text);

/// The Prometheus series of the job records, families in the order freshness, stale, status, runs.
[[nodiscard]] std::string job_series(const std::map<std::string, platform::Json, std::less<>>& jobs);

}  // namespace vorel::server
