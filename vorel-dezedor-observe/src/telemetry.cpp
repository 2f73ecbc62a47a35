#include <vorel/observe/telemetry.hpp>

#include <condition_variable>

#include <vorel/platform/named_thread.hpp>

namespace vorel::observe {
namespace {

std::mutex& pipeline_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Weak: the last holder's release shuts the pipeline down.
std::weak_ptr<TelemetryPipeline>& installed_pipeline() {
  static std::weak_ptr<TelemetryPipeline> pipeline;
  return pipeline;
}

struct FlushDone {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

}  // namespace

void TelemetryPipeline::set_flush(std::function<void()> flush) {
  std::lock_guard lock(mutex_);
  flush_ = std::move(flush);
}

std::function<void()> TelemetryPipeline::flush_operation() const {
  std::lock_guard lock(mutex_);
  return flush_;
}

Result<TelemetryGuard> install_telemetry(const TelemetryConfig& config) {
  std::lock_guard lock(pipeline_mutex());
  if (auto running = installed_pipeline().lock()) {
    if (running->config() == config) return TelemetryGuard{std::move(running), {}};
    return std::unexpected(Error{ErrorCode::already_installed,
                                 "a telemetry pipeline with a different configuration is already installed"});
  }
  auto pipeline = std::make_shared<TelemetryPipeline>(config);
  installed_pipeline() = pipeline;
  return TelemetryGuard{std::move(pipeline), {}};
}

std::shared_ptr<TelemetryPipeline> installed_telemetry() {
  std::lock_guard lock(pipeline_mutex());
  return installed_pipeline().lock();
}

void telemetry_flush(TelemetryGuard& guard, std::chrono::milliseconds bound) {
  std::shared_ptr<TelemetryPipeline> pipeline = std::move(guard.pipeline);
  guard.pipeline.reset();
  if (!pipeline) return;
  std::function<void()> flush;
  {
    std::lock_guard lock(pipeline_mutex());
    flush = pipeline->flush_operation();
  }
  if (flush) {
    auto done = std::make_shared<FlushDone>();
    auto thread = platform::spawn_named_thread("vorel-otel-flush", [flush = std::move(flush), done] {
      flush();
      std::lock_guard lock(done->mutex);
      done->finished = true;
      done->done.notify_all();
    });
    if (thread) {
      // A flush still running after the bound is abandoned; the thread ends on its own.
      thread->detach();
      std::unique_lock lock(done->mutex);
      done->done.wait_for(lock, bound, [&] { return done->finished; });
    }
  }
  pipeline.reset();
  guard.notes.clear();
}

}  // namespace vorel::observe
