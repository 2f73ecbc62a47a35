#include "engine/ascii.hpp"

#include <cstdint>

#include <vorel/odata_query/percent.hpp>

namespace vorel::odata {
namespace {

bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim_ascii_space(std::string_view text) noexcept {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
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
