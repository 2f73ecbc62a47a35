#include "app/request_entry.hpp"

#include "http/health_answer.hpp"
#include "http/layer_refusal.hpp"
#include "http/pipeline.hpp"

namespace vorel::server {
namespace http = platform::http;
namespace asio = boost::asio;

std::shared_ptr<const http::Router> build_service_router(std::shared_ptr<AppHolder> holder) {
  return std::make_shared<const http::Router>(
      [holder = std::move(holder)](http::Request& request, http::Response& response) -> asio::awaitable<void> {
        // One shared-lock pointer copy per request; the request keeps this application to its end.
        const std::shared_ptr<App> app = holder->read();
        co_await handle_request(*app, request, response);
      },
      write_layer_refusal);
}

std::shared_ptr<const http::Router> build_ops_router(std::shared_ptr<AppHolder> holder) {
  return std::make_shared<const http::Router>(
      [holder = std::move(holder)](http::Request& request, http::Response& response) -> asio::awaitable<void> {
        // Every path reaches the endpoint, with its query, in full detail; it never waits.
        const std::shared_ptr<App> app = holder->read();
        const std::string_view target = request.target.empty() ? std::string_view("/") : std::string_view(request.target);
        write_health_reply(response, health_endpoint(*app->telemetry.health, request.method, target, true));
        // Refusals carry the identifiers every refusal of the service listener carries.
        const unsigned status = response.status.value_or(200);
        if (status == 404 || status == 405) add_refusal_ids(response, request.headers.get("x-request-id"));
        co_return;
      },
      write_layer_refusal);
}

}  // namespace vorel::server
