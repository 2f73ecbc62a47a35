#pragma once
// The state that serve main shares with the shutdown and reload tasks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <vorel/platform/async/notify.hpp>
#include <vorel/platform/async/watch_channel.hpp>
#include <vorel/platform/cancel_scope.hpp>

#include "app/app_holder.hpp"

namespace vorel::server {

namespace asio = boost::asio;

using ShutdownFlag = std::atomic<bool>;
using JobList = std::shared_ptr<const std::vector<std::string>>;

struct DrainStart {
  std::chrono::steady_clock::time_point started;
  std::uint64_t in_flight_at_start = 0;
  std::uint64_t completed_at_start = 0;
};

struct DrainSummary {
  std::uint64_t in_flight_at_start = 0;
  std::uint64_t completed = 0;
  std::uint64_t cut = 0;
};

/// Counts how many of the requests in flight at the drain start completed. Requests that began
/// later complete too, so the count is capped at what was in flight.
[[nodiscard]] DrainSummary summarize_drain(const DrainStart& start, std::uint64_t completed_now);

struct DrainRecord {
  std::mutex mutex;
  std::optional<DrainStart> start;
};

/// The scheduled-job worker: its job list, its cancel scope and its end.
struct JobsRunnerHandle {
  std::shared_ptr<platform::WatchChannel<JobList>> jobs;
  std::shared_ptr<platform::CancelScope> cancel;
  std::shared_ptr<platform::Notify> finished;  // woken once when the worker task has ended
};

/// Cancels the job scripts and hands the worker an empty job list.
void stop_jobs_runner(const JobsRunnerHandle& handle);

/// Wakes when a reload is asked for; one stored wake-up.
using ReloadTrigger = platform::Notify;

/// Builds a replacement application from the running one.
using RebuildOperation = std::function<std::expected<std::shared_ptr<App>, std::string>(const std::shared_ptr<App>&)>;

struct ReloadInput {
  std::shared_ptr<ReloadTrigger> trigger;
  std::shared_ptr<const RebuildOperation> rebuild;
};

/// Completes at the first stop request; started only by the shutdown task.
using StopSignal = std::function<asio::awaitable<void>()>;

}  // namespace vorel::server
