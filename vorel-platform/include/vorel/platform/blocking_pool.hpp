#pragma once
// Threads for synchronous work started from asynchronous code, so that a blocking call never
// holds up an asynchronous worker.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorel::platform {

/// A pool that starts a thread whenever a task arrives and no thread is idle (up to a cap) and
/// lets a thread end after it has been idle for a while. The queue has no bound.
class BlockingPool {
 public:
  /// A task must not throw: an exception escaping it ends the process.
  using Task = std::move_only_function<void()>;

  struct Options {
    std::string thread_name = "blocking";
    std::optional<std::size_t> stack_size;
    std::size_t max_threads = 512;
    std::chrono::milliseconds keep_alive = std::chrono::seconds(10);
  };

  explicit BlockingPool(Options options);
  /// Drops the queued tasks unrun, then waits for the running ones and for every thread to end.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  /// Queues `task`. Fails, dropping the task, only when no thread runs and none can be started.
  [[nodiscard]] std::expected<void, std::string> spawn(Task task);

  /// Returns the number of threads alive now, busy or idle.
  [[nodiscard]] std::size_t thread_count() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

inline constexpr const char* request_thread_name = "fesk-request";
inline constexpr std::size_t request_thread_stack_size = std::size_t{4} << 20;

/// The runtime that runs the synchronous work of requests, started on first use and kept for the
/// life of the process.
class RequestRuntime {
 public:
  /// Returns the runtime, starting it on the first call; a failure to start ends the process.
  [[nodiscard]] static RequestRuntime& instance();

  [[nodiscard]] BlockingPool& blocking_pool() noexcept { return pool_; }

 private:
  RequestRuntime();
  BlockingPool pool_;
};

}  // namespace vorel::platform
