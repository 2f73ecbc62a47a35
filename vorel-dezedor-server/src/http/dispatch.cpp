#include "http/dispatch.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <vorel/odata/error_reply.hpp>

#include "databases/availability.hpp"
#include "http/health_answer.hpp"
#include "http/apply_reply.hpp"

namespace vorel::server {
namespace http = platform::http;
namespace asio = boost::asio;
namespace {

void answer_unmatched(const Serving& serving, std::string_view path, http::Response& response) {
  std::string roots;
  for (const ServiceEntry& service : serving.services) {
    if (!roots.empty()) roots += ", ";
    roots += service.public_url;
  }
  const std::string message = serving.services.size() == 1
                                  ? fmt::format("no resource at {}; the service root is {}", path, roots)
                                  : fmt::format("no resource at {}; the service roots are {}", path, roots);
  apply_engine_response(response, odata::error_reply(404, "NotFound", message));
}

void answer_vocabulary(const Serving& serving, VocabularyFormat format, http::Response& response) {
  for (const ServiceEntry& service : serving.services) {
    if (const auto loaded = service.loaded(); loaded && loaded->engine) {
      apply_engine_response(response, loaded->engine->vocabulary(format));
      return;
    }
  }
  odata::EngineResponse reply =
      odata::error_reply(503, "ConnectionLost", "the service cannot reach its database; try again later");
  const std::uint64_t seconds = serving.services.empty() ? 1 : service_retry_after(serving, serving.services.front());
  reply.headers.emplace_back("Retry-After", fmt::format_int(seconds).str());
  apply_engine_response(response, std::move(reply));
}

}  // namespace

bool service_databases_up(const Serving& serving, const ServiceEntry& service) {
  return std::ranges::all_of(service.databases, [&serving](std::size_t index) { return serving.databases[index].state->up(); });
}

std::uint64_t service_retry_after(const Serving& serving, const ServiceEntry& service,
                                  std::chrono::steady_clock::time_point now) {
  std::optional<std::uint64_t> smallest;
  for (const std::size_t index : service.databases) {
    DatabaseState& database = *serving.databases[index].state;
    if (database.up()) continue;
    const std::uint64_t wait = database_retry_after(database, now);
    smallest = smallest ? std::min(*smallest, wait) : wait;
  }
  return smallest.value_or(1);
}

asio::awaitable<DispatchResult> dispatch_request(const Serving& serving, http::Request& request, http::Response& response,
                                                RouteLabels& labels, const platform::TaskLocals& locals) {
  const std::string_view path = request.path();
  RouteKind kind = select_route(serving, path);
  labels = route_labels(serving, kind, request.method);
  DispatchResult result;
  if (std::holds_alternative<route::Live>(kind)) {
    write_health_reply(response, liveness_answer());
  } else if (std::holds_alternative<route::Ready>(kind)) {
    write_health_reply(response, readiness_answer(*serving.telemetry.ops));
  } else if (std::holds_alternative<route::Probe>(kind)) {
    // The service port shows counts, not each database, and no job records.
    write_health_reply(response, health_endpoint(*serving.telemetry.health, request.method, request.target, false));
  } else if (const auto* vocabulary = std::get_if<route::Vocabulary>(&kind)) {
    answer_vocabulary(serving, vocabulary->format, response);
  } else if (const auto* service = std::get_if<route::Service>(&kind)) {
    result = co_await serve_service_request(serving, request, response, *service, locals);
    result.retry_after_allowed = true;
  } else {
    answer_unmatched(serving, path, response);
  }
  co_return result;
}

}  // namespace vorel::server
