#pragma once
// The duration texts of the configuration ("30s", "500 ms", "2h"), retention ages ("7d")
// and byte counts ("512 MiB").
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/config/config_duration.hpp>

namespace vorel::config {

/// Parses a whole number, optional white space and one unit `ms`, `s`, `m` or `h`.
[[nodiscard]] std::expected<ConfigDuration, std::string> parse_duration_setting(std::string_view text);

/// Parses `max_age`: `d` and `w` ages in days and weeks, otherwise a duration text.
[[nodiscard]] std::expected<ConfigDuration, std::string> parse_retention_age(std::string_view text);

/// Parses a byte count text: digits and an optional `B`, `KiB`, `MiB` or `GiB`.
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_byte_count_text(std::string_view text);

}  // namespace vorel::config
