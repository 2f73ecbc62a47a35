#include <vorel/config/durations.hpp>

#include <limits>

#include <fmt/format.h>

#include "text_rules.hpp"

namespace vorel::config {
namespace {

std::optional<std::uint64_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::size_t leading_digits(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  return count;
}

}  // namespace

std::expected<ConfigDuration, std::string> parse_duration_setting(std::string_view text) {
  const auto not_a_duration = [&] {
    return std::unexpected(fmt::format("`{}` is not a duration (a whole number and ms, s, m or h)", text));
  };
  const std::string_view trimmed = platform::trim_unicode_space(text);
  const std::size_t digit_count = leading_digits(trimmed);
  auto number = parse_digits(trimmed.substr(0, digit_count));
  if (!number) return not_a_duration();
  const std::string_view unit = platform::trim_unicode_space(trimmed.substr(digit_count));
  if (unit == "ms") {
    return ConfigDuration{*number / 1000, static_cast<std::uint32_t>((*number % 1000) * 1'000'000)};
  }
  if (unit == "s") return ConfigDuration{*number, 0};
  if (unit == "m" || unit == "h") {
    const std::uint64_t factor = unit == "m" ? 60 : 3600;
    if (*number > std::numeric_limits<std::uint64_t>::max() / factor) {
      return std::unexpected(fmt::format("`{}` is too long", text));
    }
    return ConfigDuration{*number * factor, 0};
  }
  return not_a_duration();
}

std::expected<ConfigDuration, std::string> parse_retention_age(std::string_view text) {
  const std::string_view trimmed = platform::trim_unicode_space(text);
  if (!trimmed.empty() && (trimmed.back() == 'd' || trimmed.back() == 'w')) {
    std::string_view number_text = trimmed.substr(0, trimmed.size() - 1);
    if (number_text.starts_with('+')) number_text.remove_prefix(1);
    auto number = parse_digits(number_text);
    const std::uint64_t factor = trimmed.back() == 'd' ? 24 : 168;
    if (!number || *number > std::numeric_limits<std::uint64_t>::max() / factor) {
      return std::unexpected(std::string("invalid retention age"));
    }
    return parse_duration_setting(fmt::format("{}h", *number * factor));
  }
  return parse_duration_setting(trimmed);
}

std::expected<std::uint64_t, std::string> parse_byte_count_text(std::string_view text) {
  const auto refused = [] { return std::unexpected(std::string("max_memory requires a byte count or B, KiB, MiB or GiB")); };
  const std::string_view trimmed = platform::trim_unicode_space(text);
  const std::size_t digit_count = leading_digits(trimmed);
  auto number = parse_digits(trimmed.substr(0, digit_count));
  if (!number) return refused();
  const std::string_view unit = platform::trim_unicode_space(trimmed.substr(digit_count));
  std::uint64_t factor = 0;
  if (unit.empty() || unit == "B") factor = 1;
  if (unit == "KiB") factor = 1024;
  if (unit == "MiB") factor = 1024 * 1024;
  if (unit == "GiB") factor = 1024 * 1024 * 1024;
  if (factor == 0 || *number > std::numeric_limits<std::uint64_t>::max() / factor) return refused();
  return *number * factor;
}

}  // namespace vorel::config
