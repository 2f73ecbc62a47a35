#include <vorel/config/env_settings.hpp>

#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include <vorel/platform/ascii_case.hpp>

#include "text_rules.hpp"

namespace vorel::config {
std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::expected<std::optional<bool>, std::string> read_env_flag(std::string_view name, EnvLookup lookup) {
  const auto raw = lookup(name);
  if (!raw || !platform::is_valid_utf8(*raw)) return std::optional<bool>();
  const std::string_view trimmed = platform::trim_unicode_space(*raw);
  if (trimmed.empty()) return std::optional<bool>();
  const std::string word = platform::ascii_lower(trimmed);
  if (word == "1" || word == "true") return std::optional<bool>(true);
  if (word == "0" || word == "false") return std::optional<bool>(false);
  return std::unexpected(fmt::format("{}: `{}` is not 1, 0, true or false", name, *raw));
}

std::expected<std::optional<std::uint64_t>, std::string> read_positive_env(std::string_view name, EnvLookup lookup) {
  const auto raw = lookup(name);
  if (!raw || !platform::is_valid_utf8(*raw)) return std::optional<std::uint64_t>();
  std::string digits;
  for (char c : platform::trim_unicode_space(*raw)) {
    if (c != '_') digits.push_back(c);
  }
  std::string_view rest = digits;
  if (rest.starts_with('+')) rest.remove_prefix(1);
  std::uint64_t value = 0;
  bool ok = !rest.empty();
  for (char c : rest) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (c < '0' || c > '9' || value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      ok = false;
      break;
    }
    value = value * 10 + digit;
  }
  if (!ok || value == 0) return std::unexpected(fmt::format("{}: expected a positive integer, got '{}'", name, *raw));
  return std::optional<std::uint64_t>(value);
}

std::expected<std::vector<ExporterKind>, std::string> parse_exporter_list(std::string_view text) {
  std::vector<ExporterKind> kinds;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = platform::trim_unicode_space(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!item.empty()) {
      const std::string word = platform::ascii_lower(item);
      if (word == "otlp") {
        kinds.push_back(ExporterKind::otlp);
      } else if (word == "prometheus") {
        kinds.push_back(ExporterKind::prometheus);
      } else if (word != "none") {
        return std::unexpected(fmt::format("unknown exporter `{}` (otlp, prometheus or none)", word));
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return kinds;
}

}  // namespace vorel::config
