#include "lib/request_entry.hpp"

#include <exception>

#include <fmt/format.h>
#include <vorel/platform/json.hpp>
#include <vorel/platform/log.hpp>

namespace vorel::server {
namespace http = platform::http;
namespace asio = boost::asio;
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server";

// Counts a request in flight for as long as its handling lives; it counts as completed only when
// the handling ran to its end (a dropped connection destroys the coroutine midway).
class InFlightGuard {
 public:
  explicit InFlightGuard(RequestMetrics& metrics) : metrics_(metrics) {
    metrics_.in_flight.fetch_add(1, std::memory_order_relaxed);
  }
  ~InFlightGuard() {
    metrics_.in_flight.fetch_sub(1, std::memory_order_relaxed);
    if (finished_) metrics_.completed.fetch_add(1, std::memory_order_relaxed);
  }
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;
  void finish() noexcept { finished_ = true; }

 private:
  RequestMetrics& metrics_;
  bool finished_ = false;
};

void json_reply(http::Response& response, unsigned status, std::string body) {
  response.status = status;
  response.headers.set("Content-Type", "application/json");
  response.body = std::move(body);
}

// Answers the liveness and readiness routes; returns false for any other path.
bool answer_health(std::string_view path, const OpsState& ops, bool probes, http::Response& response) {
  if (path == "/health" || (probes && path == "/healthz")) {
    json_reply(response, 200, R"({"status":"ok"})");
    return true;
  }
  if (path == "/health/ready" || (probes && path == "/readyz")) {
    if (ops.ready.load(std::memory_order_acquire)) {
      json_reply(response, 200, R"({"status":"ready"})");
    } else {
      json_reply(response, 503, R"({"status":"unavailable","reason":"shutting down"})");
    }
    return true;
  }
  return false;
}

// Picks the service whose root is the longest prefix of the path at a segment boundary.
const ServiceEntry* find_service(const App& app, std::string_view path) {
  const ServiceEntry* best = nullptr;
  for (const ServiceEntry& service : app.services) {
    const std::string_view root = service.root;
    const bool matches = root == "/" || (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/'));
    if (matches && (best == nullptr || root.size() > best->root.size())) {
      best = &service;
    }
  }
  return best;
}

void answer_unmatched(const App& app, std::string_view path, http::Response& response) {
  std::string roots;
  for (const ServiceEntry& service : app.services) {
    roots += roots.empty() ? service.public_url : ", " + service.public_url;
  }
  error_reply(response, 404, "NotFound",
              app.services.size() == 1 ? fmt::format("no resource at {}; the service root is {}", path, roots)
                                       : fmt::format("no resource at {}; the service roots are {}", path, roots));
}

// A handler that failed unexpectedly still gets an answer, and the failure is logged.
void answer_panic(http::Response& response) {
  std::string what = "unknown failure";
  try {
    throw;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  platform::log_event(log_target, platform::LogLevel::error, "a request handler panicked", {{"error", what}});
  response = http::Response{};
  error_reply(response, 500, "InternalError", "a request handler panicked");
}

void dispatch(const App& app, const http::Request& request, http::Response& response) {
  const std::string_view path = request.path();
  if (app.health_routes.health_on_service_port &&
      answer_health(path, *app.ops, app.health_routes.probes_on_service_port, response)) {
    return;
  }
  const ServiceEntry* service = find_service(app, path);
  if (service == nullptr) {
    answer_unmatched(app, path, response);
    return;
  }
  // A service whose model and engine are not built answers as if its database were unreachable.
  error_reply(response, 503, "ConnectionLost", "the service cannot reach its database; try again later");
  response.headers.set("Retry-After", "5");
}

}  // namespace

void error_reply(http::Response& response, unsigned status, std::string_view code, std::string_view message) {
  response.status = status;
  response.headers.set("Content-Type", "application/json;odata.metadata=minimal");
  response.headers.set("OData-Version", "4.01");
  std::string body;
  platform::JsonWriter writer(body);
  writer.begin_object();
  writer.key("error");
  writer.begin_object();
  writer.key("code");
  writer.string(code);
  writer.key("message");
  writer.string(message);
  writer.end_object();
  writer.end_object();
  response.body = std::move(body);
}

std::shared_ptr<const http::Router> build_service_router(std::shared_ptr<AppHolder> holder) {
  return std::make_shared<const http::Router>(
      [holder = std::move(holder)](http::Request& request, http::Response& response) -> asio::awaitable<void> {
        const std::shared_ptr<App> app = holder->read();
        InFlightGuard in_flight(*app->request_metrics);
        try {
          dispatch(*app, request, response);
        } catch (...) {
          answer_panic(response);
        }
        in_flight.finish();
        co_return;
      });
}

std::shared_ptr<const http::Router> build_ops_router(std::shared_ptr<OpsState> ops) {
  return std::make_shared<const http::Router>(
      [ops = std::move(ops)](http::Request& request, http::Response& response) -> asio::awaitable<void> {
        if (!answer_health(request.path(), *ops, true, response)) {
          json_reply(response, 404, R"({"error":"not found"})");
        }
        co_return;
      });
}

}  // namespace vorel::server
