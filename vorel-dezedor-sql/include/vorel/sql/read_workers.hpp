#pragma once
// The "sql-read" threads that run reads outside a transaction. Idle workers are reused, the
// one that went idle last first; a worker idle for the idle time ends. The number of workers
// is bounded: a read dispatched while every worker is busy waits for the first free one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include <vorel/ir/exec_error.hpp>

namespace vorel::sql {

struct ReaderSettings {
  std::size_t max_workers = 64;  // threads at most; a sensible bound below any pool of connections
  std::chrono::milliseconds idle_time = std::chrono::seconds(30);
  std::size_t stack_bytes = 4 * 1024 * 1024;
};

class ReaderRegistry {
 public:
  using Job = std::move_only_function<void()>;

  explicit ReaderRegistry(ReaderSettings settings = {});
  ~ReaderRegistry();  // waits for the workers it started to end
  ReaderRegistry(const ReaderRegistry&) = delete;
  ReaderRegistry& operator=(const ReaderRegistry&) = delete;

  /// The registry of the process; its bound is set once with `configure` before first use.
  [[nodiscard]] static ReaderRegistry& process();
  /// Sets the bound of the process registry; effective only before its first use.
  static void configure(ReaderSettings settings);

  /// Hands the job to an idle worker, starts a worker, or queues the job when the bound is
  /// reached. Fails only when a thread cannot be started: "cannot start a reader: {}".
  /// With `beyond_bound` a worker is started even past the bound rather than the job queued: for
  /// a job whose dispatcher holds the rows of another job still running, which may be waiting
  /// for those rows to be taken while its dispatcher waits for this job.
  [[nodiscard]] std::expected<void, ir::ExecError> dispatch(Job job, bool beyond_bound = false);

  struct Counts {
    std::size_t live = 0;
    std::size_t idle = 0;
    std::size_t queued = 0;
    std::uint64_t started = 0;
  };
  [[nodiscard]] Counts counts() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorel::sql
