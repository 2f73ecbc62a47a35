#pragma once
// The application's record of each configured service: where it is served, its limits and
// databases, and the built service that requests read through its slot.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vorel/config/effective_limits.hpp>

#include "serving/published_slot.hpp"
#include "serving/seeded_sets.hpp"

namespace vorel::server::service_build {
struct PreparedService;
struct RunningService;
}  // namespace vorel::server::service_build

namespace vorel::exec {
class ServiceBackends;
}  // namespace vorel::exec

namespace vorel::server::tables {
struct ServiceStorage;
}  // namespace vorel::server::tables

namespace vorel::server {

class ServiceEngine;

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
  std::shared_ptr<BuiltServiceSlot> built;  // shared so retirement can see who still holds it
  config::ServiceLimits limits;  // the service's limits over the top-level ones, overrides applied
  std::vector<std::size_t> databases;  // positions in App::databases
  std::vector<ServiceDatabaseSets> database_sets;  // the service's sets on each of its databases
  std::shared_ptr<const tables::ServiceStorage> storage;  // what the service build resolved; none until it runs
  std::shared_ptr<const service_build::PreparedService> prepared;  // the input of every build; none when refused early
  std::shared_ptr<exec::ServiceBackends> backends;  // the backends its opened databases bound for it; none before start

  /// Returns the service's loaded state, or none while it is not loaded.
  [[nodiscard]] std::shared_ptr<const BuiltService> loaded() const { return built ? built->current() : nullptr; }
};

}  // namespace vorel::server
