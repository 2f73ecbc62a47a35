#pragma once
// The dispatcher of the service listener: route selection and the answers of every route.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <vorel/platform/http/message.hpp>
#include <vorel/platform/request_context.hpp>

#include "http/route.hpp"
#include "http/serving.hpp"

namespace vorel::server {

struct DispatchResult {
  std::optional<std::string> user;  // the signed-in caller's name
  bool retry_after_allowed = false;  // a service route answered: the pipeline may adjust Retry-After
  bool streamed = false;             // the body is a stream
};

/// Selects the route, fills `labels`, and answers the request or hands it to its service.
[[nodiscard]] boost::asio::awaitable<DispatchResult> dispatch_request(const Serving& serving, platform::http::Request& request,
                                                                      platform::http::Response& response,
                                                                      RouteLabels& labels,
                                                                      const platform::TaskLocals& locals);

/// Runs the checks and admission of a service request and hands it to its target.
[[nodiscard]] boost::asio::awaitable<DispatchResult> serve_service_request(const Serving& serving,
                                                                           platform::http::Request& request,
                                                                           platform::http::Response& response,
                                                                           const route::Service& route,
                                                                           const platform::TaskLocals& locals);

/// Returns the smallest wait of the service's databases that are not up, or 1 when all are up or
/// it has none: the `Retry-After` of a service that cannot reach its database.
[[nodiscard]] std::uint64_t service_retry_after(const Serving& serving, const ServiceEntry& service,
                                                std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

/// Returns true when every database of the service is available.
[[nodiscard]] bool service_databases_up(const Serving& serving, const ServiceEntry& service);

}  // namespace vorel::server
