#include "http/health_answer.hpp"

namespace vorel::server {

HealthAnswer liveness_answer() { return {200, "application/json", R"({"status":"ok"})"}; }

HealthAnswer readiness_answer(const OpsState& ops) {
  if (ops.ready.load(std::memory_order_acquire)) return {200, "application/json", R"({"status":"ready"})"};
  return {503, "application/json", R"({"status":"unavailable","reason":"shutting down"})"};
}

std::optional<HealthAnswer> health_endpoint(const OpsState& ops, std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path == "/healthz" || path == "/health") return liveness_answer();
  if (path == "/readyz" || path == "/health/ready") return readiness_answer(ops);
  return std::nullopt;
}

}  // namespace vorel::server
