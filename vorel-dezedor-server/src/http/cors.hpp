#pragma once
// Answers to browser clients of other origins: the origin decision, the preflight answer and the
// response headers.
#include <optional>
#include <string>
#include <string_view>

#include <vorel/platform/http/message.hpp>

#include "http/pipeline_settings.hpp"

namespace vorel::server {

/// Returns the allowed origin of a request: its `Origin` on an exact match, "*" when the list
/// holds "*", else none (also without a `cors` section or a readable `Origin`).
[[nodiscard]] std::optional<std::string> allowed_origin(const std::optional<CorsSettings>& cors,
                                                        std::optional<std::string_view> origin);

/// Fills the answer to a preflight: 204 with the allowed methods, headers, max age and `Vary`.
void cors_preflight(const PipelineSettings& settings, bool serves_change_watches, platform::http::Response& response);

/// Adds the CORS response headers for an allowed origin.
void add_cors_headers(const CorsSettings& cors, std::string_view origin, platform::http::Response& response);

}  // namespace vorel::server
