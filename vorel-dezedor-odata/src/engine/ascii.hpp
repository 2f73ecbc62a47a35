#pragma once
// Small text helpers the engine's parsers share.
#include <optional>
#include <string>
#include <string_view>

namespace vorel::odata {

/// Returns the text without leading and trailing ASCII white space (tab, LF, VT, FF, CR, space).
[[nodiscard]] std::string_view trim_ascii_space(std::string_view text) noexcept;
/// Percent-decodes strictly: "%" takes two hexadecimal digits, the result must be UTF-8; "+" stays.
[[nodiscard]] std::optional<std::string> percent_decode_strict(std::string_view text);
/// Encodes every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%XX" (upper-case digits).
[[nodiscard]] std::string percent_encode_unreserved(std::string_view text);
/// Returns the text with every "+" replaced by "%20".
[[nodiscard]] std::string plus_as_space(std::string_view text);

}  // namespace vorel::odata
