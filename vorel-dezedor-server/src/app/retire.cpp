#include <chrono>
#include <thread>

#include <vorel/platform/log.hpp>
#include <vorel/platform/named_thread.hpp>

#include "app/background.hpp"

namespace vorel::server {
namespace {

// True when nothing but the retiring thread holds the application or any of its built services.
bool only_holder(const std::shared_ptr<App>& app) {
  if (app.use_count() != 1) return false;
  for (const ServiceEntry& service : app->services) {
    if (service.built.use_count() != 1 || service.built->holders() > 1) return false;
  }
  return true;
}

}  // namespace

void start_watch_service(const std::shared_ptr<App>&) {}
void start_reactions(const std::shared_ptr<App>&) {}
void start_upload_service(const std::shared_ptr<App>&) {}

void stop_jobs_runner(const JobsRunnerHandle& handle) {
  handle.cancel->cancel();
  handle.jobs->send(std::make_shared<const std::vector<std::string>>());
}

void retire_application(std::shared_ptr<App> app) {
  app->background.stop_channel->stop();
  auto retiring = std::make_shared<std::shared_ptr<App>>(std::move(app));
  auto thread = platform::spawn_named_thread("vorel-dezedor-retire", [retiring] {
    std::shared_ptr<App> held = std::move(*retiring);
    while (!only_holder(held)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    held.reset();
  });
  if (!thread) {
    platform::log_event("vorel_dezedor_server", platform::LogLevel::warn,
                        "retiring the replaced service: " + thread.error(), {});
    return;  // the remaining holders release it
  }
  thread->detach();
}

}  // namespace vorel::server
