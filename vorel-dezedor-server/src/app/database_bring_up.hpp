#pragma once
// Making a configured database usable for the services that store data on it: at start, and
// every time supervision finds something missing.
#include <cstdint>
#include <expected>
#include <set>
#include <string>

namespace vorel::platform {
class CancelScope;
}  // namespace vorel::platform

namespace vorel::server {

struct App;
struct DatabaseEntry;

/// Why a database could not be brought up, and the message that says so.
struct BringUpFailure {
  std::string message;
};

/// Does what is still missing, in this order, stopping at the first failure and keeping what is
/// done: opens the database (once), reads its catalog and checks the services' fields against it
/// (once), then binds every service that uses it and installs the bindings in their gates.
[[nodiscard]] std::expected<void, BringUpFailure> bring_database_up(App& app, DatabaseEntry& database);

/// Returns true when the catalog is kept and every service gate on the database holds a binding.
[[nodiscard]] bool database_fully_up(const App& app, const DatabaseEntry& database);

/// One supervision attempt: a database that is fully up is pinged, any other is brought up; the
/// outcome is recorded in its availability. Does nothing when `scope` is already cancelled.
void database_supervision_step(App& app, DatabaseEntry& database, const platform::CancelScope& scope);

/// Brings every database of a newly built application up, in list order. A database that fails
/// is marked unavailable, unless it is required at start and was not taken over from the running
/// application: then the start fails with "databases.<name>: <message>".
[[nodiscard]] std::expected<void, std::string> run_startup_pass(App& app);

}  // namespace vorel::server
