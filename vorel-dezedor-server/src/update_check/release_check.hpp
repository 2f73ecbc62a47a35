#pragma once
// The release check: is the published preview build newer than this one?
#include <expected>
#include <string>
#include <string_view>

#include "update_check/release_feed.hpp"

namespace vorel::server {

/// Base URL of the server that publishes the release feeds and builds.
inline constexpr std::string_view update_download_base_url = "https://downloads.vorel.dev";

/// Operating system and processor of this build, as the feeds name them.
[[nodiscard]] std::string_view build_platform() noexcept;

/// Where and how the release check fetches the feed.
struct UpdateSettings {
  std::string feed_url;
  std::string user_agent;
  bool allow_plain_http = false;  // only tests against a local server turn this on
};

/// The fetched feed and whether it offers a build newer than the running one.
struct ReleaseCheck {
  Feed feed;
  bool newer = false;
};

/// Returns the settings for this build's feed; never fails today.
[[nodiscard]] std::expected<UpdateSettings, std::string> update_settings();

/// Accepts an absolute https URL, or http when `allow_plain_http`; the error quotes `url`.
[[nodiscard]] std::expected<void, std::string> check_feed_url(std::string_view url,
                                                              bool allow_plain_http);

/// Fetches and reads the feed and compares its version with `running_version`; blocks for up
/// to about 30 seconds, so call it off the async runtime.
[[nodiscard]] std::expected<ReleaseCheck, std::string> check_release(
    const UpdateSettings& settings, std::string_view running_version);

}  // namespace vorel::server
