#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/odata_query/error.hpp>

namespace vorel::odata_query {

/// Decoded option text with, for each decoded byte, the raw offset of the first raw byte that
/// produced it, and one final entry holding the raw length.
struct DecodedText {
  std::string text;
  std::vector<std::uint32_t> raw_offsets;
};

/// Percent-decodes a raw option value ("+" stays "+"); refuses bad escapes and invalid UTF-8.
[[nodiscard]] Result<DecodedText> percent_decode_option(std::string_view raw);

/// Appends `text` percent-encoded for a query value: letters, digits and -._~!$'()*,;:@/= stay.
void push_percent_encoded(std::string& out, std::string_view text);
/// Returns `text` percent-encoded for a query value.
[[nodiscard]] std::string percent_encode_query_value(std::string_view text);

}  // namespace vorel::odata_query
