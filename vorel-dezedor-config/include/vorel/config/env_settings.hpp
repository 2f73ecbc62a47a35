#pragma once
// Environment variables that override or check configuration settings, and the telemetry
// exporter lists.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::config {

/// Reads an environment value; tests pass their own.
using EnvLookup = std::optional<std::string> (*)(std::string_view name);
[[nodiscard]] std::optional<std::string> process_env(std::string_view name);

/// Reads `1`, `0`, `true` or `false` (trimmed, any case); nullopt when unset or blank.
[[nodiscard]] std::expected<std::optional<bool>, std::string> read_env_flag(std::string_view name,
                                                                             EnvLookup lookup = process_env);

/// Reads a positive 64-bit integer (blanks trimmed, underscores dropped, one `+` allowed).
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> read_positive_env(
    std::string_view name, EnvLookup lookup = process_env);

enum class ExporterKind : std::uint8_t { otlp, prometheus };

/// Parses a comma-separated exporter list of `otlp`, `prometheus` and `none`.
[[nodiscard]] std::expected<std::vector<ExporterKind>, std::string> parse_exporter_list(std::string_view text);

}  // namespace vorel::config
