#include <vorel/odata/version_negotiation.hpp>

#include <cstdint>

#include <fmt/format.h>

#include <vorel/odata/error_reply.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

constexpr std::string_view unsupported_version = "UnsupportedVersion";

// Reads an unsigned 32-bit decimal with an optional leading '+'.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Reads "major.minor" leniently and returns the major version.
std::optional<std::uint32_t> lenient_major(std::string_view raw) {
  const std::string_view text = platform::trim_unicode_space(raw);
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = parse_u32(text.substr(0, dot));
  if (!major || !parse_u32(text.substr(dot + 1))) return std::nullopt;
  return major;
}

}  // namespace

std::optional<EngineResponse> check_odata_version(const VersionHeaders& headers, bool strict) {
  if (strict && headers.version_count > 1) {
    return error_reply(400, unsupported_version, "OData-Version appears more than once");
  }
  if (headers.version) {
    const std::string_view raw = *headers.version;
    bool accepted = false;
    if (strict) {
      const std::string_view trimmed = platform::trim_unicode_space(raw);
      accepted = trimmed == "4.01" || trimmed == "4.0";
    } else {
      accepted = lenient_major(raw) == 4u;
    }
    if (!accepted) {
      return error_reply(400, unsupported_version,
                         fmt::format("OData-Version {} is not supported; this service speaks 4.0 and 4.01", raw));
    }
  }
  if (headers.max_version) {
    const auto major = lenient_major(*headers.max_version);
    if (!major || *major < 4) {
      return error_reply(400, unsupported_version,
                         fmt::format("OData-MaxVersion {}: the service speaks 4.0 and 4.01 only", *headers.max_version));
    }
  }
  return std::nullopt;
}

std::string_view response_odata_version(std::optional<std::string_view> max_version) noexcept {
  if (!max_version) return "4.01";
  const std::string_view value = trim_ascii_space(*max_version);
  if (value.size() < 3 || !value.starts_with("4.0")) return "4.01";
  if (value == "4.0") return "4.0";
  if (value.starts_with("4.01")) return "4.01";
  return "4.0";
}

}  // namespace vorel::odata
