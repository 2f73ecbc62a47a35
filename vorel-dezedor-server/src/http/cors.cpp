#include "http/cors.hpp"

#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "http/header_text.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view allowed_methods = "GET, POST, PATCH, PUT, DELETE, OPTIONS";
constexpr std::string_view preflight_vary = "Origin, Access-Control-Request-Method, Access-Control-Request-Headers";
constexpr std::string_view exposed_headers =
    "ETag, Location, OData-EntityId, OData-Version, Preference-Applied, Content-Type, X-Request-ID, "
    "X-Vorel-Operation-Id, X-Vorel-Explain, Content-Range, Content-Disposition, Accept-Ranges, "
    "X-Vorel-Stream-Attempt, X-Vorel-Stream-Length";
constexpr std::string_view exposed_watch_headers = "Vorel-Watch, Vorel-Watch-Revision";
constexpr std::array<std::string_view, 14> fixed_allowed_headers = {
    "If-Range", "Range", "X-Vorel-Stream-Attempt", "X-Vorel-Explain-Request", "Accept", "Accept-Language", "Content-Type",
    "Prefer", "If-Match", "If-None-Match", "OData-Version", "OData-MaxVersion", "X-Request-ID", "Vorel-Context"};
constexpr std::array<std::string_view, 3> change_tracking_headers = {"vorel-delta-link", "vorel-watch",
                                                                    "vorel-watch-revision"};

}  // namespace

std::optional<std::string> allowed_origin(const std::optional<CorsSettings>& cors, std::optional<std::string_view> origin) {
  if (!cors || !origin || !is_header_text(*origin)) return std::nullopt;
  bool wildcard = false;
  for (const std::string& allowed : cors->allowed_origins) {
    if (allowed == *origin) return std::string(*origin);
    wildcard = wildcard || allowed == "*";
  }
  if (wildcard) return std::string("*");
  return std::nullopt;
}

void cors_preflight(const PipelineSettings& settings, bool serves_change_watches, platform::http::Response& response) {
  if (!settings.cors) throw std::logic_error("preflight is called only when CORS is configured");
  response.status = 204;
  std::string allowed;
  const auto append = [&allowed](std::string_view name) {
    if (!allowed.empty()) allowed += ", ";
    allowed += name;
  };
  for (const std::string_view name : fixed_allowed_headers) append(name);
  if (serves_change_watches) {
    for (const std::string_view name : change_tracking_headers) append(name);
  }
  for (const std::string& name : settings.sign_in_headers) append(name);
  for (const std::string& name : settings.cors->extra_allowed_headers) append(name);
  response.headers.set("Access-Control-Allow-Methods", allowed_methods);
  if (is_header_text(allowed)) {
    response.headers.set("Access-Control-Allow-Headers", allowed);
  } else {
    response.headers.erase("Access-Control-Allow-Headers");
  }
  response.headers.set("Access-Control-Max-Age", fmt::format_int(settings.cors->max_age_seconds).str());
  response.headers.set("Vary", preflight_vary);
}

void add_cors_headers(const CorsSettings& cors, std::string_view origin, platform::http::Response& response) {
  response.headers.set("Access-Control-Allow-Origin", origin);
  response.headers.set("Access-Control-Expose-Headers", exposed_headers);
  if (response.headers.get("vorel-watch")) response.headers.add("Access-Control-Expose-Headers", exposed_watch_headers);
  if (cors.allow_credentials) {
    response.headers.set("Access-Control-Allow-Credentials", "true");
  }
}

}  // namespace vorel::server
