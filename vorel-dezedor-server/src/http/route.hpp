#pragma once
// Route selection: which kind of answer a request path gets, and the labels it is counted under.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/service_engine.hpp"
#include "http/serving.hpp"

namespace vorel::server {

namespace route {
struct Live {};
struct Ready {};
struct Probe {};
struct Vocabulary {
  VocabularyFormat format;
};
struct Service {
  std::string rest;  // from the root on, with its leading '/'; empty when the path is the root
  std::size_t index;
};
struct Unmatched {};
}  // namespace route

using RouteKind = std::variant<route::Live, route::Ready, route::Probe, route::Vocabulary, route::Service, route::Unmatched>;

/// The three metric labels of a request.
struct RouteLabels {
  std::string service = "_OTHER";
  std::optional<std::string> entity_set;
  std::string_view route = "other";
};

/// Returns the first service, in list order, whose root owns `path`, or none.
[[nodiscard]] std::optional<std::size_t> match_service(const Serving& serving, std::string_view path) noexcept;

/// Selects the route of a request path as received.
[[nodiscard]] RouteKind select_route(const Serving& serving, std::string_view path);

/// Returns the span's `http.route` text of a route.
[[nodiscard]] std::string_view span_route_label(const RouteKind& kind) noexcept;

/// Returns the metric labels of a route and method.
[[nodiscard]] RouteLabels route_labels(const Serving& serving, const RouteKind& kind, std::string_view method);

/// Returns the rest without leading '/' and with every "%24" read as '$'.
[[nodiscard]] std::string normalize_rest(std::string_view rest);

}  // namespace vorel::server
