// Percent decoding of raw option values with a map back to raw offsets, and the encoder.
#include <vorel/odata_query/percent.hpp>

#include <array>

#include <vorel/platform/utf8_text.hpp>

namespace vorel::odata_query {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::array<bool, 256> query_value_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (const char c : std::string_view("-._~!$'()*,;:@/=")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

Result<DecodedText> percent_decode_option(std::string_view raw) {
  if (raw.size() >= (std::uint64_t(1) << 32)) {
    return std::unexpected(QueryParseError{.message = "input is larger than 4 GiB", .kind = QueryParseErrorKind::encoding});
  }
  DecodedText decoded;
  decoded.text.reserve(raw.size());
  decoded.raw_offsets.reserve(raw.size() + 1);
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '%') {
      const int high = i + 1 < raw.size() ? hex_value(raw[i + 1]) : -1;
      const int low = i + 2 < raw.size() ? hex_value(raw[i + 2]) : -1;
      if (high < 0 || low < 0) {
        return std::unexpected(QueryParseError{.message = "expected two hex digits after `%`",
                                               .kind = QueryParseErrorKind::encoding,
                                               .start = i,
                                               .end = std::min<std::uint64_t>(i + 3, raw.size())});
      }
      decoded.text.push_back(static_cast<char>(high * 16 + low));
      decoded.raw_offsets.push_back(std::uint32_t(i));
      i += 3;
    } else {
      decoded.text.push_back(raw[i]);
      decoded.raw_offsets.push_back(std::uint32_t(i));
      ++i;
    }
  }
  decoded.raw_offsets.push_back(std::uint32_t(raw.size()));
  if (const std::size_t bad = platform::first_invalid_utf8(decoded.text); bad != std::string_view::npos) {
    // The span is the raw text of the offending byte: an escape, or a byte sent as it is.
    return std::unexpected(QueryParseError{.message = "percent-encoded bytes are not valid UTF-8",
                                           .kind = QueryParseErrorKind::encoding,
                                           .start = decoded.raw_offsets[bad],
                                           .end = decoded.raw_offsets[bad + 1]});
  }
  return decoded;
}

void push_percent_encoded(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (query_value_bytes[byte]) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 15]);
    }
  }
}

std::string percent_encode_query_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  push_percent_encoded(out, text);
  return out;
}

}  // namespace vorel::odata_query
