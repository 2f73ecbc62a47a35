#include "update_check/update_notice.hpp"

#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vorel/platform/log_capture.hpp>

namespace vorel::server {
namespace {

using platform::LogLevel;
using namespace std::chrono_literals;

using Outcome = std::expected<ReleaseCheck, std::string>;

Outcome offered(std::string version, bool newer) {
  return ReleaseCheck{.feed = Feed{.version = std::move(version), .platform = "linux-x86_64"},
                      .newer = newer};
}

std::string announcement(std::string_view version) {
  return fmt::format(
      "A newer preview build is available: {} (this is 0.3.69). Run 'vorel-dezedor-server "
      "update' to update.",
      version);
}

struct Logged {
  LogLevel level;
  std::string message;
  friend bool operator==(const Logged&, const Logged&) = default;
};

// Plays one scripted outcome per turn and stops the notice once the script is used up.
struct ScriptedNotice {
  std::vector<Outcome> outcomes;
  std::size_t turns = 0;
  std::vector<Logged> logged;
  std::vector<std::chrono::seconds> sleeps;
  std::stop_source stop;

  UpdateNoticeHooks hooks() {
    return UpdateNoticeHooks{
        .make_settings =
            [] {
              return std::expected<UpdateSettings, std::string>(
                  UpdateSettings{.feed_url = "https://downloads.vorel.dev/feed.json",
                                 .user_agent = "vorel-dezedor-server/0.3.69"});
            },
        .check =
            [this](const UpdateSettings& settings, std::string_view running) {
              EXPECT_EQ(settings.feed_url, "https://downloads.vorel.dev/feed.json");
              EXPECT_EQ(running, "0.3.69");
              return outcomes.at(turns++);
            },
        .sleep =
            [this](std::chrono::seconds interval, std::stop_token) {
              sleeps.push_back(interval);
              if (turns == outcomes.size()) {
                stop.request_stop();
              }
            },
        .log =
            [this](LogLevel level, std::string_view message) {
              logged.push_back({level, std::string(message)});
            },
    };
  }

  void run() { run_update_notice("0.3.69", hooks(), stop.get_token()); }
};

TEST(UpdateNotice, AnnouncesEachNewlySeenVersionOnce) {
  const std::string not_found = "https://downloads.vorel.dev/feed.json: HTTP 404 Not Found";
  ScriptedNotice notice{.outcomes = {
                            offered("0.3.70", true),
                            offered("0.3.70", true),   // the next day: already announced
                            offered("0.3.69", false),  // equal: nothing; 0.3.70 stays remembered
                            offered("0.3.70", true),
                            std::unexpected(not_found),
                            offered("0.3.70", true),   // a failure in between forgets nothing
                            offered("0.3.71", true),
                            offered("0.3.70", true),   // fell back: differs from 0.3.71
                        }};
  notice.run();

  const std::vector<Logged> expected = {
      {LogLevel::info, announcement("0.3.70")},
      {LogLevel::debug, "update check: " + not_found},
      {LogLevel::info, announcement("0.3.71")},
      {LogLevel::info, announcement("0.3.70")},
  };
  EXPECT_EQ(notice.logged, expected);
  EXPECT_EQ(notice.turns, notice.outcomes.size());
  EXPECT_EQ(notice.sleeps, std::vector<std::chrono::seconds>(notice.outcomes.size(), 86400s));
}

TEST(UpdateNotice, NeverAnnouncesAFeedThatIsNotNewer) {
  ScriptedNotice notice{.outcomes = {offered("0.3.68", false), offered("0.3.69", false)}};
  notice.run();
  EXPECT_TRUE(notice.logged.empty());
  EXPECT_EQ(notice.turns, 2u);
}

TEST(UpdateNotice, EndsAfterASettingsFailureWithoutChecking) {
  ScriptedNotice notice{.outcomes = {offered("0.3.70", true)}};
  auto hooks = notice.hooks();
  hooks.make_settings = [] {
    return std::expected<UpdateSettings, std::string>(std::unexpected("no base URL"));
  };
  run_update_notice("0.3.69", hooks, notice.stop.get_token());
  EXPECT_EQ(notice.logged, (std::vector<Logged>{{LogLevel::debug, "update check: no base URL"}}));
  EXPECT_EQ(notice.turns, 0u);
  EXPECT_TRUE(notice.sleeps.empty());
}

TEST(UpdateNotice, ACheckThatEndsAfterTheStopLogsNothing) {
  ScriptedNotice notice{.outcomes = {offered("0.3.70", true)}};
  auto hooks = notice.hooks();
  auto check = hooks.check;
  hooks.check = [&](const UpdateSettings& settings, std::string_view running) {
    notice.stop.request_stop();  // the runtime shuts down while the feed is in flight
    return check(settings, running);
  };
  run_update_notice("0.3.69", hooks, notice.stop.get_token());
  EXPECT_TRUE(notice.logged.empty());
  EXPECT_TRUE(notice.sleeps.empty());
}

TEST(UpdateNotice, DefaultSleepWaitsTheIntervalUnlessStopped) {
  const auto sleep = default_update_notice_hooks().sleep;

  const auto started = std::chrono::steady_clock::now();
  sleep(1s, std::stop_token{});
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);

  std::stop_source stop;
  auto slept = std::async(std::launch::async, [&] { sleep(86400s, stop.get_token()); });
  std::this_thread::sleep_for(20ms);
  stop.request_stop();
  EXPECT_EQ(slept.wait_for(10s), std::future_status::ready);
}

TEST(UpdateNotice, DefaultLogWritesUnderThePreviewTarget) {
  platform::LogCapture capture;
  default_update_notice_hooks().log(LogLevel::info, "update notice log test");
  const auto events = capture.events_with_message("update notice log test");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "vorel_dezedor_server::preview");
  EXPECT_EQ(events[0].level, LogLevel::info);
}

TEST(StartUpdateNotice, ChecksOnItsOwnThreadAndStopsWithTheRuntime) {
  auto runtime = std::make_unique<boost::asio::io_context>();
  auto alive = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = alive;
  std::promise<void> release_check;
  std::promise<std::string> checked_on;
  auto released = release_check.get_future().share();

  auto hooks = default_update_notice_hooks();
  hooks.make_settings = [] {
    return std::expected<UpdateSettings, std::string>(UpdateSettings{.feed_url = "https://x/"});
  };
  hooks.check = [alive = std::move(alive), &checked_on, released](const UpdateSettings&,
                                                                   std::string_view) -> Outcome {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    checked_on.set_value(name);
    released.wait();
    return offered("0.3.69", false);
  };
  hooks.log = [](LogLevel, std::string_view message) { ADD_FAILURE() << message; };

  // Returns while the first check is still blocked: start-up never waits for the feed.
  start_update_notice(runtime->get_executor(), std::move(hooks), "0.3.69");
  auto thread_name = checked_on.get_future();
  ASSERT_EQ(thread_name.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(thread_name.get(), "vorel-update");
  release_check.set_value();

  runtime.reset();  // shutting the runtime down wakes the 24-hour sleep; the thread ends
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(watch.expired()) << "the notice thread outlived its runtime";
}

TEST(UpdateCheckDisabled, OnlyTheFlagOrExactlyZeroTurnsItOff) {
  struct Case {
    bool flag;
    const char* env_value;
    bool disabled;
  };
  constexpr Case cases[] = {
      {true, nullptr, true}, {true, "1", true},    {false, "0", true},
      {false, nullptr, false}, {false, "00", false}, {false, "false", false},
      {false, "1", false},   {false, " 0", false}, {false, "0 ", false},
      {false, "", false},
  };
  for (const auto& [flag, env_value, disabled] : cases) {
    SCOPED_TRACE(testing::Message() << flag << " " << (env_value ? env_value : "(unset)"));
    EXPECT_EQ(update_check_disabled(flag, env_value), disabled);
  }
}

}  // namespace
}  // namespace vorel::server
