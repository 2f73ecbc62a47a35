#pragma once
// A finished answer as the engine and the dispatcher build it, before it becomes an HTTP response.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorel::server {

struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order; names may repeat
  std::string body;
};

/// Returns the OData error reply {"error":{"code":...,"message":...}} with the server's error
/// content type and `OData-Version` 4.01; callers may append further headers.
[[nodiscard]] Reply error_reply(unsigned status, std::string_view code, std::string_view message);

/// Returns true when every byte of `text` may stand in a header value as text: 32 to 126, or tab.
[[nodiscard]] bool is_header_text(std::string_view text) noexcept;

}  // namespace vorel::server
