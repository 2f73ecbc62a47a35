#pragma once
// Choosing a service's documents for a caller's language preference list (an Accept-Language
// value or the `--language` option of the openapi command). The choice never fails: when nothing
// matches, the default documents are answered.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::metadata {

/// The three documents of one language, as stored text.
struct DocumentVariant {
  std::string csdl_json;
  std::string csdl_xml;
  std::string openapi;
  friend bool operator==(const DocumentVariant&, const DocumentVariant&) = default;
};

/// Views of the three texts of a chosen variant; they stay owned by the service.
struct DocumentTexts {
  std::string_view csdl_json;
  std::string_view csdl_xml;
  std::string_view openapi;
};

/// One usable entry of a preference list.
struct LanguagePreference {
  std::uint64_t position = 0;  // index of its comma-separated item, dropped items counted
  float weight = 1.0F;
  std::string tag;  // trimmed, ASCII lower case
  friend bool operator==(const LanguagePreference&, const LanguagePreference&) = default;
};

/// Returns the usable entries of the list in list order: empty tags, `*`, and entries whose `q`
/// weight is zero, negative or not a number are dropped; a `q` that does not parse is ignored.
[[nodiscard]] std::vector<LanguagePreference> parse_language_preferences(std::string_view list);

/// Orders entries by weight, highest first, and of equal weights by position (stable).
void order_language_preferences(std::vector<LanguagePreference>& preferences);

/// Returns the variant the list prefers (keys of `variants` are ASCII lower case): the most
/// preferred entry that matches a key exactly, or else by primary subtag (the first such key in
/// byte order); the defaults when no list is given or nothing matches.
[[nodiscard]] DocumentTexts select_localised_variant(const std::map<std::string, DocumentVariant, std::less<>>& variants,
                                                     DocumentTexts defaults, std::optional<std::string_view> list);

}  // namespace vorel::metadata
