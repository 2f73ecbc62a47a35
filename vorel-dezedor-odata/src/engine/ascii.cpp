#include "engine/ascii.hpp"

#include <array>
#include <cstdint>

#include <vorel/odata_query/percent.hpp>

namespace vorel::odata {
namespace {

bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte length of a Unicode White_Space character beginning at `text`, or 0.
std::size_t unicode_space_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  if (is_ascii_space(text[0])) return 1;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() >= 3) {
    const std::uint32_t code = (std::uint32_t(byte(0)) << 16) | (std::uint32_t(byte(1)) << 8) | byte(2);
    if (code == 0xE19A80) return 3;                       // U+1680
    if (code >= 0xE28080 && code <= 0xE2808A) return 3;   // U+2000..U+200A
    if (code == 0xE280A8 || code == 0xE280A9) return 3;   // U+2028, U+2029
    if (code == 0xE280AF || code == 0xE2819F) return 3;   // U+202F, U+205F
    if (code == 0xE38080) return 3;                       // U+3000
  }
  return 0;
}

// Byte length of a White_Space character ending at the end of `text`, or 0.
std::size_t trailing_unicode_space_length(std::string_view text) noexcept {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (unicode_space_length(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

}  // namespace

std::string_view trim_ascii_space(std::string_view text) noexcept {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
  while (const std::size_t n = unicode_space_length(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_unicode_space_length(text)) text.remove_suffix(n);
  return text;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  if (text.find('%') == std::string_view::npos) {
    // Still has to be UTF-8.
    auto decoded = odata_query::percent_decode_option(text);
    if (!decoded) return std::nullopt;
    return std::string(text);
  }
  auto decoded = odata_query::percent_decode_option(text);
  if (!decoded) return std::nullopt;
  return std::move(decoded->text);
}

std::string percent_encode_unreserved(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += c;
    } else {
      const auto byte = static_cast<std::uint8_t>(c);
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

std::string plus_as_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '+') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vorel::odata
