#include <vorel/platform/blocking_pool.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <algorithm>
#include <mutex>
#include <semaphore>
#include <vector>
#include <utility>

#include <fmt/format.h>
#include <vorel/platform/named_thread.hpp>

namespace vorel::platform {

// One parked thread. A spawner hands it a task directly and wakes it on its own semaphore after
// releasing the pool's lock, so that the woken thread never starts by waiting for that lock and
// no other idle thread is woken for nothing.
struct Parked {
  std::binary_semaphore wake{0};
  BlockingPool::Task handed;  // set under the pool's lock, read by the thread after its wake-up
  bool has_task = false;      // under the pool's lock
  bool leave = false;         // under the pool's lock: the pool shuts down
};

// Threads hold the shared state too, so a thread that is just leaving never touches a destroyed pool.
struct BlockingPool::Shared {
  Options options;
  mutable std::mutex mutex;
  std::condition_variable exited;  // the thread count went down
  std::deque<Task> queue;          // tasks that found no parked thread; busy threads take them
  std::vector<Parked*> parked;     // the most recently parked last: it is likeliest to be warm
  std::size_t threads = 0;
  bool shutting_down = false;

  explicit Shared(Options given) : options(std::move(given)) {}

  /// A thread's life: runs queued and handed tasks, parks idle for more, ends after keep_alive
  /// without any.
  void work();
};

namespace {

void run_task(BlockingPool::Task& task) noexcept {
  task();
}

}  // namespace

void BlockingPool::Shared::work() {
  Parked self;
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
    self.has_task = false;
    parked.push_back(&self);
    lock.unlock();
    const bool woken = self.wake.try_acquire_for(options.keep_alive);
    lock.lock();
    if (!woken) {
      // A spawner may have taken this thread off the list just before the time ran out: its task
      // and wake-up are this thread's all the same.
      if (const auto found = std::ranges::find(parked, &self); found != parked.end()) {
        parked.erase(found);
        break;
      }
      lock.unlock();
      self.wake.acquire();
      lock.lock();
    }
    if (self.leave) break;
    if (self.has_task) {
      Task task = std::move(self.handed);
      self.has_task = false;
      lock.unlock();
      run_task(task);
      task = nullptr;
      lock.lock();
    }
  }
  --threads;
  exited.notify_all();
}

BlockingPool::BlockingPool(Options options) : shared_(std::make_shared<Shared>(std::move(options))) {}

BlockingPool::~BlockingPool() {
  std::deque<Task> dropped;
  std::vector<Parked*> parked;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->shutting_down = true;
    dropped.swap(shared_->queue);
    parked.swap(shared_->parked);
    for (Parked* thread : parked) thread->leave = true;
  }
  for (Parked* thread : parked) thread->wake.release();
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
  if (!shared_->parked.empty()) {
    Parked* thread = shared_->parked.back();
    shared_->parked.pop_back();
    thread->handed = std::move(task);
    thread->has_task = true;
    lock.unlock();
    thread->wake.release();
    return {};
  }
  shared_->queue.push_back(std::move(task));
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
