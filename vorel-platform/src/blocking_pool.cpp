#include <vorel/platform/blocking_pool.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <vorel/platform/named_thread.hpp>

namespace vorel::platform {

// Threads hold the shared state too, so a thread that is just leaving never touches a destroyed pool.
struct BlockingPool::Shared {
  Options options;
  mutable std::mutex mutex;
  std::condition_variable wake;    // an idle thread was handed a task, or the pool shuts down
  std::condition_variable exited;  // the thread count went down
  std::deque<Task> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;     // threads waiting and not yet handed a wake-up
  std::size_t wakeups = 0;  // wake-ups handed out and not yet taken
  bool shutting_down = false;

  explicit Shared(Options given) : options(std::move(given)) {}

  /// A thread's life: runs queued tasks, waits idle for more, ends after keep_alive without any.
  void work();
};

namespace {

void run_task(BlockingPool::Task& task) noexcept {
  task();
}

}  // namespace

void BlockingPool::Shared::work() {
  std::unique_lock lock(mutex);
  for (;;) {
    while (!queue.empty()) {
      Task task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      run_task(task);
      task = nullptr;  // the task's values go before the lock is taken again
      lock.lock();
    }
    if (shutting_down) break;
    ++idle;
    const bool woken = wake.wait_for(lock, options.keep_alive, [&] { return wakeups > 0 || shutting_down; });
    if (wakeups > 0) {
      --wakeups;  // the spawner already took this thread off the idle count
      continue;
    }
    --idle;
    if (!woken || shutting_down) break;
  }
  --threads;
  exited.notify_all();
}

BlockingPool::BlockingPool(Options options) : shared_(std::make_shared<Shared>(std::move(options))) {}

BlockingPool::~BlockingPool() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->shutting_down = true;
    dropped.swap(shared_->queue);
  }
  shared_->wake.notify_all();
  dropped.clear();
  std::unique_lock lock(shared_->mutex);
  shared_->exited.wait(lock, [&] { return shared_->threads == 0; });
}

std::expected<void, std::string> BlockingPool::spawn(Task task) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->shutting_down) {
    lock.unlock();
    return std::unexpected(std::string("the blocking pool is shutting down"));
  }
  shared_->queue.push_back(std::move(task));
  if (shared_->idle > 0) {
    --shared_->idle;
    ++shared_->wakeups;
    shared_->wake.notify_one();
    return {};
  }
  if (shared_->threads >= shared_->options.max_threads) return {};  // a busy thread takes it later

  auto thread = spawn_named_thread(
      shared_->options.thread_name, [shared = shared_] { shared->work(); }, shared_->options.stack_size);
  if (thread) {
    ++shared_->threads;
    thread->detach();
    return {};
  }
  if (shared_->threads > 0) return {};
  Task unrun = std::move(shared_->queue.back());
  shared_->queue.pop_back();
  lock.unlock();
  return std::unexpected(std::move(thread.error()));
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

RequestRuntime::RequestRuntime()
    : pool_(BlockingPool::Options{.thread_name = request_thread_name, .stack_size = request_thread_stack_size}) {
  // Start one thread now so that a runtime that cannot run anything fails here, at its start.
  if (auto started = pool_.spawn([] {}); !started) {
    fmt::print(stderr, "the request thread pool starts: {}\n", started.error());
    std::abort();
  }
}

RequestRuntime& RequestRuntime::instance() {
  // Never destroyed: its threads may still run while the process exits.
  static RequestRuntime* runtime = new RequestRuntime();
  return *runtime;
}

}  // namespace vorel::platform
