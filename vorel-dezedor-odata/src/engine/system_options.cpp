#include <vorel/odata/query_options.hpp>

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include <vorel/platform/ascii_case.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

constexpr std::array<std::string_view, 17> known_options = {
    "top",    "skip",   "count",  "apply",   "index",   "filter",    "select",     "expand",       "levels",
    "format", "search", "orderby", "compute", "skiptoken", "deltatoken", "schemaversion", "id",
};

constexpr std::uint64_t largest_count = std::uint64_t(std::numeric_limits<std::int64_t>::max());

[[nodiscard]] Result<void> set_option_once(std::optional<std::string>& slot, std::string text, std::string_view name) {
  if (slot) return std::unexpected(duplicate_option_error(name));
  slot = std::move(text);
  return {};
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

[[nodiscard]] Result<ExpandLevels> parse_levels(std::string_view value) {
  const std::string text = percent_decode_strict(value).value_or(std::string());
  if (platform::equals_ignoring_ascii_case(text, "max")) return ExpandLevels{ExpandLevels::Max{}};
  std::uint32_t levels = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), levels);
  if (!all_digits(text) || error != std::errc() || end != text.data() + text.size() || levels == 0) {
    return std::unexpected(
        invalid_query(fmt::format("$levels must be a positive integer or `max`, found `{}`", text)).with_target("$levels"));
  }
  return ExpandLevels{levels};
}

}  // namespace

ODataError duplicate_option_error(std::string_view name) {
  return invalid_query(fmt::format("the system query option ${} must not be specified more than once", name))
      .with_target(fmt::format("${}", name));
}

Result<std::uint64_t> parse_non_negative_option(std::string_view value, std::string_view option_name) {
  const std::string text = percent_decode_strict(value).value_or(std::string());
  if (!all_digits(text)) {
    return std::unexpected(invalid_query(fmt::format("{} must be a non-negative integer, found `{}`", option_name, text))
                               .with_target(std::string(option_name)));
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number > largest_count) {
    return std::unexpected(
        invalid_query(fmt::format("{} is too large: `{}`", option_name, text)).with_target(std::string(option_name)));
  }
  return number;
}

Result<void> parse_system_options(RequestOptions& options, std::string_view name, std::string_view value,
                                  bool inside_expand, std::uint32_t depth, const OptionLimits& limits) {
  const bool prefixed = name.starts_with('$');
  const std::string lower = platform::ascii_lower(prefixed ? name.substr(1) : name);
  const std::string canonical = "$" + lower;

  bool known = false;
  for (const auto option : known_options) known = known || option == lower;
  if (!known) {
    if (prefixed) {
      return std::unexpected(
          invalid_query(fmt::format("unknown system query option `{}`", name)).with_target(std::string(name)));
    }
    return {};  // a custom option
  }

  const auto not_supported = [&] {
    return not_implemented(fmt::format("the system query option ${} is not supported", lower)).with_target(canonical);
  };
  if (lower == "search") return std::unexpected(not_supported());
  if (lower == "index" || lower == "deltatoken" || lower == "schemaversion" || lower == "id") {
    if (prefixed) return std::unexpected(not_supported());
    return {};
  }
  if (lower == "top" || lower == "skip") {
    auto number = parse_non_negative_option(value, canonical);
    if (!number) return std::unexpected(std::move(number.error()));
    auto& slot = lower == "top" ? options.top : options.skip;
    if (slot) return std::unexpected(duplicate_option_error(lower));
    slot = *number;
    return {};
  }
  if (lower == "count") {
    const std::string text = percent_decode_strict(value).value_or(std::string());
    const std::string folded = platform::ascii_lower(text);
    if (folded != "true" && folded != "false") {
      return std::unexpected(
          invalid_query(fmt::format("$count must be true or false, found `{}`", text)).with_target("$count"));
    }
    if (options.count) return std::unexpected(duplicate_option_error(lower));
    options.count = folded == "true";
    return {};
  }
  if (lower == "levels") {
    if (!inside_expand) {
      return std::unexpected(
          invalid_query("$levels is an expand option, not a query option of the request").with_target("$levels"));
    }
    auto levels = parse_levels(value);
    if (!levels) return std::unexpected(std::move(levels.error()));
    if (options.levels) return std::unexpected(duplicate_option_error(lower));
    options.levels = *levels;
    return {};
  }
  if (lower == "expand") {
    if (!options.expand.empty()) return std::unexpected(duplicate_option_error(lower));
    auto items = parse_expand(value, depth, limits);
    if (!items) return std::unexpected(std::move(items.error()));
    options.expand = std::move(*items);
    return {};
  }
  if (lower == "apply") {
    if (inside_expand) {
      return std::unexpected(not_implemented("$apply inside $expand is not supported").with_target("$apply"));
    }
    return set_option_once(options.apply, std::string(value), lower);
  }
  if (lower == "filter") return set_option_once(options.filter, std::string(value), lower);
  if (lower == "select") return set_option_once(options.select, std::string(value), lower);
  if (lower == "orderby") return set_option_once(options.orderby, std::string(value), lower);
  if (lower == "compute") return set_option_once(options.compute, std::string(value), lower);

  // format and skiptoken
  if (inside_expand) {
    return std::unexpected(invalid_query(fmt::format("${} is not an expand option", lower)).with_target(canonical));
  }
  auto decoded = percent_decode_strict(value);
  if (!decoded) return std::unexpected(invalid_query(fmt::format("malformed value of ${}", lower)).with_target(canonical));
  return set_option_once(lower == "format" ? options.format : options.skiptoken, std::move(*decoded), lower);
}

}  // namespace vorel::odata
