#include "http/route.hpp"

#include "http/service_engine.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view vocabulary_prefix = "/vocabularies/Vorel.Data.V1";

std::string_view without_trailing_slashes(std::string_view path) noexcept {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Returns the rest of `path` under `root`, or none when the root does not own the path. The root
// "/" owns every path, and its rest is the whole path.
std::optional<std::string_view> rest_under(std::string_view root, std::string_view path) noexcept {
  if (root.empty()) return path;
  if (root == "/") return path.starts_with('/') ? std::optional(path) : std::nullopt;
  if (!path.starts_with(root)) return std::nullopt;
  if (path.size() == root.size()) return std::string_view{};
  if (path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size());
}

std::string_view write_route(std::string_view method, std::string_view normalized) noexcept {
  if (method == "GET" || method == "HEAD") return "read";
  if (method == "PUT" || method == "PATCH") return "update";
  if (method == "DELETE") return "delete";
  if (method == "POST") {
    const std::string_view path = normalized.substr(0, normalized.find('?'));
    const std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    return last.find('.') != std::string_view::npos ? "operation" : "create";
  }
  return "other";
}

}  // namespace

std::optional<std::size_t> match_service(const Serving& serving, std::string_view path) noexcept {
  for (std::size_t i = 0; i < serving.services.size(); ++i) {
    if (rest_under(serving.services[i].root, path)) return i;
  }
  return std::nullopt;
}

RouteKind select_route(const Serving& serving, std::string_view path) {
  // "/health" and "/health/ready" stay on the service port whenever no separate listener answers
  // them, also with health switched off; the probes follow the health listener set-up.
  if (serving.http.route_flags.no_separate_health_listener) {
    if (path == "/health/ready") return route::Ready{};
    if (path == "/health") return route::Live{};
  }
  const std::string_view trimmed = without_trailing_slashes(path);
  if (!trimmed.empty()) {
    if (serving.http.route_flags.health_on_service_port && (trimmed == "/readyz" || trimmed == "/shapes" || trimmed == "/healthz")) {
      return route::Probe{};
    }
    if (serving.http.route_flags.metrics_on_service_port && trimmed == "/metrics") return route::Probe{};
  }
  if (path.starts_with(vocabulary_prefix)) {
    if (path.size() == vocabulary_prefix.size() + 4 && path.ends_with(".xml")) {
      return route::Vocabulary{VocabularyFormat::xml};
    }
    if (path.size() == vocabulary_prefix.size() + 5 && path.ends_with(".json")) {
      return route::Vocabulary{VocabularyFormat::json};
    }
    return route::Unmatched{};
  }
  for (std::size_t i = 0; i < serving.services.size(); ++i) {
    if (const auto rest = rest_under(serving.services[i].root, path)) return route::Service{std::string(*rest), i};
  }
  return route::Unmatched{};
}

std::string_view span_route_label(const RouteKind& kind) noexcept {
  if (std::holds_alternative<route::Live>(kind) || std::holds_alternative<route::Ready>(kind) ||
      std::holds_alternative<route::Probe>(kind)) {
    return "health";
  }
  if (std::holds_alternative<route::Vocabulary>(kind)) return "vocabulary";
  const auto* service = std::get_if<route::Service>(&kind);
  if (service == nullptr) return "other";
  if (service->rest.empty() || service->rest == "/") return "service_root";
  if (service->rest == "/$batch") return "batch";
  if (service->rest == "/$metadata") return "metadata";
  return "odata";
}

std::string normalize_rest(std::string_view rest) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string out;
  out.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest.substr(i, 3) == "%24") {
      out += '$';
      i += 2;
    } else {
      out += rest[i];
    }
  }
  return out;
}

RouteLabels route_labels(const Serving& serving, const RouteKind& kind, std::string_view method) {
  RouteLabels labels;
  if (std::holds_alternative<route::Live>(kind) || std::holds_alternative<route::Ready>(kind) ||
      std::holds_alternative<route::Probe>(kind)) {
    labels.route = "health";
    return labels;
  }
  const auto* service = std::get_if<route::Service>(&kind);
  if (service == nullptr) return labels;
  const ServiceEntry& entry = serving.services[service->index];
  labels.service = entry.name;
  const std::string normalized = normalize_rest(service->rest);
  if (normalized.empty()) {
    labels.route = "service_root";
  } else if (normalized == "$batch") {
    labels.route = "batch";
  } else if (normalized == "$metadata") {
    labels.route = "metadata";
  } else {
    const std::string_view path = std::string_view(normalized).substr(0, normalized.find('?'));
    const std::string_view set = path.substr(0, path.find_first_of("/("));
    const auto loaded = entry.loaded();
    labels.entity_set = loaded && loaded->engine && loaded->engine->has_entity_set(set) ? std::string(set) : "_OTHER";
    labels.route = write_route(method, normalized);
  }
  return labels;
}

}  // namespace vorel::server
