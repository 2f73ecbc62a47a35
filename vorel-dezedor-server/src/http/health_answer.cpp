#include "http/health_answer.hpp"

namespace vorel::server {

HealthReply liveness_answer() { return {.body = R"({"status":"ok"})"}; }

HealthReply readiness_answer(const OpsState& ops) {
  if (ops.ready.load(std::memory_order_acquire)) return {.body = R"({"status":"ready"})"};
  return {.body = R"({"status":"unavailable","reason":"shutting down"})", .status = 503};
}

void write_health_reply(platform::http::Response& response, const std::optional<HealthReply>& reply) {
  if (!reply) {
    response.status = 404;
    response.headers.set("Content-Type", "application/json");
    response.body = R"({"error":"not found"})";
    return;
  }
  response.status = reply->status >= 100 && reply->status <= 999 ? reply->status : 500;
  response.headers.set("Content-Type", reply->content_type);
  if (reply->allow) response.headers.set("Allow", *reply->allow);
  response.body = reply->body;
}

}  // namespace vorel::server
