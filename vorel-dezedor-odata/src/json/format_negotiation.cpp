#include <vorel/odata/format_negotiation.hpp>

#include <charconv>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include <vorel/platform/utf8_text.hpp>

namespace vorel::odata {
namespace {

std::string_view trim(std::string_view text) { return platform::trim_unicode_space(text); }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return pieces;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

ODataError prefer_refusal(std::string_view name, std::string_view value, std::string_view expected) {
  return invalid_request(fmt::format("{}={}: expected {}", name, value, expected)).with_target("Prefer");
}

ODataError not_acceptable(std::string message) {
  return ODataError(406, "NotAcceptable", std::move(message));
}

bool timezone_name_part(std::string_view part) {
  if (part.empty() || part.size() > 32 || !ascii_letter(part.front())) return false;
  for (const char c : part) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '_') return false;
  }
  return true;
}

bool valid_timezone(std::string_view value) {
  if (value == "Z" || value == "UTC" || value == "GMT") return true;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    const std::string_view rest = value.substr(1);
    auto digits = [](std::string_view text) {
      for (const char c : text) {
        if (!ascii_digit(c)) return false;
      }
      return true;
    };
    if ((rest.size() == 2 || rest.size() == 4) && digits(rest)) return true;
    return rest.size() == 5 && rest[2] == ':' && digits(rest.substr(0, 2)) && digits(rest.substr(3));
  }
  const auto parts = split(value, '/');
  if (parts.size() < 2 || parts.size() > 3) return false;
  for (const auto part : parts) {
    if (!timezone_name_part(part)) return false;
  }
  return true;
}

// A quality value that parses to zero makes a range unacceptable; anything else changes nothing.
bool zero_quality(const std::vector<std::string_view>& pieces) {
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const auto equals = pieces[i].find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trim(pieces[i].substr(0, equals));
    if (name != "q" && name != "Q") continue;
    const std::string value(trim(pieces[i].substr(equals + 1)));
    if (value.empty()) continue;
    char* end = nullptr;
    const float quality = std::strtof(value.c_str(), &end);
    if (end == value.c_str() + value.size() && quality == 0.0f) return true;
  }
  return false;
}

}  // namespace

std::optional<std::optional<std::string>> find_preference(std::string_view header, std::string_view name) {
  for (std::string_view preference : split(header, ',')) {
    preference = preference.substr(0, preference.find(';'));
    const auto equals = preference.find('=');
    const std::string_view found = trim(preference.substr(0, equals));
    if (lowered(found) != lowered(name)) continue;
    if (equals == std::string_view::npos) return std::optional<std::string>();
    std::string_view value = trim(preference.substr(equals + 1));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return std::optional<std::string>(std::string(value));
  }
  return std::nullopt;
}

Result<RequestPreferences> read_preferences(std::optional<std::string_view> prefer) {
  RequestPreferences preferences;
  if (!prefer) return preferences;
  if (auto timezone = find_preference(*prefer, "vorel.timezone")) {
    const std::string value = timezone->value_or("");
    if (!timezone->has_value() || !valid_timezone(value)) {
      return std::unexpected(prefer_refusal("vorel.timezone", value,
                                            "an IANA time zone name such as Europe/London, UTC, or an offset such as +02:00"));
    }
    preferences.timezone = value;
  }
  if (auto strategy = find_preference(*prefer, "vorel.cacheSyncStrategy")) {
    const std::string value = strategy->value_or("");
    bool well_formed = !value.empty() && ascii_letter(value.front());
    for (const char c : value) well_formed = well_formed && (ascii_letter(c) || ascii_digit(c) || c == '_');
    if (!well_formed) {
      return std::unexpected(prefer_refusal(
          "vorel.cacheSyncStrategy", value,
          "a strategy name such as none, refetch, requestValuesPlusSequences, responseValues"));
    }
    const std::string name = lowered(value);
    using CacheSync = RequestPreferences::CacheSync;
    if (name == "none") preferences.cache_sync_strategy = CacheSync::none;
    if (name == "refetch") preferences.cache_sync_strategy = CacheSync::refetch;
    if (name == "requestvaluesplussequences") preferences.cache_sync_strategy = CacheSync::request_values_plus_sequences;
    if (name == "responsevalues") preferences.cache_sync_strategy = CacheSync::response_values;
  }
  if (auto bound = find_preference(*prefer, "vorel.max-affected")) {
    const std::string value = bound->value_or("");
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || !ascii_digit(digits.front()) || error != std::errc() || end != digits.data() + digits.size()) {
      return std::unexpected(prefer_refusal("vorel.max-affected", value, "a whole number of rows"));
    }
    preferences.max_affected = number;
  }
  return preferences;
}

Result<NegotiatedFormat> negotiate_format(const FormatRequest& request) {
  NegotiatedFormat format;
  auto preferences = read_preferences(request.prefer);
  if (!preferences) return std::unexpected(std::move(preferences.error()));
  format.preferences = std::move(*preferences);
  if (request.odata_max_version) {
    const std::string_view max = trim(*request.odata_max_version);
    if (max.starts_with("4.0") && !max.starts_with("4.01")) format.odata_version = "4.0";
  }
  std::optional<std::string> accept;
  if (request.format) {
    accept = lowered(*request.format) == "json" ? std::string("application/json") : std::string(*request.format);
  } else if (request.accept) {
    accept = std::string(*request.accept);
  }
  if (accept) {
    bool accepted = false;
    for (const std::string_view range : split(*accept, ',')) {
      const auto pieces = split(range, ';');
      const std::string type = lowered(trim(pieces.front()));
      if (type.empty()) continue;
      if (type != "*/*" && type != "application/*" && type != "application/json") continue;
      if (zero_quality(pieces)) continue;
      accepted = true;
      for (std::size_t i = 1; i < pieces.size(); ++i) {
        const auto equals = pieces[i].find('=');
        if (equals == std::string_view::npos) continue;
        const std::string name = lowered(trim(pieces[i].substr(0, equals)));
        const std::string value = lowered(trim(pieces[i].substr(equals + 1)));
        if (name == "q" || name == "exponentialdecimals") continue;
        if (name == "charset") {
          if (value == "utf-8") continue;
          return std::unexpected(not_acceptable("the format parameter `charset` is not supported").with_target("Accept"));
        }
        if (name == "odata.metadata" || name == "metadata") {
          if (value == "none") {
            format.metadata = MetadataLevel::none;
          } else if (value == "full") {
            format.metadata = MetadataLevel::full;
          } else if (value != "minimal") {
            return std::unexpected(
                not_acceptable(fmt::format("unknown odata.metadata value `{}`", value)).with_target("Accept"));
          }
          continue;
        }
        if (name == "odata.streaming" || name == "streaming") {
          format.streaming = value == "true";
          continue;
        }
        if (name == "ieee754compatible") {
          format.ieee754_compatible = value == "true";
          continue;
        }
        return std::unexpected(
            not_acceptable(fmt::format("the format parameter `{}` is not supported", name)).with_target("Accept"));
      }
      break;
    }
    if (!accepted) {
      const std::string_view shown = request.format ? *request.format : *request.accept;
      return std::unexpected(not_acceptable(fmt::format("this service produces application/json, not `{}`", shown)));
    }
  }
  if (request.prefer) {
    for (const std::string_view item : split(*request.prefer, ',')) {
      const auto equals = item.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string name = lowered(trim(item.substr(0, equals)));
      if (name != "odata.maxpagesize" && name != "maxpagesize") continue;
      std::string_view value = trim(item.substr(equals + 1));
      if (value.starts_with('+')) value.remove_prefix(1);
      std::uint64_t size = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
      if (value.empty() || !ascii_digit(value.front()) || error != std::errc() || end != value.data() + value.size() ||
          size == 0) {
        continue;
      }
      format.max_page_size = size;
    }
  }
  return format;
}

Result<void> negotiate_raw_format(std::optional<std::string_view> accept) {
  if (!accept) return {};
  for (const std::string_view range : split(*accept, ',')) {
    const auto pieces = split(range, ';');
    const std::string type = lowered(trim(pieces.front()));
    if (zero_quality(pieces)) continue;
    if (type == "*/*" || type == "text/*" || type == "text/plain") return {};
  }
  return std::unexpected(
      not_acceptable(fmt::format("a raw value is text/plain, not `{}`", *accept)).with_target("Accept"));
}

}  // namespace vorel::odata
