#include "update_check/update_notice.hpp"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <fmt/format.h>

namespace vorel::server {
namespace {

namespace asio = boost::asio;
using platform::LogLevel;

// The name that the announcement tells the operator to run, whatever argv[0] was.
constexpr std::string_view executable_name = "vorel-dezedor-server";

// Lives in the runtime's execution context: when the runtime shuts down it stops every notice
// started on it, the way dropping the runtime drops its tasks. It never waits for them.
class NoticeStopper : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit NoticeStopper(asio::execution_context& context) : service(context) {}

  void add(std::stop_source source) {
    const std::lock_guard lock(mutex_);
    if (shut_down_) {
      source.request_stop();
      return;
    }
    sources_.push_back(std::move(source));
  }

 private:
  void shutdown() override {
    const std::lock_guard lock(mutex_);
    shut_down_ = true;
    for (auto& source : sources_) {
      source.request_stop();
    }
    sources_.clear();
  }

  std::mutex mutex_;
  std::vector<std::stop_source> sources_;
  bool shut_down_ = false;
};

void sleep_unless_stopped(std::chrono::seconds interval, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, interval, [] { return false; });
}

void log_notice(LogLevel level, std::string_view message) {
  platform::log_event(update_notice_log_target, level, message);
}

}  // namespace

bool update_check_disabled(bool disable_update_check, const char* env_value) noexcept {
  return disable_update_check || (env_value != nullptr && std::strcmp(env_value, "0") == 0);
}

UpdateNoticeHooks default_update_notice_hooks() {
  return UpdateNoticeHooks{
      .make_settings = &update_settings,
      .check = &check_release,
      .sleep = &sleep_unless_stopped,
      .log = &log_notice,
  };
}

void run_update_notice(std::string_view running_version, const UpdateNoticeHooks& hooks,
                       std::stop_token stop) {
  const auto settings = hooks.make_settings();
  if (!settings) {
    hooks.log(LogLevel::debug, fmt::format("update check: {}", settings.error()));
    return;
  }
  std::string last_announced;
  while (!stop.stop_requested()) {
    const auto outcome = hooks.check(*settings, running_version);
    if (stop.stop_requested()) {
      return;  // stopped while the feed was in flight: drop the outcome without a word
    }
    if (!outcome) {
      hooks.log(LogLevel::debug, fmt::format("update check: {}", outcome.error()));
    } else if (outcome->newer && outcome->feed.version != last_announced) {
      hooks.log(LogLevel::info,
                fmt::format("A newer preview build is available: {} (this is {}). Run '{}' to "
                            "update.",
                            outcome->feed.version, running_version,
                            fmt::format("{} update", executable_name)));
      // Remembered even when the log filter drops the event: one announcement per version.
      last_announced = outcome->feed.version;
    }
    hooks.sleep(update_check_interval, stop);
  }
}

void start_update_notice(const asio::any_io_executor& executor) {
  start_update_notice(executor, default_update_notice_hooks(), VOREL_VERSION);
}

void start_update_notice(const asio::any_io_executor& executor, UpdateNoticeHooks hooks,
                         std::string running_version) {
  std::stop_source stop;
  asio::execution_context& context = asio::query(executor, asio::execution::context);
  asio::use_service<NoticeStopper>(context).add(stop);
  const auto log = hooks.log;  // `hooks` moves into the thread
  try {
    std::thread([hooks = std::move(hooks), running_version = std::move(running_version),
                 stop = stop.get_token()] {
      pthread_setname_np(pthread_self(), "vorel-update");
      run_update_notice(running_version, hooks, stop);
    }).detach();
  } catch (const std::system_error& error) {
    log(LogLevel::debug, fmt::format("update check: {}", error.what()));
  }
}

}  // namespace vorel::server
