#pragma once
// Rules both protocols apply to a finished response before sending it.
#include <string_view>

#include <vorel/platform/http/message.hpp>

namespace vorel::platform::http {

/// Returns true when a response with `status` may carry a body (not 1xx, 204 or 304).
[[nodiscard]] constexpr bool status_allows_body(unsigned status) noexcept {
  return status >= 200 && status != 204 && status != 304;
}

/// Returns true for the HEAD method, whose response keeps its headers but sends no body.
[[nodiscard]] inline bool is_head_method(std::string_view method) noexcept { return method == "HEAD"; }

/// Replaces whatever a failed handler left with an empty 500 response.
inline void reset_to_internal_error(Response& response) {
  response.status = 500;
  response.headers.clear();
  response.body.clear();
  response.stream.reset();
}

}  // namespace vorel::platform::http
