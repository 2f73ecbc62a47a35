#pragma once
// The router of a listener: one catch-all route with one goal handler. All routing is the
// goal handler's own; the server answers by itself only requests it cannot hand on (a malformed
// or oversized head, or one that took too long), and the refusal writer shapes those answers.
#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <vorel/platform/http/message.hpp>

namespace vorel::platform::http {

using Handler = std::function<asio::awaitable<void>(Request&, Response&)>;
/// Fills the answer to a request that the server refuses before any handler sees it; `response`
/// holds only the status on entry, and the status it leaves is the one sent.
using RefusalWriter = std::function<void(Response&)>;

class Router {
 public:
  /// The pattern of the one route: it matches every path.
  static constexpr std::string_view route_pattern = "{**rest}";

  /// Builds a router whose one route sends every request to `goal`; without `refusal` the
  /// server's own refusals carry no body.
  explicit Router(Handler goal, RefusalWriter refusal = {})
      : goal_(std::move(goal)), refusal_(std::move(refusal)) {}

  /// Runs the goal handler for a request; it completes when `response` is set.
  [[nodiscard]] asio::awaitable<void> handle(Request& request, Response& response) const {
    return goal_(request, response);
  }

  /// Lets the refusal writer fill a refusal whose status is set; returns false when there is none.
  bool write_refusal(Response& response) const {
    if (!refusal_) {
      return false;
    }
    refusal_(response);
    return true;
  }

 private:
  Handler goal_;
  RefusalWriter refusal_;
};

}  // namespace vorel::platform::http
