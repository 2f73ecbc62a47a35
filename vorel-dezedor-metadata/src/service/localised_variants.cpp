#include <vorel/metadata/localised_variants.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::metadata {
namespace {

std::string_view primary_subtag(std::string_view tag) { return tag.substr(0, tag.find('-')); }

enum class Weight : std::uint8_t { none, usable, drops_entry };

// Reads one `q=` parameter: a positive number is the weight, zero, a negative number and NaN drop
// the entry, and anything that is not a number leaves the parameter unread.
Weight read_weight(std::string_view parameter, float& weight) {
  parameter = platform::trim_unicode_space(parameter);
  if (!parameter.starts_with("q=")) return Weight::none;
  const std::string_view number = platform::trim_unicode_space(parameter.substr(2));
  float value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return Weight::none;
  if (std::isnan(value) || value <= 0) return Weight::drops_entry;
  weight = value;
  return Weight::usable;
}

std::optional<LanguagePreference> read_entry(std::string_view entry, std::uint64_t position) {
  const std::size_t semicolon = entry.find(';');
  const std::string_view tag = platform::trim_unicode_space(entry.substr(0, semicolon));
  if (tag.empty()) return std::nullopt;
  LanguagePreference preference{.position = position, .tag = platform::ascii_lower(tag)};
  if (preference.tag == "*") return std::nullopt;  // the wildcard never selects anything
  if (semicolon == std::string_view::npos) return preference;
  std::string_view parameters = entry.substr(semicolon + 1);
  while (true) {
    const std::size_t next = parameters.find(';');
    switch (read_weight(parameters.substr(0, next), preference.weight)) {
      case Weight::usable:
        return preference;
      case Weight::drops_entry:
        return std::nullopt;
      case Weight::none:
        break;
    }
    if (next == std::string_view::npos) return preference;
    parameters.remove_prefix(next + 1);
  }
}

}  // namespace

std::vector<LanguagePreference> parse_language_preferences(std::string_view list) {
  std::vector<LanguagePreference> preferences;
  std::uint64_t position = 0;
  while (true) {
    const std::size_t comma = list.find(',');
    if (auto preference = read_entry(list.substr(0, comma), position)) preferences.push_back(std::move(*preference));
    ++position;
    if (comma == std::string_view::npos) return preferences;
    list.remove_prefix(comma + 1);
  }
}

void order_language_preferences(std::vector<LanguagePreference>& preferences) {
  std::stable_sort(preferences.begin(), preferences.end(), [](const LanguagePreference& a, const LanguagePreference& b) {
    return a.weight != b.weight ? a.weight > b.weight : a.position < b.position;
  });
}

DocumentTexts select_localised_variant(const std::map<std::string, DocumentVariant, std::less<>>& variants,
                                       DocumentTexts defaults, std::optional<std::string_view> list) {
  if (!list || variants.empty()) return defaults;
  std::vector<LanguagePreference> preferences = parse_language_preferences(*list);
  order_language_preferences(preferences);
  const auto texts = [](const DocumentVariant& variant) {
    return DocumentTexts{variant.csdl_json, variant.csdl_xml, variant.openapi};
  };
  for (const LanguagePreference& preference : preferences) {
    if (const auto exact = variants.find(preference.tag); exact != variants.end()) return texts(exact->second);
    const std::string_view primary = primary_subtag(preference.tag);
    for (const auto& [key, variant] : variants) {
      if (primary_subtag(key) == primary) return texts(variant);
    }
  }
  return defaults;
}

}  // namespace vorel::metadata
