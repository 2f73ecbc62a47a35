#include "update_check/release_check.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "update_check/update_client.hpp"

namespace vorel::server {
namespace {

#if defined(__x86_64__)
constexpr std::string_view build_architecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view build_architecture = "aarch64";
#else
#error "unknown processor architecture: name it for the release feed"
#endif
constexpr std::string_view build_os = "linux";

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};

// True when `url` starts with "scheme:"; without one it is at best a relative reference.
bool has_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos ||
      std::isalpha(static_cast<unsigned char>(url[0])) == 0) {
    return false;
  }
  return std::ranges::all_of(url.substr(1, colon - 1), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::string_view build_platform() noexcept {
  static const std::string platform = fmt::format("{}-{}", build_os, build_architecture);
  return platform;
}

std::expected<UpdateSettings, std::string> update_settings() {
  return UpdateSettings{
      .feed_url = fmt::format("{}/dezedor/preview/latest-{}.json", update_download_base_url,
                              build_platform()),
      .user_agent = fmt::format("vorel-dezedor-server/{}", VOREL_VERSION),
      .allow_plain_http = false,
  };
}

std::expected<void, std::string> check_feed_url(std::string_view url, bool allow_plain_http) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) {
    return std::unexpected(fmt::format("`{}` is not a URL: out of memory", url));
  }
  if (!has_scheme(url)) {
    return std::unexpected(fmt::format("`{}` is not a URL: relative URL without a base", url));
  }
  // Any scheme parses here, so that a wrong one gets its own message below.
  const std::string text(url);
  if (CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                                    CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return std::unexpected(fmt::format("`{}` is not a URL: {}", url, curl_url_strerror(code)));
  }
  char* raw_scheme = nullptr;
  if (CURLUcode code = curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw_scheme, 0);
      code != CURLUE_OK) {
    return std::unexpected(fmt::format("`{}` is not a URL: {}", url, curl_url_strerror(code)));
  }
  const std::unique_ptr<char, CurlTextDeleter> scheme(raw_scheme);
  const std::string_view name(scheme.get());
  if (name != "https" && !(allow_plain_http && name == "http")) {
    return std::unexpected(fmt::format("`{}` is not an https URL", url));
  }
  return {};
}

std::expected<ReleaseCheck, std::string> check_release(const UpdateSettings& settings,
                                                       std::string_view running_version) {
  if (auto checked = check_feed_url(settings.feed_url, settings.allow_plain_http); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto client = build_update_client(settings.allow_plain_http, settings.user_agent);
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  auto body = client->get(settings.feed_url, max_feed_bytes);
  if (!body) {
    return std::unexpected(std::move(body.error()));
  }
  auto feed = parse_feed(*body);
  if (!feed) {
    return std::unexpected(std::move(feed.error()));
  }
  if (feed->platform != build_platform()) {
    return std::unexpected(
        fmt::format("the feed is for {}, this is {}", feed->platform, build_platform()));
  }
  auto offered = parse_version(feed->version);
  if (!offered) {
    return std::unexpected(std::move(offered.error()));
  }
  auto running = parse_version(running_version);
  if (!running) {
    return std::unexpected(std::move(running.error()));
  }
  const bool newer = *offered > *running;
  return ReleaseCheck{.feed = std::move(*feed), .newer = newer};
}

}  // namespace vorel::server
