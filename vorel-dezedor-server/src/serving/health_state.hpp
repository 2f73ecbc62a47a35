#pragma once
// The records the start makes for the health endpoints and for change-watch admission.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vorel/platform/json.hpp>

#include "serving/capture_health.hpp"

namespace vorel::observe {
class DatabaseProbe;
class ShapeTable;
}

namespace vorel::server {

struct OpsState;
class Authenticator;

/// What the health endpoints read: the start's instant, the process's readiness flag, the slots
/// filled once a start succeeds, and named check flags such as `definitions_loaded`.
struct HealthState {
  /// One database as the health endpoints report it: up while its supervision says so, else down
  /// when the start reached it, else unavailable.
  struct DatabaseSlot {
    std::string name;
    std::string kind;
    bool reached = false;
    std::shared_ptr<const observe::DatabaseProbe> probe;  // none: never up
  };
  struct ServiceSlot {
    std::string name;
    std::string root;  // as configured; may be empty
    std::vector<std::shared_ptr<const observe::DatabaseProbe>> databases;  // the databases it uses
  };

  std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  std::shared_ptr<OpsState> readiness;
  std::atomic<bool> healthy{true};

  std::mutex services_mutex;
  std::vector<ServiceSlot> services;  // in the application's order
  std::mutex databases_mutex;
  std::vector<DatabaseSlot> databases;
  std::mutex checks_mutex;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> checks;
  std::mutex jobs_mutex;
  std::map<std::string, platform::Json, std::less<>> jobs;  // job name to its health record
  std::mutex shapes_mutex;
  // Each service's plan-shape statistics, in the application's order; none while they are off.
  std::vector<std::pair<std::string, std::shared_ptr<observe::ShapeTable>>> shape_tables;
  std::mutex authenticator_mutex;
  std::shared_ptr<const Authenticator> authenticator;  // its named issuers show in /readyz
  std::mutex capture_mutex;
  std::map<std::string, CaptureHealth, std::less<>> capture;  // database name to its change capture
};

/// The plan-shape tables, copied under their lock.
using ShapeTables = std::vector<std::pair<std::string, std::shared_ptr<observe::ShapeTable>>>;
[[nodiscard]] ShapeTables snapshot_shape_tables(HealthState& state);
void set_shape_tables(HealthState& state, ShapeTables tables);

/// Returns the flag of a named check, creating it false when the state holds none.
[[nodiscard]] std::shared_ptr<std::atomic<bool>> health_check_flag(HealthState& state, std::string_view check);

void set_health_services(HealthState& state, std::vector<HealthState::ServiceSlot> services);
/// Replaces the job records as a whole.
void set_health_jobs(HealthState& state, std::map<std::string, platform::Json, std::less<>> jobs);
void set_health_databases(HealthState& state, std::vector<HealthState::DatabaseSlot> databases);
void set_health_authenticator(HealthState& state, std::shared_ptr<const Authenticator> authenticator);
/// Installs or replaces the change-capture record of one database.
void set_capture_health(HealthState& state, std::string database, CaptureHealth health);

/// How many change watches may be open at once, and who holds them.
struct WatchAdmission {
  std::uint64_t limit = 0;
  std::mutex open_mutex;
  std::unordered_map<std::string, std::uint64_t> open;  // caller key to its open watches
};

/// Half the connection limit, rounded down, and never above 256: watches hold their connection
/// for as long as they run, so they must leave room for ordinary requests.
[[nodiscard]] std::uint64_t watch_admission_limit(std::uint64_t max_connections);

/// The four route flags the start computes from the health, auth and metadata settings.
struct RouteFlags {
  bool health_on_service_port = false;
  bool metrics_on_service_port = false;
  bool no_separate_health_listener = false;
  bool metadata_not_public = false;
};

struct RouteFlagInputs {
  std::optional<bool> health_enabled;  // unset counts as enabled
  bool health_listener_opened = false;
  bool metrics_on_service_port = false;  // `health.metrics_on_service_port`
  bool anonymous = true;                 // `auth.kind` is `anonymous`
  bool metadata_public = false;
};

[[nodiscard]] RouteFlags compute_route_flags(const RouteFlagInputs& inputs);

}  // namespace vorel::server
