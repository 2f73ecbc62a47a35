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

std::shared_ptr<const http::Router> build_ops_router(std::shared_ptr<OpsState> ops) {
  return std::make_shared<const http::Router>(
      [ops = std::move(ops)](http::Request& request, http::Response& response) -> asio::awaitable<void> {
        const auto answer = health_endpoint(*ops, request.path())
                                .value_or(HealthAnswer{404, "application/json", R"({"error":"not found"})"});
        response.status = answer.status;
        response.headers.set("Content-Type", answer.content_type);
        response.body = answer.body;
        co_return;
      });
}

}  // namespace vorel::server
