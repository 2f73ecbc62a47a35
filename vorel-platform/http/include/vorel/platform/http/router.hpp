#pragma once
// The router of a listener: one catch-all route with one goal handler. All routing is the
// goal handler's own; the server never answers a request by itself.
#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <vorel/platform/http/message.hpp>

namespace vorel::platform::http {

using Handler = std::function<asio::awaitable<void>(Request&, Response&)>;

class Router {
 public:
  /// The pattern of the one route: it matches every path.
  static constexpr std::string_view route_pattern = "{**rest}";

  /// Builds a router whose one route sends every request to `goal`.
  explicit Router(Handler goal) : goal_(std::move(goal)) {}

  /// Runs the goal handler for a request; it completes when `response` is set.
  [[nodiscard]] asio::awaitable<void> handle(Request& request, Response& response) const {
    return goal_(request, response);
  }

 private:
  Handler goal_;
};

}  // namespace vorel::platform::http
