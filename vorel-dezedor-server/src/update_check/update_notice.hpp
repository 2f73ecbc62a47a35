#pragma once
// The start-up update notice: logs once per newly published preview build that is newer than
// the running one, checking at start and then daily.
#include <chrono>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <vorel/platform/log.hpp>

#include "update_check/release_check.hpp"

namespace vorel::server {

inline constexpr std::string_view update_notice_log_target = "vorel_dezedor_server::preview";
inline constexpr std::chrono::seconds update_check_interval{86400};

/// Returns true when the notice must not run: the configuration's `disable_update_check` is
/// set, or the VOREL_DEZEDOR_UPDATE_CHECK value (null when unset) is exactly "0".
[[nodiscard]] bool update_check_disabled(bool disable_update_check,
                                         const char* env_value) noexcept;

/// What the notice calls out to; tests put fakes in place of the feed, the clock and the log.
struct UpdateNoticeHooks {
  std::function<std::expected<UpdateSettings, std::string>()> make_settings;
  std::function<std::expected<ReleaseCheck, std::string>(const UpdateSettings&,
                                                         std::string_view running_version)>
      check;
  /// Waits `interval` on the monotonic clock, returning early once `stop` is requested.
  std::function<void(std::chrono::seconds interval, std::stop_token stop)> sleep;
  std::function<void(platform::LogLevel level, std::string_view message)> log;
};

/// Returns hooks that fetch the real feed, sleep on the steady clock and write to the log.
[[nodiscard]] UpdateNoticeHooks default_update_notice_hooks();

/// Checks at once and then every `update_check_interval` until `stop` is requested; a check
/// that finishes after the stop logs nothing. Returns at once when the settings fail.
void run_update_notice(std::string_view running_version, const UpdateNoticeHooks& hooks,
                       std::stop_token stop);

/// Starts the notice for this build on the detached thread "vorel-update" and returns at
/// once; when the context of `executor` shuts down the notice stops, and nothing waits for it.
void start_update_notice(const boost::asio::any_io_executor& executor);

/// As above, with `hooks` and `running_version` in place of this build's.
void start_update_notice(const boost::asio::any_io_executor& executor, UpdateNoticeHooks hooks,
                         std::string running_version);

}  // namespace vorel::server
