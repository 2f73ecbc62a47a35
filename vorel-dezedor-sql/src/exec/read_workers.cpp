// A bounded set of reader threads with last-idle-first reuse and an idle timeout.
#include <vorel/sql/read_workers.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <vorel/platform/named_thread.hpp>

namespace vorel::sql {

struct ReaderRegistry::State {
  struct Worker {
    std::condition_variable wake;
    std::optional<Job> job;
  };

  explicit State(ReaderSettings s) : settings(s) {}

  ReaderSettings settings;
  mutable std::mutex mutex;
  std::condition_variable all_ended;
  std::vector<Worker*> idle;  // a stack: the last to go idle is reused first
  std::deque<Job> queued;
  std::size_t live = 0;
  std::uint64_t started = 0;
  bool stopping = false;

  // The body of one worker: run the job, take queued work, then wait idle until the timeout.
  static void run(const std::shared_ptr<State>& self, Job first) {
    Worker me;
    Job job = std::move(first);
    std::unique_lock lock(self->mutex);
    while (true) {
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      if (!self->queued.empty()) {
        job = std::move(self->queued.front());
        self->queued.pop_front();
        continue;
      }
      self->idle.push_back(&me);
      // A dispatcher removes the worker from the idle stack and fills its slot under the same
      // lock, so a timeout with an empty slot means nobody is about to hand it a job.
      me.wake.wait_for(lock, self->settings.idle_time, [&] { return me.job.has_value() || self->stopping; });
      if (!me.job) {
        std::erase(self->idle, &me);
        break;
      }
      job = std::move(*me.job);
      me.job.reset();
    }
    --self->live;
    self->all_ended.notify_all();
  }
};

namespace {
std::mutex process_mutex;
std::optional<ReaderSettings> process_settings;
}  // namespace

ReaderRegistry::ReaderRegistry(ReaderSettings settings)
    : state_(std::make_shared<State>(settings)) {
  if (state_->settings.max_workers == 0) state_->settings.max_workers = 1;
}

ReaderRegistry::~ReaderRegistry() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  for (State::Worker* worker : state_->idle) worker->wake.notify_one();
  state_->all_ended.wait(lock, [&] { return state_->live == 0; });
}

ReaderRegistry& ReaderRegistry::process() {
  static ReaderRegistry* registry = [] {
    std::lock_guard lock(process_mutex);
    return new ReaderRegistry(process_settings.value_or(ReaderSettings{}));  // lives as long as the process
  }();
  return *registry;
}

void ReaderRegistry::configure(ReaderSettings settings) {
  std::lock_guard lock(process_mutex);
  process_settings = settings;
}

std::expected<void, ir::ExecError> ReaderRegistry::dispatch(Job job, bool beyond_bound) {
  std::unique_lock lock(state_->mutex);
  if (!state_->idle.empty()) {
    State::Worker* worker = state_->idle.back();
    state_->idle.pop_back();
    worker->job = std::move(job);
    worker->wake.notify_one();
    return {};
  }
  if (state_->live >= state_->settings.max_workers && !beyond_bound) {
    state_->queued.push_back(std::move(job));
    return {};
  }
  ++state_->live;
  ++state_->started;
  lock.unlock();
  auto body = [state = state_, first = std::move(job)]() mutable { State::run(state, std::move(first)); };
  auto thread = platform::spawn_named_thread("sql-read", std::move(body), state_->settings.stack_bytes);
  if (!thread) {
    lock.lock();
    --state_->live;
    state_->all_ended.notify_all();
    return std::unexpected(ir::ExecError::Other{ir::SharedText("cannot start a reader: " + thread.error())});
  }
  thread->detach();
  return {};
}

ReaderRegistry::Counts ReaderRegistry::counts() const {
  std::lock_guard lock(state_->mutex);
  return {state_->live, state_->idle.size(), state_->queued.size(), state_->started};
}

}  // namespace vorel::sql
