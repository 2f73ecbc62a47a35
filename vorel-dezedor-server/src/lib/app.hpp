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

#include <vorel/config/config.hpp>
#include <vorel/config/effective_limits.hpp>
#include <vorel/config/files_connections.hpp>
#include <vorel/config/job_checks.hpp>
#include <vorel/config/reactions.hpp>
#include <vorel/config/stream_stores.hpp>

#include "http/pipeline_settings.hpp"
#include "lib/health_state.hpp"
#include "lib/database_state.hpp"
#include "lib/json_files.hpp"
#include "lib/script_libraries.hpp"
#include "lib/seeded_sets.hpp"
#include "lib/socket.hpp"
#include "service_build/published_slot.hpp"
#include "shared/table_description.hpp"

namespace vorel::backend {
class BackendRegistry;
}  // namespace vorel::backend

namespace vorel::observe {
struct ServerMetrics;
}  // namespace vorel::observe

namespace vorel::server::service_build {
struct PreparedService;
struct RunningService;
}  // namespace vorel::server::service_build

namespace vorel::server {

class AsyncBudget;
class Authenticator;
class RequestMeter;
class ServiceEngine;

/// Readiness as the readiness endpoints report it.
struct OpsState {
  std::atomic<bool> ready{false};
};

/// Returns the process's one readiness flag. Every application built in the process shares it,
/// so after a reload the health listener and the service port report the same readiness.
[[nodiscard]] std::shared_ptr<OpsState> process_readiness();

/// Request counters kept by the request pipeline and read by the shutdown drain: the one count of
/// requests in flight and completed. A rebuilt application takes them over from the one it
/// replaces, so they run for the life of the process.
struct RequestMetrics {
  std::atomic<std::int64_t> in_flight{0};
  std::atomic<std::uint64_t> completed{0};
};

/// What the service build reports of a built service, logged once at start.
struct ServiceSummary {
  std::vector<std::string> entity_sets;  // published sets, in catalog order
  std::vector<std::string> locales;      // in key order
  std::uint64_t definition_files = 0;
  std::uint64_t server_rules = 0;
  std::uint64_t rules_not_enforced = 0;
  std::uint64_t metadata_diagnostics = 0;
};

/// What a service serves once its model and engine are built; absent until then.
struct BuiltService {
  std::string name;
  std::shared_ptr<const ServiceEngine> engine;
  // Absent while the engine is the stand-in that answers every target with 501: such a service
  // has read no definitions and is not reported as loaded.
  std::optional<ServiceSummary> summary;
  // What the service build made: the model, documents, sources and engine cell that the engine
  // and the document routes share for as long as the service runs. Absent for the stand-in.
  std::shared_ptr<const service_build::RunningService> running;
};

struct ServiceEntry {
  std::string name;
  std::string root;
  std::string public_url;
  std::chrono::nanoseconds request_deadline{};
  std::shared_ptr<service_build::BuiltServiceSlot> built;  // shared so retirement can see who still holds it
  config::ServiceLimits limits;  // the service's limits over the top-level ones, overrides applied
  std::vector<std::size_t> databases;  // positions in App::databases
  std::vector<ServiceDatabaseSets> database_sets;  // the service's sets on each of its databases
  std::shared_ptr<const shared::ServiceStorage> storage;  // what the service build resolved; none until it runs
  std::shared_ptr<const service_build::PreparedService> prepared;  // the input of every build; none when refused early

  /// Returns the service's loaded state, or none while it is not loaded.
  [[nodiscard]] std::shared_ptr<const BuiltService> loaded() const { return built ? built->current() : nullptr; }
};

/// The application's record of one configured database: its settings and provider, the tables
/// its services publish and their seed rows, and the live state its supervision keeps.
struct DatabaseEntry {
  std::string name;
  std::string kind;
  bool reached = false;
  bool required = false;    // the section's `required`, or the effective `startup.require_databases`
  bool strict_tls = false;  // the section's `tls_strict`, or the effective `startup.require_tls`
  std::string settings_text;  // the settings apart from `changes`, secrets by name only; compared on reload
  std::shared_ptr<const backend::BackendProvider> provider;
  config::DatabaseSection section;              // as configured, a relative `ca_file` joined to the configuration directory
  std::filesystem::path config_dir;     // against which the section's relative paths resolve
  std::optional<std::string> effective_schema;  // none for a provider without schemas
  bool has_schemas = false;
  std::vector<backend::TableLayout> table_layouts;
  std::shared_ptr<const backend::TableSeed> seed_rows;  // none when no service seeds the database
  std::map<backend::TableKey, std::vector<std::string>> sets_by_table;  // the entity sets that publish each table
  bool reseed = false;        // some service on the database declares the reseed action
  std::uint64_t sequence = 0;  // from a process-wide counter; kept when a running database is taken over
  std::shared_ptr<DatabaseState> state = std::make_shared<DatabaseState>();
};

/// A flag that, once set, tells the application's background work to stop.
class StopChannel {
 public:
  void stop() noexcept { stopped_.store(true, std::memory_order_release); }
  [[nodiscard]] bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> stopped_{false};
};

struct App {
  std::vector<ServiceEntry> services;
  std::vector<DatabaseEntry> databases;
  std::string authenticator_mode = "anonymous";
  std::uint64_t max_connections = 4096;
  std::chrono::seconds ready_delay{0};
  std::shared_ptr<OpsState> ops = process_readiness();
  std::shared_ptr<RequestMetrics> request_metrics = std::make_shared<RequestMetrics>();
  std::shared_ptr<StopChannel> stop_channel = std::make_shared<StopChannel>();
  RouteFlags route_flags;
  std::shared_ptr<HealthState> health = std::make_shared<HealthState>();
  std::shared_ptr<WatchAdmission> watch_admission = std::make_shared<WatchAdmission>();
  std::mutex health_listener_mutex;
  std::optional<OwnedSocket> health_listener;
  std::shared_ptr<const std::vector<std::string>> jobs = std::make_shared<const std::vector<std::string>>();
  PipelineSettings pipeline;
  std::shared_ptr<const Authenticator> authenticator;
  std::shared_ptr<AsyncBudget> in_flight_gate;       // limits.max_in_flight permits
  std::shared_ptr<AsyncBudget> waiting_body_budget;  // bytes of bodies read ahead of admission
  std::shared_ptr<RequestMeter> request_meter;       // none until telemetry is installed
  std::shared_ptr<const MessageCatalogs> message_catalogs;
  std::shared_ptr<observe::ServerMetrics> server_metrics;
  std::shared_ptr<const config::StreamStores> stream_stores;
  std::shared_ptr<const ScriptLibraries> script_libraries;
  std::shared_ptr<const config::FilesConnections> files_connections;  // none when `files` declares nothing
  std::shared_ptr<const config::PreparedReactions> reactions;
  std::shared_ptr<const config::CheckedJobs> checked_jobs;  // none when `jobs` declares nothing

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
