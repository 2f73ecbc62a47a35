#pragma once
// The release feed document and the version rule it is read by.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorel::server {

/// Largest feed body, in bytes, that is read and parsed.
inline constexpr std::size_t max_feed_bytes = 65536;

/// The release feed: the build it offers and the platform that build is for.
struct Feed {
  std::string version;   // MAJOR.MINOR.PATCH, as published
  std::string platform;  // e.g. "linux-x86_64"
};

/// A MAJOR.MINOR.PATCH version; orders by major, then minor, then patch.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  friend auto operator<=>(const Version&, const Version&) = default;
};

/// Parses exactly three dot-separated decimal numbers that each fit 64 bits.
[[nodiscard]] std::expected<Version, std::string> parse_version(std::string_view text);

/// Parses a feed body: a JSON object with text members `version` and `platform`.
[[nodiscard]] std::expected<Feed, std::string> parse_feed(std::string_view body);

}  // namespace vorel::server
