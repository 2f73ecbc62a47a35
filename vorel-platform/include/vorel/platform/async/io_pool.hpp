#pragma once
// The asynchronous runtime: one event loop per worker thread. Spreading connections over loops
// that each run on one thread avoids waking a sleeping thread for every completion, which a
// single loop shared by all threads does.
#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <vorel/platform/named_thread.hpp>

namespace vorel::platform {

class IoContextPool {
 public:
  /// Creates `size` loops (at least one); nothing runs until start().
  explicit IoContextPool(std::size_t size);
  IoContextPool(const IoContextPool&) = delete;
  IoContextPool& operator=(const IoContextPool&) = delete;
  ~IoContextPool();

  /// Returns the first loop, where the serving tasks run.
  [[nodiscard]] boost::asio::io_context& main() noexcept { return *contexts_.front(); }
  /// Returns the loops' executors in turn, for spreading connections.
  [[nodiscard]] boost::asio::any_io_executor next_executor() noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return contexts_.size(); }

  /// Starts one thread per loop; the error is the operating system's refusal.
  [[nodiscard]] std::expected<void, std::string> start(const std::string& thread_name);
  /// Stops every loop and waits for the threads; pending work is dropped with the loops.
  void stop_and_join();

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> guards_;
  std::vector<NamedThread> threads_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace vorel::platform
