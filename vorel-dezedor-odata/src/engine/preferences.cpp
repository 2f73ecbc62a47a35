#include <vorel/odata/preferences.hpp>

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/platform/ascii_case.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

constexpr std::string_view preference_name = "odata.include-annotations";
constexpr std::string_view own_namespace = "VorelData";
constexpr std::array<std::string_view, 5> own_annotations = {
    "VorelData.Hidden", "VorelData.InvalidateCache", "VorelData.AffectedRows", "VorelData.SuggestedValue",
    "VorelData.StopOnError",
};

// The specificity with which a piece names the annotation: 0 none, 1 "*", 2 namespace.*, 3 exact.
int specificity(std::string_view piece, std::string_view annotation) {
  if (piece == "*") return 1;
  if (piece.size() == own_namespace.size() + 2 && piece.ends_with(".*") &&
      platform::equals_ignoring_ascii_case(piece.substr(0, own_namespace.size()), own_namespace)) {
    return 2;
  }
  if (platform::equals_ignoring_ascii_case(piece, annotation)) return 3;
  return 0;
}

bool includes(std::string_view value, std::string_view annotation) {
  int decided = 0;
  bool included = false;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    std::string_view piece = trim_ascii_space(value.substr(start, comma - start));
    start = comma + 1;
    const bool exclusion = piece.starts_with('-');
    if (exclusion) piece.remove_prefix(1);
    piece = piece.substr(0, piece.find('#'));
    const int level = specificity(piece, annotation);
    if (level == 0) continue;
    if (decided == 0 || level > decided || (level == decided && exclusion && included)) {
      decided = level;
      included = !exclusion;
    }
  }
  return decided != 0 && included;
}

}  // namespace

std::optional<std::string> include_annotations_item(std::optional<std::string_view> prefer) {
  if (!prefer) return std::nullopt;
  const auto at = platform::ascii_lower(*prefer).find(preference_name);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = prefer->substr(at + preference_name.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (!rest.starts_with('=')) return std::nullopt;
  rest.remove_prefix(1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::string_view value;
  if (rest.starts_with('"')) {
    rest.remove_prefix(1);
    value = rest.substr(0, rest.find('"'));
  } else {
    value = trim_ascii_space(rest.substr(0, rest.find_first_of(";,")));
  }
  for (const auto annotation : own_annotations) {
    if (!includes(value, annotation)) return std::nullopt;
  }
  return fmt::format("{}=\"{}\"", preference_name, value);
}

std::string maxpagesize_item(std::uint64_t page_size) { return fmt::format("odata.maxpagesize={}", page_size); }

void add_preference_applied(ResponseHeaders& headers, const std::vector<std::string>& items) {
  if (items.empty()) return;
  headers.emplace_back("Preference-Applied", fmt::format("{}", fmt::join(items, ", ")));
}

void merge_preference_applied(ResponseHeaders& headers, const std::vector<std::string>& items) {
  if (items.empty()) return;
  for (auto& [name, value] : headers) {
    if (name == "Preference-Applied") {
      value = fmt::format("{}, {}", fmt::join(items, ", "), value);
      return;
    }
  }
  add_preference_applied(headers, items);
}

bool prefers_track_changes(std::optional<std::string_view> prefer) {
  return prefer && platform::ascii_lower(*prefer).find("odata.track-changes") != std::string::npos;
}

}  // namespace vorel::odata
