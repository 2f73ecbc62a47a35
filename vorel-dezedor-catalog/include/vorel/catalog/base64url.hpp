#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vorel::catalog {

/// Returns the unpadded base64url text of the bytes.
[[nodiscard]] std::string base64url_encode(std::string_view bytes);
/// Reads unpadded base64url text; nothing for a length that leaves 1 over 4, a character outside
/// the alphabet ("=" included) or a last group whose unused bits are not zero.
[[nodiscard]] std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace vorel::catalog
