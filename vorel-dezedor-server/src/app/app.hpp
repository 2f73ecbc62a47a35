#pragma once
// The application built from one configuration: what every request reads, and what a reload
// replaces as a whole.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <vorel/config/files_connections.hpp>
#include <vorel/platform/async/watch_channel.hpp>
#include <vorel/config/stream_stores.hpp>

#include "config_files/json_files.hpp"
#include "http/serving.hpp"
#include "net/socket.hpp"

namespace vorel::backend {
class BackendRegistry;
}  // namespace vorel::backend

namespace vorel::config {
struct CheckedJobs;
struct Config;
struct PreparedReactions;
}  // namespace vorel::config

namespace vorel::server {

struct ScriptLibraries;

/// The application's stop signal: false until the application is stopped, then true for good.
/// Background tasks subscribe to it and end when it turns true.
class StopChannel {
 public:
  /// Sets the signal and wakes every subscriber, also when it was set already.
  void stop() { signal_->send(true); }
  [[nodiscard]] bool stopped() const { return signal_->borrow(); }
  [[nodiscard]] const std::shared_ptr<platform::WatchChannel<bool>>& signal() const noexcept { return signal_; }

 private:
  std::shared_ptr<platform::WatchChannel<bool>> signal_ = std::make_shared<platform::WatchChannel<bool>>(false);
};

/// What the configuration makes available to services, reactions and jobs.
struct ConfiguredResources {
  std::shared_ptr<const config::Config> config;  // what the application was built from; services are rebuilt from it
  std::shared_ptr<const MessageCatalogs> message_catalogs;
  std::shared_ptr<const config::StreamStores> stream_stores;
  std::shared_ptr<const ScriptLibraries> script_libraries;
  std::shared_ptr<const config::FilesConnections> files_connections;  // none when `files` declares nothing
  std::shared_ptr<const config::PreparedReactions> reactions;
  std::shared_ptr<const config::CheckedJobs> checked_jobs;  // none when `jobs` declares nothing
};

/// What the application runs beside the request path, and what stops it.
struct BackgroundWork {
  std::chrono::seconds ready_delay{0};
  std::chrono::seconds ping_interval{5};  // how often supervision examines a database that is up
  std::shared_ptr<StopChannel> stop_channel = std::make_shared<StopChannel>();
  std::shared_ptr<WatchAdmission> watch_admission = std::make_shared<WatchAdmission>();
  std::mutex health_listener_mutex;
  std::optional<OwnedSocket> health_listener;
  std::shared_ptr<const std::vector<std::string>> jobs = std::make_shared<const std::vector<std::string>>();
};

/// The application: what the request path reads (services, databases, HTTP settings, telemetry)
/// and the rest of what a reload replaces as a whole.
struct App : Serving {
  ConfiguredResources configuration;
  BackgroundWork background;

  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();
};

/// Builds the application for a configuration and the address the server listens on, with the
/// backends of `registry`; on a reload `running` is the application it replaces.
[[nodiscard]] std::expected<std::unique_ptr<App>, std::string> launch_server(const config::Config& config,
                                                                             const SocketAddress& listen_address,
                                                                             const backend::BackendRegistry& registry,
                                                                             const App* running = nullptr);

/// Returns the local address of the separate health listener, if the application holds one.
[[nodiscard]] std::optional<SocketAddress> health_listener_address(App& app);

/// Renders the `databases` field of start-up and reload events: (name, kind, reached) triples.
[[nodiscard]] std::string databases_debug_text(const App& app);

}  // namespace vorel::server
