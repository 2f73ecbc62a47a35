#include "update_check/release_check.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "update_check/release_feed.hpp"

namespace vorel::server {
namespace {

// ---------------------------------------------------------------------------------------------
// Versions and feeds

TEST(ParseVersion, ReadsThreeUnsignedNumbers) {
  struct Case {
    std::string_view text;
    Version expected;
  };
  constexpr Case cases[] = {
      {"0.3.69", {0, 3, 69}},
      {"10.0.100", {10, 0, 100}},
      {"007.0.1", {7, 0, 1}},
      {"18446744073709551615.0.18446744073709551615", {UINT64_MAX, 0, UINT64_MAX}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto version = parse_version(text);
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(*version, expected);
  }
}

TEST(ParseVersion, RefusesAnythingButMajorMinorPatch) {
  constexpr std::string_view refused[] = {
      "0.4",     "0.3.70-rc1", "",       "1.2.3.4", "1..3",   ".1.2",    "1.2.",
      "a.b.c",   "+1.2.3",     "-1.2.3", " 1.2.3",  "1.2.3 ", "v1.2.3",  "1.2.0x3",
      "18446744073709551616.0.0",
  };
  for (const auto text : refused) {
    SCOPED_TRACE(text);
    auto version = parse_version(text);
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error(), fmt::format("`{}` is not a MAJOR.MINOR.PATCH version", text));
  }
}

// A feed document of exactly `size` bytes, padded with blanks after the object.
std::string feed_text(std::string_view version, std::string_view platform, std::size_t size = 0) {
  auto text = fmt::format(R"({{"version":"{}","platform":"{}","notes":"x"}})", version, platform);
  if (text.size() < size) {
    text.append(size - text.size(), ' ');
  }
  return text;
}

TEST(ParseFeed, ReadsVersionAndPlatformAndIgnoresTheRest) {
  auto feed = parse_feed(R"({"size": 12, "version": "0.3.70", "platform": "linux-x86_64"})");
  ASSERT_TRUE(feed.has_value()) << feed.error();
  EXPECT_EQ(feed->version, "0.3.70");
  EXPECT_EQ(feed->platform, "linux-x86_64");

  auto largest = parse_feed(feed_text("0.3.70", "linux-x86_64", max_feed_bytes));
  ASSERT_TRUE(largest.has_value()) << largest.error();
  EXPECT_EQ(largest->version, "0.3.70");
}

TEST(ParseFeed, RefusesDocumentsThatAreNoFeed) {
  struct Case {
    std::string body;
    std::string expected;  // whole text, or the start of it when it ends in "..."
  };
  const std::vector<Case> cases = {
      {feed_text("0.3.70", "linux-x86_64", max_feed_bytes + 1),
       "the feed is larger than 65536 bytes"},
      {"", "the feed is not valid: ..."},
      {R"({"version": "0.3.70", )", "the feed is not valid: ..."},
      {R"(["0.3.70", "linux-x86_64"])", "the feed is not valid: expected a JSON object"},
      {R"({"platform": "linux-x86_64"})", "the feed is not valid: missing field `version`"},
      {R"({"version": "0.3.70"})", "the feed is not valid: missing field `platform`"},
      {R"({"version": 3, "platform": "linux-x86_64"})",
       "the feed is not valid: field `version` is not a string"},
      {R"({"version": "0.3.70", "version": "0.3.71", "platform": "linux-x86_64"})",
       "the feed is not valid: duplicate field `version`"},
      {R"({"version": "0.4", "platform": "linux-x86_64"})",
       "the feed's version: `0.4` is not a MAJOR.MINOR.PATCH version"},
      {R"({"version": "0.3.70-rc1", "platform": "linux-x86_64"})",
       "the feed's version: `0.3.70-rc1` is not a MAJOR.MINOR.PATCH version"},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body.substr(0, 80));
    auto feed = parse_feed(body);
    ASSERT_FALSE(feed.has_value());
    if (expected.ends_with("...")) {
      EXPECT_TRUE(feed.error().starts_with(expected.substr(0, expected.size() - 3)))
          << feed.error();
      EXPECT_GT(feed.error().size(), expected.size() - 3) << "the parser's reason is missing";
    } else {
      EXPECT_EQ(feed.error(), expected);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Settings and URLs

TEST(UpdateSettings, PointAtThisPlatformsFeedOverHttps) {
  auto settings = update_settings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->feed_url,
            "https://downloads.vorel.dev/dezedor/preview/latest-linux-x86_64.json");
  EXPECT_FALSE(settings->allow_plain_http);
  constexpr std::string_view agent_prefix = "vorel-dezedor-server/";
  ASSERT_TRUE(settings->user_agent.starts_with(agent_prefix)) << settings->user_agent;
  EXPECT_TRUE(parse_version(settings->user_agent.substr(agent_prefix.size())).has_value())
      << settings->user_agent;
  EXPECT_TRUE(check_feed_url(settings->feed_url, settings->allow_plain_http).has_value());
  EXPECT_EQ(build_platform(), "linux-x86_64");
}

TEST(CheckFeedUrl, AcceptsHttpsAndHttpOnlyWhenAllowed) {
  struct Case {
    std::string_view url;
    bool allow_plain_http;
    std::string_view expected;  // empty: accepted; ending in "...": the start of the error
  };
  constexpr Case cases[] = {
      {"https://downloads.vorel.dev/latest.json", false, ""},
      {"HTTPS://downloads.vorel.dev/latest.json", false, ""},
      {"https://127.0.0.1:8443/latest.json", true, ""},
      {"http://127.0.0.1:8080/latest.json", true, ""},
      {"http://127.0.0.1:8080/latest.json", false,
       "`http://127.0.0.1:8080/latest.json` is not an https URL"},
      {"ftp://downloads.vorel.dev/latest.json", true,
       "`ftp://downloads.vorel.dev/latest.json` is not an https URL"},
      {"not a url", false, "`not a url` is not a URL: relative URL without a base"},
      {"/dezedor/preview/latest.json", false,
       "`/dezedor/preview/latest.json` is not a URL: relative URL without a base"},
      {"", false, "`` is not a URL: relative URL without a base"},
      {"https://[::1/latest.json", false, "`https://[::1/latest.json` is not a URL: ..."},
      {"https://", false, "`https://` is not a URL: ..."},
  };
  for (const auto& [url, allow_plain_http, expected] : cases) {
    SCOPED_TRACE(url);
    auto checked = check_feed_url(url, allow_plain_http);
    if (expected.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else if (expected.ends_with("...")) {
      ASSERT_FALSE(checked.has_value());
      const auto start = expected.substr(0, expected.size() - 3);
      EXPECT_TRUE(checked.error().starts_with(start)) << checked.error();
      EXPECT_GT(checked.error().size(), start.size()) << "the parser's reason is missing";
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), expected);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The check against a server started here

// An HTTP/1.1 server on 127.0.0.1 that answers each connection with whatever `respond` returns
// for the request head, then closes it.
class LocalHttpServer {
 public:
  using Respond = std::function<std::string(const std::string& request_head)>;

  explicit LocalHttpServer(Respond respond) : respond_(std::move(respond)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "local server could not listen";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LocalHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes accept
    if (thread_.joinable()) {
      thread_.join();
    }
    ::close(listener_);
  }

  [[nodiscard]] std::string url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }

  [[nodiscard]] std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        return;
      }
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const auto received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0) {
          break;
        }
        head.append(buffer, static_cast<std::size_t>(received));
      }
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      const std::string response = respond_(head);
      for (std::size_t sent = 0; sent < response.size();) {
        const auto written =
            ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) {
          break;  // the client stopped reading, as it does for an oversized body
        }
        sent += static_cast<std::size_t>(written);
      }
      ::shutdown(connection, SHUT_WR);
      while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(connection);
    }
  }

  Respond respond_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

std::string response(std::string_view status, std::string_view body, bool announce_length = true,
                     std::string_view extra_headers = "") {
  std::string head = fmt::format("HTTP/1.1 {}\r\nConnection: close\r\n{}", status, extra_headers);
  if (announce_length) {
    head += fmt::format("Content-Length: {}\r\n", body.size());
  }
  return head + "\r\n" + std::string(body);
}

UpdateSettings local_settings(const LocalHttpServer& server, std::string_view path = "/feed.json") {
  return UpdateSettings{.feed_url = server.url(path),
                        .user_agent = "vorel-dezedor-server/0.3.69",
                        .allow_plain_http = true};
}

TEST(CheckRelease, ReadsANewerFeedWithOneGetCarryingTheUserAgent) {
  LocalHttpServer server([](const std::string&) {
    return response("200 OK", feed_text("0.3.70", "linux-x86_64"));
  });
  auto checked = check_release(local_settings(server), "0.3.69");
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_TRUE(checked->newer);
  EXPECT_EQ(checked->feed.version, "0.3.70");
  EXPECT_EQ(checked->feed.platform, "linux-x86_64");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /feed.json HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nUser-Agent: vorel-dezedor-server/0.3.69\r\n"),
            std::string::npos)
      << requests[0];
}

TEST(CheckRelease, ComparesVersionsNumberByNumber) {
  struct Case {
    std::string_view offered;
    std::string_view running;
    bool newer;
  };
  constexpr Case cases[] = {
      {"0.3.100", "0.3.69", true},  {"0.4.0", "0.3.99", true},  {"1.0.0", "0.99.99", true},
      {"0.3.69", "0.3.69", false},  {"0.3.68", "0.3.69", false}, {"0.2.100", "0.3.0", false},
      {"0.3.069", "0.3.69", false},
  };
  std::string offered;
  LocalHttpServer server([&offered](const std::string&) {
    return response("200 OK", feed_text(offered, "linux-x86_64"));
  });
  for (const auto& [version, running, newer] : cases) {
    SCOPED_TRACE(fmt::format("{} against {}", version, running));
    offered = version;
    auto checked = check_release(local_settings(server), running);
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ(checked->newer, newer);
    EXPECT_EQ(checked->feed.version, version);
  }
}

TEST(CheckRelease, FailsWithTheFeedUrlAndTheReason) {
  struct Case {
    std::string_view name;
    std::string reply;
    std::string expected;  // "{url}" stands for the feed URL
  };
  const std::string full_feed = feed_text("0.3.70", "linux-x86_64", max_feed_bytes + 1);
  const std::vector<Case> cases = {
      {"not found", response("404 Not Found", "gone"), "{url}: HTTP 404 Not Found"},
      {"not found without body", response("404 Not Found", ""), "{url}: HTTP 404 Not Found"},
      {"server error", response("503 Service Unavailable", "busy"),
       "{url}: HTTP 503 Service Unavailable"},
      {"unknown status", response("599 Whatever", ""), "{url}: HTTP 599 <unknown status code>"},
      {"too large, announced", response("200 OK", full_feed), "{url}: larger than 65536 bytes"},
      {"too large, streamed", response("200 OK", full_feed, false),
       "{url}: larger than 65536 bytes"},
      {"announced too large, then nothing",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 70000\r\n\r\n",
       "{url}: larger than 65536 bytes"},
      {"other platform", response("200 OK", feed_text("0.3.70", "windows-x86_64")),
       "the feed is for windows-x86_64, this is linux-x86_64"},
      {"short version", response("200 OK", feed_text("0.4", "linux-x86_64")),
       "the feed's version: `0.4` is not a MAJOR.MINOR.PATCH version"},
      {"not a feed", response("200 OK", "<html></html>"), "the feed is not valid: ..."},
  };
  const Case* current = nullptr;
  LocalHttpServer server([&current](const std::string&) { return current->reply; });
  const auto settings = local_settings(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    auto checked = check_release(settings, "0.3.69");
    ASSERT_FALSE(checked.has_value());
    std::string expected = c.expected;
    if (auto at = expected.find("{url}"); at != std::string::npos) {
      expected.replace(at, 5, settings.feed_url);
    }
    if (expected.ends_with("...")) {
      EXPECT_TRUE(checked.error().starts_with(expected.substr(0, expected.size() - 3)))
          << checked.error();
    } else {
      EXPECT_EQ(checked.error(), expected);
    }
  }
}

TEST(CheckRelease, AcceptsABodyOfExactlyTheLimitWithOrWithoutLength) {
  const std::string largest = feed_text("0.3.70", "linux-x86_64", max_feed_bytes);
  for (const bool announce_length : {true, false}) {
    SCOPED_TRACE(announce_length ? "announced" : "streamed");
    LocalHttpServer server([&](const std::string&) {
      return response("200 OK", largest, announce_length);
    });
    auto checked = check_release(local_settings(server), "0.3.69");
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_TRUE(checked->newer);
  }
}

TEST(CheckRelease, FollowsAtMostFiveRedirects) {
  // /hop/N redirects to /hop/N-1; /hop/0 is the feed.
  LocalHttpServer server([](const std::string& head) {
    const auto path_start = head.find(' ') + 1;
    const auto path = head.substr(path_start, head.find(' ', path_start) - path_start);
    if (path == "/hop/0") {
      return response("200 OK", feed_text("0.3.70", "linux-x86_64"));
    }
    const int hops = std::stoi(path.substr(std::string_view("/hop/").size()));
    return response("302 Found", "", true, fmt::format("Location: /hop/{}\r\n", hops - 1));
  });
  auto five = check_release(local_settings(server, "/hop/5"), "0.3.69");
  ASSERT_TRUE(five.has_value()) << five.error();
  EXPECT_EQ(five->feed.version, "0.3.70");

  const auto settings = local_settings(server, "/hop/6");
  auto six = check_release(settings, "0.3.69");
  ASSERT_FALSE(six.has_value());
  EXPECT_TRUE(six.error().starts_with(settings.feed_url + ": ")) << six.error();
}

TEST(CheckRelease, RefusesPlainHttpUnlessAllowed) {
  LocalHttpServer server([](const std::string&) {
    return response("200 OK", feed_text("0.3.70", "linux-x86_64"));
  });
  auto settings = local_settings(server);
  settings.allow_plain_http = false;
  auto checked = check_release(settings, "0.3.69");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), fmt::format("`{}` is not an https URL", settings.feed_url));
  EXPECT_TRUE(server.requests().empty());
}

TEST(CheckRelease, ReportsAConnectionFailureWithItsCauses) {
  // A port that was just free: nothing listens there.
  std::string url;
  {
    LocalHttpServer closed([](const std::string&) { return std::string(); });
    url = closed.url("/feed.json");
  }
  const UpdateSettings settings{.feed_url = url, .user_agent = "t", .allow_plain_http = true};
  auto checked = check_release(settings, "0.3.69");
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(checked.error().starts_with(url + ": ")) << checked.error();
  EXPECT_GT(checked.error().size(), url.size() + 2);
}

TEST(CheckRelease, RefusesARunningVersionThatIsNoVersion) {
  LocalHttpServer server([](const std::string&) {
    return response("200 OK", feed_text("0.3.70", "linux-x86_64"));
  });
  auto checked = check_release(local_settings(server), "0.3");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "`0.3` is not a MAJOR.MINOR.PATCH version");
}

}  // namespace
}  // namespace vorel::server
