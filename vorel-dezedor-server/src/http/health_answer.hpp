#pragma once
// The health and probe answers, on the service port and on the separate health listener.
#include <optional>
#include <string>
#include <string_view>

#include "serving/telemetry.hpp"

namespace vorel::server {

struct HealthAnswer {
  unsigned status = 200;
  std::string_view content_type = "application/json";
  std::string body;
};

/// Returns the liveness answer {"status":"ok"}.
[[nodiscard]] HealthAnswer liveness_answer();

/// Returns the readiness answer: 200 while ready, 503 once shutdown has begun.
[[nodiscard]] HealthAnswer readiness_answer(const OpsState& ops);

/// Answers "/healthz" and "/readyz" (trailing '/' ignored); none for other paths, among them
/// "/shapes" and "/metrics" until their registries exist.
[[nodiscard]] std::optional<HealthAnswer> health_endpoint(const OpsState& ops, std::string_view path);

}  // namespace vorel::server
