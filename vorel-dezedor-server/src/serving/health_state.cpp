#include "serving/health_state.hpp"

#include <algorithm>

namespace vorel::server {

std::shared_ptr<std::atomic<bool>> health_check_flag(HealthState& state, std::string_view check) {
  std::lock_guard lock(state.checks_mutex);
  auto found = state.checks.find(check);
  if (found == state.checks.end()) {
    found = state.checks.emplace(std::string(check), std::make_shared<std::atomic<bool>>(false)).first;
  }
  return found->second;
}

void set_health_services(HealthState& state, std::vector<HealthState::ServiceSlot> services) {
  std::lock_guard lock(state.services_mutex);
  state.services = std::move(services);
}

void set_health_jobs(HealthState& state, std::map<std::string, platform::Json, std::less<>> jobs) {
  std::lock_guard lock(state.jobs_mutex);
  state.jobs = std::move(jobs);
}

void set_health_databases(HealthState& state, std::vector<HealthState::DatabaseSlot> databases) {
  std::lock_guard lock(state.databases_mutex);
  state.databases = std::move(databases);
}

ShapeTables snapshot_shape_tables(HealthState& state) {
  std::lock_guard lock(state.shapes_mutex);
  return state.shape_tables;
}

void set_shape_tables(HealthState& state, ShapeTables tables) {
  std::lock_guard lock(state.shapes_mutex);
  state.shape_tables = std::move(tables);
}

std::uint64_t watch_admission_limit(std::uint64_t max_connections) {
  return std::min<std::uint64_t>(max_connections / 2, 256);
}

RouteFlags compute_route_flags(const RouteFlagInputs& inputs) {
  const bool enabled = inputs.health_enabled.value_or(true);
  RouteFlags flags;
  flags.health_on_service_port = enabled && !inputs.health_listener_opened;
  flags.metrics_on_service_port = enabled && inputs.metrics_on_service_port;
  flags.no_separate_health_listener = flags.health_on_service_port || inputs.health_enabled == false;
  flags.metadata_not_public = !inputs.anonymous && !inputs.metadata_public;
  return flags;
}

void set_health_authenticator(HealthState& state, std::shared_ptr<const Authenticator> authenticator) {
  const std::lock_guard lock(state.authenticator_mutex);
  state.authenticator = std::move(authenticator);
}

void set_capture_health(HealthState& state, std::string database, CaptureHealth health) {
  const std::lock_guard lock(state.capture_mutex);
  state.capture.insert_or_assign(std::move(database), std::move(health));
}

}  // namespace vorel::server
