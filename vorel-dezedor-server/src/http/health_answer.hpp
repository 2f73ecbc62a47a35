#pragma once
// The fixed health answers of the service port and the writing of every health reply.
#include <optional>
#include <string>
#include <string_view>

#include <vorel/platform/http/message.hpp>

#include "health/health_endpoint.hpp"
#include "serving/telemetry.hpp"

namespace vorel::server {

/// Returns the liveness answer {"status":"ok"} of "/health".
[[nodiscard]] HealthReply liveness_answer();

/// Returns the readiness answer of "/health/ready": 200 while ready, 503 once shutdown has begun.
[[nodiscard]] HealthReply readiness_answer(const OpsState& ops);

/// Writes a reply: its status (500 outside 100..999), `Content-Type`, `Allow` when it has one and
/// its body; no reply is 404 {"error":"not found"}.
void write_health_reply(platform::http::Response& response, const std::optional<HealthReply>& reply);

}  // namespace vorel::server
