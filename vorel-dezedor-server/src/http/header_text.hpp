#pragma once
// Which request and response header values the server takes as text.
#include <string_view>

namespace vorel::server {

/// Returns true when every byte of `text` may stand in a header value as text: 32 to 126, or tab.
[[nodiscard]] bool is_header_text(std::string_view text) noexcept;

}  // namespace vorel::server
