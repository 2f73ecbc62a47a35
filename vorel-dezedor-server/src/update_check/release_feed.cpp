#include "update_check/release_feed.hpp"

#include <array>
#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <vorel/platform/json.hpp>

namespace vorel::server {
namespace {

// Digits only: no sign, no blanks, no empty part.
bool parse_part(std::string_view part, std::uint64_t& out) {
  if (part.empty()) {
    return false;
  }
  const auto* end = part.data() + part.size();
  auto [stop, error] = std::from_chars(part.data(), end, out);
  return error == std::errc{} && stop == end;
}

// Returns the one text member called `name`, or why there is none.
std::expected<std::string, std::string> text_member(const platform::JsonObject& object,
                                                    std::string_view name) {
  const platform::Json* found = nullptr;
  for (const auto& member : object) {
    if (member.name != name) {
      continue;
    }
    if (found != nullptr) {
      return std::unexpected(fmt::format("duplicate field `{}`", name));
    }
    found = &member.value;
  }
  if (found == nullptr) {
    return std::unexpected(fmt::format("missing field `{}`", name));
  }
  if (const auto* text = found->if_string()) {
    return *text;
  }
  return std::unexpected(fmt::format("field `{}` is not a string", name));
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::string_view rest = text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const auto dot = rest.find('.');
    if (last != (dot == std::string_view::npos) ||
        !parse_part(rest.substr(0, dot), parts[i])) {
      return std::unexpected(fmt::format("`{}` is not a MAJOR.MINOR.PATCH version", text));
    }
    rest = last ? std::string_view{} : rest.substr(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::expected<Feed, std::string> parse_feed(std::string_view body) {
  if (body.size() > max_feed_bytes) {
    return std::unexpected(fmt::format("the feed is larger than {} bytes", max_feed_bytes));
  }
  auto document = platform::parse_json(body);
  if (!document) {
    return std::unexpected(fmt::format("the feed is not valid: {} at byte {}",
                                       document.error().message, document.error().offset));
  }
  const auto* object = document->if_object();
  if (object == nullptr) {
    return std::unexpected(std::string("the feed is not valid: expected a JSON object"));
  }
  auto version = text_member(*object, "version");
  if (!version) {
    return std::unexpected(fmt::format("the feed is not valid: {}", version.error()));
  }
  auto platform_text = text_member(*object, "platform");
  if (!platform_text) {
    return std::unexpected(fmt::format("the feed is not valid: {}", platform_text.error()));
  }
  if (auto checked = parse_version(*version); !checked) {
    return std::unexpected(fmt::format("the feed's version: {}", checked.error()));
  }
  return Feed{.version = std::move(*version), .platform = std::move(*platform_text)};
}

}  // namespace vorel::server
